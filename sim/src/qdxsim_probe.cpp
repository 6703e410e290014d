// qdxsim probe: asks the cameras as the library does (one search, multicast or
// broadcast) and counts what answers. A harness and benchmark tool, not a
// client: it speaks only the search, and prints one JSON line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "event_loop.h"
#include "qdxsim_tool.h"
#include "sim/netns_guard.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace qdx::sim::tool {

namespace {

struct ProbeOptions {
    bool broadcast = false;
    std::size_t times = 1;
    std::size_t quietMs = 1000;
    std::size_t timeoutMs = 30000;
};

ProbeOptions ParseProbe(int argc, char** argv) {
    ProbeOptions o;
    CLI::App app("qdxsim probe");
    app.set_help_flag();
    app.add_flag("--broadcast", o.broadcast);
    app.add_option("--times", o.times)->check(CLI::Range(std::size_t{1}, std::size_t{1000}));
    app.add_option("--quiet-ms", o.quietMs);
    app.add_option("--timeout-ms", o.timeoutMs);
    try {
        // argv[0] is qdxsim, argv[1] the word probe.
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::ParseError& e) {
        Fail(std::string("probe: ") + e.what() + " (try --help)");
    }
    return o;
}

// What the probe listens for, and where the serial number sits in it.
struct SearchShape {
    std::uint32_t replyCode = 0;
    std::size_t replySize = 0;
    std::size_t serialAt = 0;  // in the datagram, behind the header
    std::size_t serialWidth = 0;
};

SearchShape ShapeOf(bool broadcast) {
    if (broadcast) {
        return {MSG_BC_SEARCH_REPLY, wire::kBcSearchReplySize,
                wire::kHeaderSize + offsetof(DeviceInfoBrief, strSerialNo),
                sizeof(DeviceInfoBrief::strSerialNo)};
    }
    return {MSG_MC_SEARCH_REPLY, wire::kMcSearchReplySize,
            wire::kHeaderSize + offsetof(DeviceInfo, strSerialNo), sizeof(DeviceInfo::strSerialNo)};
}

// The socket the library's search would use: bound to its port, in the group
// for the multicast search, allowed to broadcast for the other.
Fd OpenProbeSocket(bool broadcast) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int one = 1;
    if (broadcast) {
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    } else {
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    int room = 16 << 20;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(broadcast ? PORT_BC : PORT_MC_LOCAL);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        Fail(std::string("probe: cannot bind: ") + std::strerror(errno));
    }
    if (!broadcast) {
        ip_mreq join{};
        ::inet_pton(AF_INET, MC_GROUP, &join.imr_multiaddr);
        ::setsockopt(fd.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
    }
    return fd;
}

void SendSearches(int fd, bool broadcast, std::size_t times) {
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(broadcast ? PORT_BC : PORT_MC_DEVICE);
    ::inet_pton(AF_INET, broadcast ? BC_ADDRESS : MC_GROUP, &dest.sin_addr);
    const auto request = wire::EncodeHeader(broadcast ? MSG_BC_SEARCH : MSG_MC_SEARCH);
    for (std::size_t k = 0; k < times; ++k) {
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&dest),
                 sizeof dest);
    }
}

struct ProbeTally {
    std::size_t replies = 0;
    std::set<std::string> serials;
    double firstMs = -1;
    double lastMs = -1;
};

// Counts the replies until none came for quietMs, or timeoutMs have passed
// since start.
ProbeTally Listen(int fd, const SearchShape& shape, const ProbeOptions& o,
                  Clock::time_point start) {
    ProbeTally tally;
    std::vector<std::uint8_t> buf(65536);
    const auto msSince = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (;;) {
        const double now = msSince();
        const double sinceLast = tally.lastMs < 0 ? now : now - tally.lastMs;
        if (now >= static_cast<double>(o.timeoutMs) ||
            sinceLast >= static_cast<double>(o.quietMs)) {
            return tally;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) {
            continue;
        }
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 16 || !wire::HasMagic({buf.data(), static_cast<std::size_t>(n)}) ||
            wire::ReadCode(buf.data()) != shape.replyCode) {
            continue;
        }
        ++tally.replies;
        tally.lastMs = msSince();
        if (tally.firstMs < 0) {
            tally.firstMs = tally.lastMs;
        }
        if (static_cast<std::size_t>(n) == shape.replySize) {
            tally.serials.emplace(wire::SlotText(
                reinterpret_cast<const char*>(buf.data()) + shape.serialAt, shape.serialWidth));
        }
    }
}

}  // namespace

int RunProbe(int argc, char** argv) {
    const ProbeOptions o = ParseProbe(argc, argv);
    if (!test::InPrivateNetwork()) {
        Fail("probe: refusing to send outside a private network namespace of ours");
    }
    const Fd fd = OpenProbeSocket(o.broadcast);
    const auto start = Clock::now();
    SendSearches(fd.Get(), o.broadcast, o.times);
    const ProbeTally tally = Listen(fd.Get(), ShapeOf(o.broadcast), o, start);
    char line[200];
    std::snprintf(line, sizeof line,
                  "{\"replies\":%zu,\"cameras\":%zu,\"firstMs\":%.1f,\"lastMs\":%.1f}\n",
                  tally.replies, tally.serials.size(), tally.firstMs, tally.lastMs);
    std::cout << line;
    return tally.serials.empty() ? 1 : 0;
}

}  // namespace qdx::sim::tool
