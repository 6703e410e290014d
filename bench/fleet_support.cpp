/*
 * Drives a simulated camera fleet through a command-line tool, reads the kernel's drop counters,
 * and plays the cameras' side of a search over one UDP socket. The fleet part takes its control
 * sockets from the environment once, then starts one child process per socket for each query or
 * fault command. The socket functions build on each other: open the port, wait for a request,
 * drain what else is queued, then send replies to the address the request came from. A failed step
 * mostly ends the benchmark through Fail, so callers need not check; WaitSearchEnd instead returns
 * false.
 */
#include "fleet_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "bench_report.h"
#include "context.h"
#include "process.h"
#include "qdxnet_wire.h"

namespace qdx::bench {
namespace {

// An unset variable and an empty one look the same to the callers, which keeps a null pointer out
// of std::string and the number parsers.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Takes the first match and wants the digits directly after the colon: "replies":42 gives 42,
// while a space before the number ends the run. The quotes around the key keep it from matching
// the tail of a longer name.
std::uint64_t JsonCount(const std::string& json, const std::string& key) {
    const std::regex re("\"" + key + "\":([0-9]+)");
    std::smatch m;
    if (!std::regex_search(json, m, re)) {
        Fail("no \"" + key + "\" in " + json);
    }
    return std::stoull(m[1].str());
}

}  // namespace

HarnessFleet::HarnessFleet(std::string qdxsim) : qdxsim_(std::move(qdxsim)) {
    std::istringstream in(Env("QDX_FLEET_SOCKETS"));
    // Sockets are separated by whitespace, so a socket path cannot contain a space.
    for (std::string s; in >> s;) {
        sockets_.push_back(s);
    }
    if (sockets_.empty()) {
        Fail("no fleet around: run me through tests/fleet_net.sh");
    }
    // A missing count or time parses as 0 and is not an error; only a missing socket list is.
    cameras_ = std::strtoul(Env("QDX_FLEET_CAMERAS").c_str(), nullptr, 10);
    readySeconds_ = std::strtod(Env("QDX_FLEET_READY_SECONDS").c_str(), nullptr);
}

// The child's argument list is the tool, "ctl", the socket, then the command words, one argument
// each. Any exit code but 0 ends the benchmark with both output streams in the message.
std::string HarnessFleet::Control(const std::string& socket,
                                  const std::vector<std::string>& command) const {
    std::vector<std::string> argv{qdxsim_, "ctl", socket};
    argv.insert(argv.end(), command.begin(), command.end());
    const test::ProcessResult r = test::RunProcess(argv, std::chrono::seconds(20));
    if (r.exitCode != 0) {
        Fail("qdxsim ctl " + socket + " failed: " + r.out + r.err);
    }
    return r.out;
}

// The sockets are asked one after another, so the sum is not a snapshot of a single moment while
// the fleet is busy.
HarnessFleet::Stats HarnessFleet::TotalStats() const {
    Stats total;
    for (const std::string& s : sockets_) {
        const std::string json = Control(s, {"stats"});
        total.replies += JsonCount(json, "replies");
        total.upgrades += JsonCount(json, "upgrades");
    }
    return total;
}

void HarnessFleet::SetFaults(const std::vector<std::string>& switches) const {
    std::vector<std::string> command{"faults", "all"};
    command.insert(command.end(), switches.begin(), switches.end());
    // A failing socket ends the run here, with the sockets before it already switched.
    for (const std::string& s : sockets_) {
        Control(s, command);
    }
}

std::string HarnessFleet::CameraIp(std::size_t k) {
    return "198.18." + std::to_string(1 + k / 250) + "." + std::to_string(1 + k % 250);
}

std::uint64_t SnmpCounter(const std::string& protocol, const std::string& name) {
    // Two lines begin with the protocol's name: the counters' names, then
    // their values.
    const std::string prefix = protocol + ": ";
    // The colon and space in the prefix matter: "Udp: " does not match the lines of "UdpLite:".
    // Names land in rows[0] and values in rows[1], paired by column.
    std::ifstream in("/proc/net/snmp");
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            std::istringstream words(line.substr(prefix.size()));
            rows.emplace_back();
            for (std::string w; words >> w;) {
                rows.back().push_back(w);
            }
        }
    }
    if (rows.size() >= 2) {
        for (std::size_t i = 0; i < rows[0].size() && i < rows[1].size(); ++i) {
            if (rows[0][i] == name) {
                return std::stoull(rows[1][i]);
            }
        }
    }
    Fail("no " + protocol + " " + name + " in /proc/net/snmp");
}

