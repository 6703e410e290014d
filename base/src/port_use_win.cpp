// Windows has no socket table of /proc's kind that tells owners and drops
// (and under Wine /proc would be the Linux host's, whose sockets belong to
// its wineserver): nothing is known here.
#include "base/port_use.h"

namespace qdx::base {

std::vector<UdpSocketRow> ReadUdpTable() {
    return {};
}

std::vector<SocketOwner> OwnersOfSocket(std::uint64_t) {
    return {};
}

bool IsOwnSocket(std::uint64_t) {
    return false;
}

}  // namespace qdx::base
