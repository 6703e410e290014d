// The computer's network cards as the system lists them now: which ones a
// search goes out of, and which card's subnet holds an address. One listing
// for the library (where the requests leave) and for the programs (what they
// tell the user), so both always agree.
//
// Cards are listed afresh at every call: a USB adapter plugged in between two
// searches counts for the second.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <iphlpapi.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qdx::base {

// One IPv4 address of one card. Addresses and masks in network byte order.
struct NetCard {
    std::string name;
    unsigned index = 0;  // the system's interface index
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool up = false;
    bool running = false;  // carrier: something is plugged in
    bool loopback = false;
    bool multicast = false;
    bool broadcast = false;

    bool Holds(std::uint32_t other) const {
        return mask != 0 && (other & mask) == (address & mask);
    }
    std::string AddressText() const {
        in_addr a{};
        a.s_addr = address;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        return text;
    }
    int PrefixLength() const { return __builtin_popcount(mask); }
};

// Every IPv4 address of every card, in the system's order; an address of its
// own entry each (a card with two addresses is listed twice).
inline std::vector<NetCard> ListIpv4Addresses() {
    std::vector<NetCard> out;
#ifdef _WIN32
    // The adapters' IPv4 addresses (iphlpapi); a card is named by its friendly
    // name, as the system shows it.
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
        char utf8[256];
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, a->FriendlyName, -1, utf8,
                                            static_cast<int>(sizeof utf8), nullptr, nullptr);
        const std::string name = n > 0 ? std::string(utf8) : std::string(a->AdapterName);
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
#else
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
#endif
}

// The names of a card list such as QDXNET_INTERFACES: comma-separated, blanks
// around a name ignored, empty items skipped.
inline std::vector<std::string> ParseCardNames(const char* text) {
    std::vector<std::string> names;
    if (text == nullptr) {
        return names;
    }
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
            item.remove_prefix(1);
        }
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
            item.remove_suffix(1);
        }
        if (!item.empty()) {
            names.emplace_back(item);
        }
    }
    return names;
}

enum class CardUse {
    kMulticast,  // the multicast search, the multicast modify, the time sync
    kBroadcast,  // the broadcast search
};

// The environment variable that limits the cards, read at every operation.
inline constexpr const char* kCardLimitVariable = "QDXNET_INTERFACES";

struct CardChoice {
    // One entry per card, with the card's first IPv4 address: the address the
    // requests leave from.
    std::vector<NetCard> cards;
    // The cards that were passed over, and why ("down", "no carrier", ...),
    // for the diagnostics.
    std::vector<std::pair<std::string, std::string>> skipped;
    // QDXNET_INTERFACES named cards.
    bool limited = false;
    // Names of the limit that are no usable card here.
    std::vector<std::string> missing;

    // Whether each card is used on its own (the group joined on each, the
    // requests sent out of each). One usable card and no limit, or none but
    // loopback: the system's default route, exactly as a single-card computer
    // has always been served.
    bool PerCard() const { return limited ? !cards.empty() : cards.size() > 1; }

    std::string Names() const {
        std::string text;
        for (const NetCard& c : cards) {
            text += (text.empty() ? "" : ", ") + c.name + " (" + c.AddressText() + ")";
        }
        return text;
    }
};

// Chooses the cards out of a listing. Without a limit: every card that is up,
// has carrier, is no loopback and can multicast (or broadcast). With a limit:
// the named cards that are up and can (loopback counts as able, for tests on
// one machine), whether or not they have carrier.
inline CardChoice ChooseCards(CardUse use, const std::vector<NetCard>& all, const char* limit) {
    CardChoice choice;
    const std::vector<std::string> names = ParseCardNames(limit);
    choice.limited = !names.empty();
    auto named = [&](const std::string& n) {
        for (const std::string& x : names) {
            if (x == n) {
                return true;
            }
        }
        return false;
    };
    auto listed = [&](const std::string& n) {
        for (const NetCard& c : choice.cards) {
            if (c.name == n) {
                return true;
            }
        }
        for (const auto& s : choice.skipped) {
            if (s.first == n) {
                return true;
            }
        }
        return false;
    };
    for (const NetCard& c : all) {
        if (listed(c.name)) {
            continue;  // a second address of a card already taken or passed over
        }
        const bool able = use == CardUse::kMulticast ? c.multicast : c.broadcast;
        const char* why = nullptr;
        if (choice.limited) {
            if (!named(c.name)) {
                continue;
            }
            if (!c.up) {
                why = "down";
            } else if (!able && !c.loopback) {
                why = use == CardUse::kMulticast ? "cannot multicast" : "cannot broadcast";
            }
        } else if (c.loopback) {
            continue;
        } else if (!c.up) {
            why = "down";
        } else if (!c.running) {
            why = "no carrier";
        } else if (!able) {
            why = use == CardUse::kMulticast ? "cannot multicast" : "cannot broadcast";
        }
        if (why != nullptr) {
            choice.skipped.emplace_back(c.name, why);
        } else {
            choice.cards.push_back(c);
        }
    }
    for (const std::string& n : names) {
        bool found = false;
        for (const NetCard& c : choice.cards) {
            found = found || c.name == n;
        }
        if (!found) {
            choice.missing.push_back(n);
        }
    }
    return choice;
}

// The cards an operation of this kind uses now, under the limit of the
// environment.
inline CardChoice CurrentCards(CardUse use) {
    return ChooseCards(use, ListIpv4Addresses(), std::getenv(kCardLimitVariable));
}

// The local card whose subnet holds the address (network order), preferring a
// card that is up; null when none does.
inline const NetCard* CardHolding(const std::vector<NetCard>& all, std::uint32_t address) {
    const NetCard* best = nullptr;
    for (const NetCard& c : all) {
        if (!c.Holds(address)) {
            continue;
        }
        if (best == nullptr || (c.up && !best->up) ||
            (c.up == best->up && c.PrefixLength() > best->PrefixLength())) {
            best = &c;
        }
    }
    return best;
}

}  // namespace qdx::base
