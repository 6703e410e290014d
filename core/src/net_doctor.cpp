#include "core/net_doctor.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/system.h"
#include "wire/msg_header.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace qdx::core {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<long long> ReadNumber(const std::string& path) {
    const std::string text = ReadWhole(path);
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

std::uint32_t Ip(const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

std::string Owners(const std::vector<SocketOwner>& owners) {
    if (owners.empty()) {
        return "another program";
    }
    std::string text;
    for (const SocketOwner& o : owners) {
        text += (text.empty() ? "" : ", ") + o.command + " (pid " + std::to_string(o.pid) + ")";
    }
    return text;
}

// Runs a firewall tool with an argument vector (never through a shell) and
// gives what it printed, or nothing when it could not run or failed.
std::optional<std::string> RunTool(const std::vector<std::string>& argv) {
#ifdef _WIN32
    // The Linux firewall tools only.
    (void)argv;
    return std::nullopt;
#else
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    // A rule set of a few MiB is plenty; past that the rest is not read.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 && out.size() < (4u << 20)) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
#endif
}

bool MayForceBuffer() {
    std::istringstream status(ReadWhole("/proc/self/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
            return (caps & (1ull << 12)) != 0;  // CAP_NET_ADMIN
        }
    }
    return false;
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

std::vector<UdpSocketRow> ParseUdpTable(const std::string& text) {
    std::vector<UdpSocketRow> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        std::istringstream f(line);
        std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode, ref, ptr,
            drops;
        if (!(f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >>
              inode >> ref >> ptr >> drops)) {
            continue;
        }
        const std::size_t colon = local.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        UdpSocketRow r;
        // The address as the kernel's 32-bit word in hex: network order read
        // as a host-order number on this machine.
        r.localAddress =
            static_cast<std::uint32_t>(std::strtoul(local.substr(0, colon).c_str(), nullptr, 16));
        r.localPort =
            static_cast<std::uint16_t>(std::strtoul(local.substr(colon + 1).c_str(), nullptr, 16));
        r.inode = std::strtoull(inode.c_str(), nullptr, 10);
        r.drops = std::strtoull(drops.c_str(), nullptr, 10);
        rows.push_back(r);
    }
    return rows;
}

std::vector<UdpSocketRow> ReadUdpTable() {
#ifdef _WIN32
    // /proc is Linux's (Wine would even show the Linux host's, whose sockets
    // belong to its wineserver): nothing is known here.
    return {};
#else
    return ParseUdpTable(ReadWhole("/proc/net/udp"));
#endif
}

std::vector<SocketOwner> OwnersOfSocket(std::uint64_t inode) {
    std::vector<SocketOwner> owners;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code ec;
    for (const fs::directory_entry& proc : fs::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::error_code fdEc;
        for (const fs::directory_entry& fd : fs::directory_iterator(proc.path() / "fd", fdEc)) {
            std::error_code linkEc;
            if (fs::read_symlink(fd.path(), linkEc).string() == wanted) {
                std::string comm = ReadWhole((proc.path() / "comm").string());
                while (!comm.empty() && comm.back() == '\n') {
                    comm.pop_back();
                }
                // The watch searches every minute: a user told "qdxctl" would
                // not know which of their qdxctl runs to end.
                const std::string args = ReadWhole((proc.path() / "cmdline").string());
                if (comm == "qdxctl" && args.find(std::string("\0watch\0", 7)) != args.npos) {
                    comm = "qdxctl watch";
                }
                owners.push_back({std::atoi(name.c_str()), comm.empty() ? "?" : comm});
                break;
            }
        }
    }
    return owners;
}

bool IsOwnSocket(std::uint64_t inode) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code ec;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkEc;
        if (fs::read_symlink(fd.path(), linkEc).string() == wanted) {
            return true;
        }
    }
    return false;
}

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

