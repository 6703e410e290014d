// The two searches: multicast (full records) and broadcast (short records).
#pragma once

#include "net.h"

namespace qdx {

// The socket of the broadcast search: broadcast allowed, bound to PORT_BC on
// any local address, blocking, default receive buffer. Stores the socket
// through out at once; nothing is reported when a step fails.
void OpenBroadcastSocket(Socket* out);

}  // namespace qdx
