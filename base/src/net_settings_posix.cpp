// The kernel's network settings on Linux: /proc and /proc/sys.
#include <cstdlib>
#include <sstream>

#include "base/files.h"
#include "base/net_settings.h"

namespace qdx::base {
namespace {

std::optional<long long> ReadNumber(const std::string& path) {
    const std::string text = ReadWholeFile(path);
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) {
        return std::nullopt;
    }
    return v;
}

}  // namespace

std::vector<RouteRow> ReadRouteTable() {
    return ParseRouteTable(ReadWholeFile("/proc/net/route"));
}

std::optional<long long> ReversePathFilter(const std::string& card) {
    return ReadNumber("/proc/sys/net/ipv4/conf/" + card + "/rp_filter");
}

std::optional<std::uint64_t> ReceiveBufferCap() {
    if (auto v = ReadNumber("/proc/sys/net/core/rmem_max")) {
        return static_cast<std::uint64_t>(*v);
    }
    return std::nullopt;
}

bool MayPassReceiveBufferCap() {
    std::istringstream status(ReadWholeFile("/proc/self/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
            return (caps & (1ull << 12)) != 0;  // CAP_NET_ADMIN
        }
    }
    return false;
}

}  // namespace qdx::base
