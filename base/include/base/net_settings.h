// The kernel's network settings as this process sees them: the routes,
// reverse-path filtering, the receive buffers' cap and whether this process
// may pass it. Read from Linux's /proc and /proc/sys (net_settings_posix.cpp);
// where there are none (Windows) nothing is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qdx::base {

// One row of the routing table.
struct RouteRow {
    std::string card;
    std::uint32_t destination = 0;  // network order
    std::uint32_t mask = 0;         // network order
    bool up = false;
};
// The rows of a table in /proc/net/route's form (its first line names the
// columns); lines that do not parse are skipped.
std::vector<RouteRow> ParseRouteTable(const std::string& text);
std::vector<RouteRow> ReadRouteTable();

// net.ipv4.conf.CARD.rp_filter ("all" for the value over every card);
// nothing when it cannot be read.
std::optional<long long> ReversePathFilter(const std::string& card);
// net.core.rmem_max: the most a socket's receive buffer is granted unless the
// process may pass it.
std::optional<std::uint64_t> ReceiveBufferCap();
// Whether this process may set a receive buffer past the cap (CAP_NET_ADMIN).
bool MayPassReceiveBufferCap();

}  // namespace qdx::base
