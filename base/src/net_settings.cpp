// The routing table's reading, alike on every system.
#include <cstdlib>
#include <sstream>

#include "base/net_settings.h"

namespace qdx::base {

std::vector<RouteRow> ParseRouteTable(const std::string& text) {
    std::vector<RouteRow> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string card, dest, gateway, flags, refcnt, use, metric, mask;
        if (!(f >> card >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) {
            continue;
        }
        RouteRow r;
        r.card = card;
        r.destination = static_cast<std::uint32_t>(std::strtoul(dest.c_str(), nullptr, 16));
        r.mask = static_cast<std::uint32_t>(std::strtoul(mask.c_str(), nullptr, 16));
        r.up = (std::strtoul(flags.c_str(), nullptr, 16) & 0x1) != 0;  // RTF_UP
        rows.push_back(r);
    }
    return rows;
}

}  // namespace qdx::base