NetFacts GatherNetFacts() {
    NetFacts f;
    f.addresses = base::ListIpv4Addresses();
    const char* limit = std::getenv(base::kCardLimitVariable);
    f.multicastCards = base::ChooseCards(base::CardUse::kMulticast, f.addresses, limit);
    f.broadcastCards = base::ChooseCards(base::CardUse::kBroadcast, f.addresses, limit);
    f.routes = ParseRouteTable(ReadWhole("/proc/net/route"));
    const std::vector<UdpSocketRow> udp = ReadUdpTable();
    for (std::uint16_t port :
         {std::uint16_t{PORT_MC_LOCAL}, std::uint16_t{PORT_BC}, std::uint16_t{PORT_UC_MODIFY}}) {
        PortFact p;
        p.port = port;
        for (const UdpSocketRow& r : udp) {
            if (r.localPort == port) {
                p.held = true;
                for (const SocketOwner& o : OwnersOfSocket(r.inode)) {
                    p.owners.push_back(o);
                }
            }
        }
        f.ports.push_back(p);
    }
    const int all =
        static_cast<int>(ReadNumber("/proc/sys/net/ipv4/conf/all/rp_filter").value_or(0));
    for (const base::NetCard& c : f.multicastCards.cards) {
        const int own = static_cast<int>(
            ReadNumber("/proc/sys/net/ipv4/conf/" + c.name + "/rp_filter").value_or(0));
        f.rpFilter.emplace_back(c.name, std::max(all, own));
    }
    if (auto v = ReadNumber("/proc/sys/net/core/rmem_max")) {
        f.rmemMax = static_cast<std::uint64_t>(*v);
    }
    f.mayForceBuffer = MayForceBuffer();
    if (auto nft = RunTool({"nft", "list", "ruleset"})) {
        f.firewallTool = "nft";
        f.firewallRules = *nft;
    } else if (auto ipt = RunTool({"iptables-save"})) {
        f.firewallTool = "iptables";
        f.firewallRules = *ipt;
    }
    return f;
}

