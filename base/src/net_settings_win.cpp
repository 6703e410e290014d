// Windows keeps none of these settings where they can be read as Linux's
// (and under Wine /proc would be the Linux host's): nothing is known.
#include "base/net_settings.h"

namespace qdx::base {

std::vector<RouteRow> ReadRouteTable() {
    return {};
}

std::optional<long long> ReversePathFilter(const std::string&) {
    return std::nullopt;
}

std::optional<std::uint64_t> ReceiveBufferCap() {
    return std::nullopt;
}

bool MayPassReceiveBufferCap() {
    return false;
}

}  // namespace qdx::base