std::uint64_t BacklogDrops() {
    // One line a CPU, hexadecimal; the second column counts the packets
    // dropped because the CPU's input backlog was full.
    std::ifstream in("/proc/net/softnet_stat");
    std::uint64_t total = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string processed;
        std::string dropped;
        if (words >> processed >> dropped) {
            // Base 16 has to be given: the column has no 0x prefix, so "00000010" means 16 drops,
            // not 10.
            total += std::stoull(dropped, nullptr, 16);
        }
    }
    return total;
}

// Polls the busy count every 10 ms. False also means that the handle is unknown, and a context
// with no search running gives true at once, so call it after the search was started.
bool WaitSearchEnd(SearchContext* handle, std::chrono::milliseconds timeout) {
    const ContextPtr ctx = LookupContext(handle);
    if (!ctx) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (ctx->multicastBusy.load() != 0) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int OpenCameraPort(const char* cannotBind) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Address reuse has to be set before bind to have an effect on it.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(PORT_MC_DEVICE);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        Fail(cannotBind);
    }
    // The interface field stays zero, which leaves the choice of the interface for the group to
    // the kernel. The caller owns the returned descriptor.
    ip_mreq join{};
    ::inet_pton(AF_INET, MC_GROUP, &join.imr_multiaddr);
    ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
    return fd;
}

sockaddr_in ReceiveSearchRequest(int fd) {
    std::uint8_t request[64];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    pollfd p{fd, POLLIN, 0};
    // The content is not looked at: the first datagram of 16 bytes or more counts as the request,
    // and a shorter one ends the run just as silence does.
    if (::poll(&p, 1, 10000) != 1 ||
        ::recvfrom(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &len) < 16) {
        Fail("no search request within 10 s");
    }
    return from;
}

void DrainSocket(int fd) {
    std::uint8_t request[64];
    while (::recv(fd, request, sizeof request, MSG_DONTWAIT) > 0) {
    }
}

// Needs at least one whole reply in the buffer when total is above 0, since the index is taken
// modulo their count. With 3 replies and a total of 30, the list goes out ten times in order.
BurstSent SendReplies(int fd, const sockaddr_in& to, const std::vector<std::uint8_t>& replies,
                      std::size_t size, std::size_t total, double perSecond) {
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kBatch = 64;
    const std::size_t count = replies.size() / size;
    sockaddr_in peer = to;
    std::vector<mmsghdr> msgs(kBatch);
    std::vector<iovec> iov(kBatch);
    BurstSent result;
    std::size_t tried = 0;
    const Clock::time_point start = Clock::now();
    while (tried < total) {
        const std::size_t n = std::min(kBatch, total - tried);
        for (std::size_t i = 0; i < n; ++i) {
            // sendmmsg takes a non-const buffer; it only reads it.
            iov[i] = {const_cast<std::uint8_t*>(replies.data()) + ((tried + i) % count) * size,
                      size};
            // Cleared for each batch because sendmmsg writes the sent length back into every
            // entry.
            msgs[i] = {};
            msgs[i].msg_hdr.msg_name = &peer;
            msgs[i].msg_hdr.msg_namelen = sizeof peer;
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int out = ::sendmmsg(fd, msgs.data(), static_cast<unsigned>(n), 0);
        const std::size_t went = out > 0 ? static_cast<std::size_t>(out) : 0;
        result.sent += went;
        // After a partial batch the next one starts at the first datagram not sent. When nothing
        // went, one datagram is skipped, so the loop ends even if the stack refuses everything.
        tried += went > 0 ? went : 1;
        if (perSecond > 0) {
            // The deadline is counted from the start, not from the last batch, so a late wake-up
            // is caught up instead of adding up. At 257000 a second the first 64 datagrams are due
            // after about 0.25 ms.
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(tried) / perSecond)));
        }
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

}  // namespace qdx::bench
