#include "core/net_doctor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/net_settings.h"
#include "base/run_program.h"
#include "core/camera_address.h"
#include "wire/msg_header.h"
#include "wire/search_burst.h"

namespace qdx::core {
namespace {

std::uint32_t Ip(const char* text) {
    return base::NetworkOrder(ParseDotted(text).value_or(0));
}

// A firewall's rule listing: a rule set of a few MiB is plenty, past that the
// rest is not read.
std::optional<std::string> RunTool(const std::vector<std::string>& argv) {
    return base::RunAndRead(argv, std::size_t{4} << 20);
}

const char* PortUse(std::uint16_t port) {
    switch (port) {
        case PORT_MC_LOCAL:
            return "a multicast search, modify or time sync hears no reply while it does";
        case PORT_BC:
            return "a broadcast search cannot bind it and hears no reply";
        case PORT_UC_MODIFY:
            return "a unicast modify, reboot or reset may hear no reply";
        default:
            return "the library cannot use it";
    }
}

bool Mentions(const std::string& line, std::uint16_t port) {
    const std::string p = std::to_string(port);
    for (std::size_t at = line.find(p); at != std::string::npos; at = line.find(p, at + 1)) {
        const bool before = at == 0 || !std::isdigit(static_cast<unsigned char>(line[at - 1]));
        const std::size_t end = at + p.size();
        const bool after =
            end >= line.size() || !std::isdigit(static_cast<unsigned char>(line[end]));
        if (before && after) {
            return true;
        }
    }
    return false;
}

bool Contains(const std::string& line, const char* word) {
    return line.find(word) != std::string::npos;
}

std::string Trimmed(std::string s) {
    const auto notBlank = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notBlank));
    s.erase(std::find_if(s.rbegin(), s.rend(), notBlank).base(), s.end());
    return s;
}

void DiagnoseFirewall(const NetFacts& f, const std::vector<std::uint16_t>& ports,
                      std::vector<Finding>* out) {
    using L = Finding::Level;
    if (f.firewallTool.empty()) {
        out->push_back({L::kNote,
                        "no firewall rules could be read (no nft or iptables-save here, or "
                        "not allowed to run them)",
                        "if a firewall runs, let UDP ports 60006, 60011 and 60022 in"});
        return;
    }
    std::istringstream rules(f.firewallRules);
    std::string line;
    bool inputDrops = false;
    bool accepted = false;
    bool found = false;
    while (std::getline(rules, line)) {
        const std::string t = Trimmed(line);
        if (f.firewallTool == "nft") {
            if (Contains(t, "hook input")) {
                inputDrops = inputDrops || Contains(t, "policy drop");
            }
        } else if (t.rfind(":INPUT DROP", 0) == 0 || t.rfind("-P INPUT DROP", 0) == 0) {
            inputDrops = true;
        }
        for (std::uint16_t p : ports) {
            if (!Mentions(t, p)) {
                continue;
            }
            if (Contains(t, "drop") || Contains(t, "reject") || Contains(t, "DROP") ||
                Contains(t, "REJECT")) {
                out->push_back({L::kProblem,
                                "the firewall (" + f.firewallTool + ") drops UDP port " +
                                    std::to_string(p) + ": " + t,
                                "remove that rule, or accept UDP 60006, 60011 and 60022 "
                                "before it"});
                found = true;
            } else if (Contains(t, "accept") || Contains(t, "ACCEPT")) {
                accepted = true;
            }
        }
    }
    if (inputDrops && !accepted) {
        out->push_back({L::kProblem,
                        "the firewall (" + f.firewallTool +
                            ") drops what it does not accept on input, and no rule accepts "
                            "UDP 60006, 60011 or 60022: every camera's reply is dropped",
                        f.firewallTool == "nft"
                            ? "sudo nft add rule inet filter input udp dport { 60006, 60011, "
                              "60022 } accept"
                            : "sudo iptables -I INPUT -p udp -m multiport --dports "
                              "60006,60011,60022 -j ACCEPT"});
        found = true;
    }
    if (!found) {
        out->push_back(
            {L::kOk, "the firewall (" + f.firewallTool + ") drops none of UDP 60006, 60011, 60022",
             ""});
    }
}

}  // namespace

