#include "operations.h"

namespace qdx {

// Not yet built: the request is accepted and nothing is sent or reported.
void RequestMulticastSearch(const ContextPtr&) {}
void RequestBroadcastSearch(const ContextPtr&) {}

}  // namespace qdx
