// The card listing on Windows: the adapters' IPv4 addresses (iphlpapi); a
// card is named by its friendly name, as the system shows it.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <iphlpapi.h>
#include <windows.h>

#include "base/net_cards.h"

namespace qdx::base {
namespace {

std::string FriendlyName(const IP_ADAPTER_ADDRESSES& a) {
    char utf8[256];
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, a.FriendlyName, -1, utf8,
                                        static_cast<int>(sizeof utf8), nullptr, nullptr);
    return n > 0 ? std::string(utf8) : std::string(a.AdapterName);
}

}  // namespace

std::vector<NetCard> ListIpv4Addresses() {
    std::vector<NetCard> out;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                    &size);
    }
    if (rc != NO_ERROR) {
        return out;
    }
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr;
         a = a->Next) {
        const std::string name = FriendlyName(*a);
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            const unsigned bits = u->OnLinkPrefixLength;
            if (in == nullptr || in->sin_family != AF_INET || bits > 32) {
                continue;
            }
            NetCard c;
            c.name = name;
            c.index = a->IfIndex;
            c.address = in->sin_addr.s_addr;
            c.mask = htonl(bits == 0 ? 0u : ~0u << (32 - bits));
            c.up = a->OperStatus == IfOperStatusUp;
            c.running = c.up;
            c.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
            c.multicast = (a->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
            c.broadcast = !c.loopback;
            out.push_back(std::move(c));
        }
    }
    return out;
}

}  // namespace qdx::base