NetFacts GatherNetFacts() {
    NetFacts f;
    f.addresses = base::ListIpv4Addresses();
    const char* limit = std::getenv(base::kCardLimitVariable);
    f.multicastCards = base::ChooseCards(base::CardUse::kMulticast, f.addresses, limit);
    f.broadcastCards = base::ChooseCards(base::CardUse::kBroadcast, f.addresses, limit);
    f.routes = base::ReadRouteTable();
    const std::vector<base::UdpSocketRow> udp = base::ReadUdpTable();
    for (std::uint16_t port :
         {std::uint16_t{PORT_MC_LOCAL}, std::uint16_t{PORT_BC}, std::uint16_t{PORT_UC_MODIFY}}) {
        PortFact p;
        p.port = port;
        for (const base::UdpSocketRow& r : udp) {
            if (r.localPort == port) {
                p.held = true;
                for (const base::SocketOwner& o : base::OwnersOfSocket(r.inode)) {
                    p.owners.push_back(o);
                }
            }
        }
        f.ports.push_back(p);
    }
    const int all = static_cast<int>(base::ReversePathFilter("all").value_or(0));
    for (const base::NetCard& c : f.multicastCards.cards) {
        const int own = static_cast<int>(base::ReversePathFilter(c.name).value_or(0));
        f.rpFilter.emplace_back(c.name, std::max(all, own));
    }
    f.rmemMax = base::ReceiveBufferCap();
    f.mayForceBuffer = base::MayPassReceiveBufferCap();
    if (auto nft = RunTool({"nft", "list", "ruleset"})) {
        f.firewallTool = "nft";
        f.firewallRules = *nft;
    } else if (auto ipt = RunTool({"iptables-save"})) {
        f.firewallTool = "iptables";
        f.firewallRules = *ipt;
    }
    return f;
}

namespace {

// The cards a search goes out of, those passed over, and a limit that names
// no card.
void DiagnoseCards(const NetFacts& f, std::vector<Finding>* out) {
    using L = Finding::Level;
    const base::CardChoice& mc = f.multicastCards;
    const bool byOption = f.cardLimitSource.rfind("--", 0) == 0;
    for (const std::string& name : mc.missing) {
        out->push_back({L::kProblem,
                        f.cardLimitSource + " names " + name +
                            ", which is no card here that is up and has an IPv4 address",
                        "check the name with 'ip -br addr', or " +
                            (byOption ? "leave " + f.cardLimitSource + " out"
                                      : "unset " + f.cardLimitSource)});
    }
    if (mc.cards.empty()) {
        out->push_back({L::kProblem,
                        "no network card but loopback is up with an IPv4 address: a search "
                        "reaches no camera",
                        "plug in the camera network and give its card an address "
                        "(ip addr add ADDRESS/PREFIX dev CARD)"});
    } else {
        std::string names;
        for (const base::NetCard& c : mc.cards) {
            names += (names.empty() ? "" : ", ") + c.name + " (" + c.AddressText() + "/" +
                     std::to_string(c.PrefixLength()) + ")";
        }
        out->push_back({L::kOk,
                        std::string("a search goes out of ") +
                            (mc.cards.size() == 1 ? "one card: " : "every one of these cards: ") +
                            names,
                        ""});
    }
    for (const auto& [name, why] : mc.skipped) {
        out->push_back({L::kNote, "card " + name + " is not searched: " + why,
                        why == std::string("down")
                            ? "bring it up (ip link set " + name + " up) if cameras are behind it"
                            : "plug the cable in if cameras are behind it"});
    }
    if (!f.broadcastCards.cards.empty() && f.broadcastCards.cards.size() != mc.cards.size()) {
        out->push_back({L::kNote,
                        "a broadcast search goes out of " + f.broadcastCards.Names() +
                            " only: the other cards cannot broadcast",
                        ""});
    }
}

// The routes a diagnosis looks at: the one multicast takes, and the default.
struct RouteView {
    const base::RouteRow* multicast = nullptr;
    bool defaultRoute = false;
    std::string defaultCard;
};

RouteView ViewRoutes(const std::vector<base::RouteRow>& routes) {
    RouteView v;
    const std::uint32_t group = Ip(MC_GROUP);
    for (const base::RouteRow& r : routes) {
        if (!r.up) {
            continue;
        }
        if (r.mask == 0) {
            v.defaultRoute = true;
            v.defaultCard = r.card;
        }
        if ((group & r.mask) == (r.destination & r.mask) &&
            (v.multicast == nullptr ||
             __builtin_popcount(r.mask) > __builtin_popcount(v.multicast->mask))) {
            v.multicast = &r;
        }
    }
    return v;
}

// Whether multicast has a way out of this computer.
void DiagnoseMulticastRoute(const NetFacts& f, const RouteView& routes, std::vector<Finding>* out) {
    using L = Finding::Level;
    const base::CardChoice& mc = f.multicastCards;
    const std::string someCard = mc.cards.empty() ? "CARD" : mc.cards.front().name;
    if (routes.multicast == nullptr) {
        if (mc.PerCard()) {
            out->push_back({L::kNote,
                            "no route for multicast (230.1.1.1): the search still leaves by each "
                            "card, but other programs' multicast does not",
                            "sudo ip route add 224.0.0.0/4 dev " + someCard});
        } else {
            out->push_back({L::kProblem,
                            "no route for multicast (230.1.1.1) and no default route: the "
                            "multicast search, the multicast modify and the time sync cannot "
                            "leave this computer",
                            "sudo ip route add 224.0.0.0/4 dev " + someCard});
        }
    } else {
        out->push_back({L::kOk,
                        std::string("multicast (230.1.1.1) has a route on ") +
                            routes.multicast->card +
                            (routes.multicast->mask == 0 ? " (the default route)" : ""),
                        ""});
    }
}

// The library's ports, free or held by another program.
void DiagnosePorts(const NetFacts& f, std::vector<Finding>* out) {
    using L = Finding::Level;
    for (const PortFact& p : f.ports) {
        if (!p.held) {
            out->push_back({L::kOk, "UDP port " + std::to_string(p.port) + " is free", ""});
            continue;
        }
        out->push_back({L::kProblem,
                        "UDP port " + std::to_string(p.port) + " is held by " +
                            base::OwnersText(p.owners) + ": " + PortUse(p.port),
                        "end that program, or wait until its own search is over"});
    }
}

// A strict rp_filter where replies from other subnets have no way back.
void DiagnoseRpFilter(const NetFacts& f, const RouteView& routes, std::vector<Finding>* out) {
    using L = Finding::Level;
    for (const auto& [card, rp] : f.rpFilter) {
        if (rp != 1) {
            continue;
        }
        if (!routes.defaultRoute) {
            out->push_back({L::kProblem,
                            "rp_filter is strict (1) on " + card +
                                " and there is no default route: replies from cameras outside " +
                                card +
                                "'s subnet are dropped before they reach this computer's "
                                "programs",
                            "sudo sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf." + card +
                                ".rp_filter=2 (loose), or add a default route"});
        } else if (routes.defaultCard != card) {
            out->push_back({L::kNote,
                            "rp_filter is strict (1) on " + card + " and the default route is on " +
                                routes.defaultCard + ": replies from cameras outside " + card +
                                "'s subnet are dropped",
                            "sudo sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf." + card +
                                ".rp_filter=2 (loose)"});
        }
    }
}

// How big a burst of replies the receive buffer holds.
void DiagnoseReceiveBuffer(const NetFacts& f, std::vector<Finding>* out) {
    using L = Finding::Level;
    if (f.rmemMax) {
        const std::uint64_t granted =
            2 * std::min<std::uint64_t>(*f.rmemMax, wire::kSearchReceiveBufferBytes);
        const std::uint64_t replies = granted / wire::kReplyBufferCost;
        const std::string rmem = "net.core.rmem_max is " + std::to_string(*f.rmemMax);
        if (f.mayForceBuffer) {
            out->push_back(
                {L::kOk,
                 rmem +
                     "; this process may exceed it, so a search holds a burst of "
                     "about " +
                     std::to_string(2 * wire::kSearchReceiveBufferBytes / wire::kReplyBufferCost) +
                     " replies (programs run without CAP_NET_ADMIN: about " +
                     std::to_string(replies) + ")",
                 replies < 100000 ? "sudo sysctl -w net.core.rmem_max=" +
                                        std::to_string(wire::kSearchReceiveBufferBytes) +
                                        " for programs run as a user"
                                  : ""});
        } else if (replies < 100000) {
            out->push_back({L::kNote,
                            rmem + ": a search holds a burst of about " + std::to_string(replies) +
                                " replies (" + std::to_string(replies / 10) +
                                " cameras answering at once); beyond that the kernel drops them",
                            "sudo sysctl -w net.core.rmem_max=" +
                                std::to_string(wire::kSearchReceiveBufferBytes)});
        } else {
            out->push_back(
                {L::kOk,
                 rmem + ": a search holds a burst of about " + std::to_string(replies) + " replies",
                 ""});
        }
    }
}

}  // namespace