std::vector<Finding> Diagnose(const NetFacts& f) {
    using L = Finding::Level;
    std::vector<Finding> out;
    const base::CardChoice& mc = f.multicastCards;

    // The cards.
    const bool byOption = f.cardLimitSource.rfind("--", 0) == 0;
    for (const std::string& name : mc.missing) {
        out.push_back({L::kProblem,
                       f.cardLimitSource + " names " + name +
                           ", which is no card here that is up and has an IPv4 address",
                       "check the name with 'ip -br addr', or " +
                           (byOption ? "leave " + f.cardLimitSource + " out"
                                     : "unset " + f.cardLimitSource)});
    }
    if (mc.cards.empty()) {
        out.push_back({L::kProblem,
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
        out.push_back({L::kOk,
                       std::string("a search goes out of ") +
                           (mc.cards.size() == 1 ? "one card: " : "every one of these cards: ") +
                           names,
                       ""});
    }
    for (const auto& [name, why] : mc.skipped) {
        out.push_back({L::kNote, "card " + name + " is not searched: " + why,
                       why == std::string("down")
                           ? "bring it up (ip link set " + name + " up) if cameras are behind it"
                           : "plug the cable in if cameras are behind it"});
    }
    if (!f.broadcastCards.cards.empty() && f.broadcastCards.cards.size() != mc.cards.size()) {
        out.push_back({L::kNote,
                       "a broadcast search goes out of " + f.broadcastCards.Names() +
                           " only: the other cards cannot broadcast",
                       ""});
    }

    // Multicast route.
    const std::uint32_t group = Ip(MC_GROUP);
    const RouteRow* mcRoute = nullptr;
    bool defaultRoute = false;
    std::string defaultCard;
    for (const RouteRow& r : f.routes) {
        if (!r.up) {
            continue;
        }
        if (r.mask == 0) {
            defaultRoute = true;
            defaultCard = r.card;
        }
        if ((group & r.mask) == (r.destination & r.mask) &&
            (mcRoute == nullptr ||
             __builtin_popcount(r.mask) > __builtin_popcount(mcRoute->mask))) {
            mcRoute = &r;
        }
    }
    const std::string someCard = mc.cards.empty() ? "CARD" : mc.cards.front().name;
    if (mcRoute == nullptr) {
        if (mc.PerCard()) {
            out.push_back({L::kNote,
                           "no route for multicast (230.1.1.1): the search still leaves by each "
                           "card, but other programs' multicast does not",
                           "sudo ip route add 224.0.0.0/4 dev " + someCard});
        } else {
            out.push_back({L::kProblem,
                           "no route for multicast (230.1.1.1) and no default route: the "
                           "multicast search, the multicast modify and the time sync cannot "
                           "leave this computer",
                           "sudo ip route add 224.0.0.0/4 dev " + someCard});
        }
    } else {
        out.push_back({L::kOk,
                       std::string("multicast (230.1.1.1) has a route on ") + mcRoute->card +
                           (mcRoute->mask == 0 ? " (the default route)" : ""),
                       ""});
    }

    // Ports.
    for (const PortFact& p : f.ports) {
        if (!p.held) {
            out.push_back({L::kOk, "UDP port " + std::to_string(p.port) + " is free", ""});
            continue;
        }
        out.push_back({L::kProblem,
                       "UDP port " + std::to_string(p.port) + " is held by " + Owners(p.owners) +
                           ": " + PortUse(p.port),
                       "end that program, or wait until its own search is over"});
    }

    // rp_filter where replies from other subnets have no way back.
    for (const auto& [card, rp] : f.rpFilter) {
        if (rp != 1) {
            continue;
        }
        if (!defaultRoute) {
            out.push_back({L::kProblem,
                           "rp_filter is strict (1) on " + card +
                               " and there is no default route: replies from cameras outside " +
                               card +
                               "'s subnet are dropped before they reach this computer's "
                               "programs",
                           "sudo sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf." + card +
                               ".rp_filter=2 (loose), or add a default route"});
        } else if (defaultCard != card) {
            out.push_back({L::kNote,
                           "rp_filter is strict (1) on " + card + " and the default route is on " +
                               defaultCard + ": replies from cameras outside " + card +
                               "'s subnet are dropped",
                           "sudo sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf." + card +
                               ".rp_filter=2 (loose)"});
        }
    }

    // The receive buffer.
    if (f.rmemMax) {
        const std::uint64_t granted = 2 * std::min<std::uint64_t>(*f.rmemMax, kSearchBufferBytes);
        const std::uint64_t replies = granted / kReplyBufferCost;
        const std::string rmem = "net.core.rmem_max is " + std::to_string(*f.rmemMax);
        if (f.mayForceBuffer) {
            out.push_back({L::kOk,
                           rmem +
                               "; this process may exceed it, so a search holds a burst of "
                               "about " +
                               std::to_string(2 * kSearchBufferBytes / kReplyBufferCost) +
                               " replies (programs run without CAP_NET_ADMIN: about " +
                               std::to_string(replies) + ")",
                           replies < 100000 ? "sudo sysctl -w net.core.rmem_max=" +
                                                  std::to_string(kSearchBufferBytes) +
                                                  " for programs run as a user"
                                            : ""});
        } else if (replies < 100000) {
            out.push_back(
                {L::kNote,
                 rmem + ": a search holds a burst of about " + std::to_string(replies) +
                     " replies (" + std::to_string(replies / 10) +
                     " cameras answering at once); beyond that the kernel drops them",
                 "sudo sysctl -w net.core.rmem_max=" + std::to_string(kSearchBufferBytes)});
        } else {
            out.push_back(
                {L::kOk,
                 rmem + ": a search holds a burst of about " + std::to_string(replies) + " replies",
                 ""});
        }
    }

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

std::string PortHolder(std::uint16_t port) {
    for (const UdpSocketRow& r : ReadUdpTable()) {
        if (r.localPort != port || IsOwnSocket(r.inode)) {
            continue;
        }
        return Owners(OwnersOfSocket(r.inode));
    }
    return {};
}

std::optional<std::uint64_t> OwnSocketDrops(std::uint16_t port) {
    std::optional<std::uint64_t> drops;
    for (const UdpSocketRow& r : ReadUdpTable()) {
        if (r.localPort == port && IsOwnSocket(r.inode)) {
            drops = drops.value_or(0) + r.drops;
        }
    }
    return drops;
}

std::string CardOfAddress(const std::vector<base::NetCard>& addresses, const std::string& ip) {
    in_addr a{};
    if (::inet_pton(AF_INET, ip.c_str(), &a) != 1) {
        return {};
    }
    const base::NetCard* c = base::CardHolding(addresses, a.s_addr);
    return c == nullptr ? std::string{} : c->name;
}

}  // namespace qdx::core
