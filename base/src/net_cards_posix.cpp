// The card listing on POSIX systems: getifaddrs.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "base/net_cards.h"

namespace qdx::base {

std::vector<NetCard> ListIpv4Addresses() {
    std::vector<NetCard> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return out;
    }
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr) {
            continue;
        }
        NetCard c;
        c.name = a->ifa_name;
        c.index = ::if_nametoindex(a->ifa_name);
        c.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        if (a->ifa_netmask != nullptr) {
            c.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
        }
        c.up = (a->ifa_flags & IFF_UP) != 0;
        c.running = (a->ifa_flags & IFF_RUNNING) != 0;
        c.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        c.multicast = (a->ifa_flags & IFF_MULTICAST) != 0;
        c.broadcast = (a->ifa_flags & IFF_BROADCAST) != 0;
        out.push_back(std::move(c));
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace qdx::base