std::vector<Finding> Diagnose(const NetFacts& f) {
    std::vector<Finding> out;
    DiagnoseCards(f, &out);
    const RouteView routes = ViewRoutes(f.routes);
    DiagnoseMulticastRoute(f, routes, &out);
    DiagnosePorts(f, &out);
    DiagnoseRpFilter(f, routes, &out);
    DiagnoseReceiveBuffer(f, &out);
    DiagnoseFirewall(
        f, {std::uint16_t{PORT_MC_LOCAL}, std::uint16_t{PORT_BC}, std::uint16_t{PORT_UC_MODIFY}},
        &out);
    return out;
}

std::string FindingLine(const Finding& f) {
    const char* tag = f.level == Finding::Level::kOk     ? "ok      "
                      : f.level == Finding::Level::kNote ? "note    "
                                                         : "PROBLEM ";
    std::string line = tag + f.text;
    if (!f.todo.empty()) {
        line += " -> " + f.todo;
    }
    return line;
}

std::string CardOfAddress(const std::vector<base::NetCard>& addresses, const std::string& ip) {
    const std::optional<std::uint32_t> value = ParseDotted(ip);
    if (!value) {
        return {};
    }
    const base::NetCard* c = base::CardHolding(addresses, base::NetworkOrder(*value));
    return c == nullptr ? std::string{} : c->name;
}

}  // namespace qdx::core
