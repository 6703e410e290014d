// Discovery at scale: one multicast search of the fleet that tests/fleet_net.sh
// started around this process, for each reply jitter given. Figures: the
// cameras listed (by serial number, first reply wins, as the program lists
// them) against the cameras in the fleet, and the replies the library
// reported against the replies the fleet sent (its own counters), with where
// the others were dropped and when the last camera was listed.
//   tests/fleet_net.sh --cameras N -- discovery_bench QDXSIM [JITTER_MS...]   (default 0 500)
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bench_args.h"
#include "bench_report.h"
#include "fleet_support.h"
#include "model/result_queue.h"
#include "net.h"
#include "qdxnet.h"
#include "sim/netns_guard.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

using Clock = std::chrono::steady_clock;
using qdx::bench::Format;

// Every reply as the library reported it, with the moment it came.
struct Heard {
    struct Reply {
        DeviceInfo record;
        Clock::time_point at;
    };
    std::mutex mutex;
    std::vector<Reply> replies;

    static void QDX_CALL Callback(std::int32_t code, void* data, void* user) {
        if (code != MSG_MC_SEARCH_REPLY || data == nullptr) {
            return;
        }
        auto* self = static_cast<Heard*>(user);
        Reply r{*static_cast<const DeviceInfo*>(data), Clock::now()};
        std::lock_guard lock(self->mutex);
        self->replies.push_back(r);
    }
};

// The plain receive loop beside the library, on the same fleet: its own socket
// on port 60006 with the search's receive buffer, the same ten requests, then
// poll, recv and the same callback, one datagram per wakeup, until the fleet
// has been quiet for a second. Gives the replies and cameras it heard.
std::pair<std::size_t, std::size_t> PlainLoopSearch() {
    Heard heard;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(PORT_MC_LOCAL);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        qdx::bench::Fail("plain loop: cannot bind 60006");
    }
    ip_mreq join{};
    ::inet_pton(AF_INET, MC_GROUP, &join.imr_multiaddr);
    ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
    int room = qdx::kSearchReceiveBuffer;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    sockaddr_in group{};
    qdx::MakeAddress(MC_GROUP, PORT_MC_DEVICE, &group);
    const auto request = qdx::wire::EncodeHeader(MSG_MC_SEARCH);
    for (int i = 0; i < 10; ++i) {
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&group),
                 sizeof group);
    }
    std::uint8_t buffer[qdx::wire::kMcSearchReplySize];
    std::uint8_t payload[404];
    Clock::time_point quietSince = Clock::now();
    while (Clock::now() - quietSince < std::chrono::seconds(1)) {
        pollfd p{fd, POLLIN, 0};
        const timespec wait{0, 2000000};
        if (::ppoll(&p, 1, &wait, nullptr) != 1) {
            continue;
        }
        std::memset(buffer, 0, sizeof buffer);
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT);
        if (n > 0 && static_cast<std::size_t>(n) <= sizeof buffer && qdx::wire::HasMagic(buffer) &&
            qdx::wire::ReadCode(buffer) == MSG_MC_SEARCH_REPLY) {
            std::memcpy(payload, buffer + 16, sizeof payload);
            Heard::Callback(MSG_MC_SEARCH_REPLY, payload, &heard);
        }
        quietSince = Clock::now();
    }
    ::close(fd);
    std::set<std::string> serials;
    for (const Heard::Reply& r : heard.replies) {
        serials.insert(std::string(qdx::wire::SlotText(r.record.strSerialNo)));
    }
    return {heard.replies.size(), serials.size()};
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// What one search gave, beside the plain loop's figures on the same fleet.
struct SearchOutcome {
    std::size_t plainReplies = 0;
    std::size_t plainCameras = 0;
    double reported = 0;  // replies the library reported
    std::size_t listed = 0;
    double lastListedMs = 0;
    double searchMs = 0;
    std::uint64_t sent = 0;  // replies the fleet sent meanwhile
    std::uint64_t rcvbuf = 0;
    std::uint64_t backlog = 0;
};

// One search through the library, to its own end; the replies in heard.
double LibrarySearch(Heard& heard, Clock::time_point* start) {
    SearchContext* handle = nullptr;
    if (QdxDeviceCamSearchStartup(&Heard::Callback, &heard, &handle) != QDX_OK) {
        qdx::bench::Fail("Startup failed");
    }
    *start = Clock::now();
    QdxDeviceCamSearchMulticast(handle);
    // It ends by itself after 5 to 6 quiet seconds.
    if (!qdx::bench::WaitSearchEnd(handle, std::chrono::seconds(60))) {
        qdx::bench::Fail("the search did not end within 60 s");
    }
    const double searchMs = Ms(Clock::now() - *start);
    QdxDeviceCamSearchCleanup(handle);
    return searchMs;
}

SearchOutcome MeasureSearch(const qdx::bench::HarnessFleet& fleet) {
    SearchOutcome o;
    // The plain loop first, on the same fleet and the same faults.
    std::tie(o.plainReplies, o.plainCameras) = PlainLoopSearch();
    const std::uint64_t sentBefore = fleet.TotalStats().replies;
    const std::uint64_t rcvbufBefore = qdx::bench::SnmpCounter("Udp", "RcvbufErrors");
    const std::uint64_t backlogBefore = qdx::bench::BacklogDrops();

    Heard heard;
    heard.replies.reserve(fleet.Cameras() * 10);
    Clock::time_point start;
    o.searchMs = LibrarySearch(heard, &start);
    o.sent = fleet.TotalStats().replies - sentBefore;
    o.rcvbuf = qdx::bench::SnmpCounter("Udp", "RcvbufErrors") - rcvbufBefore;
    o.backlog = qdx::bench::BacklogDrops() - backlogBefore;

    // Listed as the window lists them: the filter and the rows of core.
    qdx::core::DeviceRows rows;
    for (const Heard::Reply& r : heard.replies) {
        if (qdx::model::AcceptSearchReply(rows, r.record)) {
            rows.AddDeviceRow(std::make_unique<DeviceInfo>(r.record));
            o.lastListedMs = Ms(r.at - start);
        }
    }
    o.listed = rows.size();
    o.reported = static_cast<double>(heard.replies.size());
    return o;
}

void ReportSearch(const qdx::bench::HarnessFleet& fleet, int jitterMs, const SearchOutcome& o) {
    const auto cameras = static_cast<double>(fleet.Cameras());
    const auto sent = static_cast<double>(o.sent);
    const std::string what = "discovery, " + Format(cameras) + " cameras, jitter " +
                             (jitterMs == 0 ? "0 ms" : "0-" + std::to_string(jitterMs) + " ms");
    const std::vector<std::pair<std::string, double>> extra{
        {"cameras_in_fleet", cameras},
        {"jitter_ms", jitterMs},
        {"last_listed_ms", o.lastListedMs},
        {"search_ms", o.searchMs},
        {"replies_reported", o.reported},
        {"replies_sent", sent},
        {"rcvbuf_errors", static_cast<double>(o.rcvbuf)},
        {"backlog_drops", static_cast<double>(o.backlog)},
        {"fleet_namespaces", static_cast<double>(fleet.Namespaces())},
        {"fleet_ready_s", fleet.ReadySeconds()},
    };

    qdx::bench::Figure listed;
    listed.name = what + ": cameras listed";
    listed.value = static_cast<double>(o.listed);
    listed.unit = "cameras";
    listed.baseline = cameras;
    listed.baselineUnit = "cameras";
    listed.baselineWhat = "in the fleet";
    listed.goal = "every camera";
    listed.met = o.listed == fleet.Cameras();
    listed.note = "last camera listed " + Format(o.lastListedMs) + " ms after the request; the " +
                  "search ended after " + Format(o.searchMs / 1000.0) + " s";
    listed.extra = extra;
    qdx::bench::Report(listed);

    qdx::bench::Figure replies;
    replies.name = what + ": replies reported";
    replies.value = o.reported;
    replies.unit = "replies";
    replies.baseline = sent;
    replies.baselineUnit = "replies";
    replies.baselineWhat = "sent by the fleet";
    const double lost = sent - o.reported;
    if (lost > 0) {
        replies.note = Format(lost) + " lost: " + Format(static_cast<double>(o.rcvbuf)) +
                       " dropped by the full receive buffer (64 KiB, RcvbufErrors), " +
                       Format(static_cast<double>(o.backlog)) + " by a full input backlog";
    }
    replies.extra = extra;
    qdx::bench::Report(replies);

    qdx::bench::Figure plain;
    plain.name = what + ": replies reported against a plain loop";
    plain.value = o.reported;
    plain.unit = "replies";
    plain.baseline = static_cast<double>(o.plainReplies);
    plain.baselineUnit = "replies";
    plain.baselineWhat = "a plain poll/recv/callback loop, same buffer";
    plain.goal = "at least the plain loop's";
    plain.met = o.reported >= static_cast<double>(o.plainReplies);
    plain.note =
        "the plain loop listed " + Format(static_cast<double>(o.plainCameras)) + " cameras";
    plain.extra = extra;
    qdx::bench::Report(plain);
}

void SearchOnce(const qdx::bench::HarnessFleet& fleet, int jitterMs) {
    fleet.SetFaults({"jitter-ms=" + std::to_string(jitterMs)});
    ReportSearch(fleet, jitterMs, MeasureSearch(fleet));
}

}  // namespace

int main(int argc, char** argv) {
    std::string qdxsim;
    std::vector<int> jitters{0, 500};
    CLI::App app("One multicast search of the harness's fleet for each reply jitter.",
                 "discovery_bench");
    app.add_option("QDXSIM", qdxsim, "the qdxsim that talks to the fleet")->required();
    app.add_option("JITTER_MS", jitters, "reply jitters, one search each")
        ->check(CLI::Range(0, 600000))
        ->capture_default_str();
    qdx::bench::ParseArguments(app, argc, argv);
    qdx::test::RequirePrivateNetwork();
    const qdx::bench::HarnessFleet fleet(qdxsim);
    std::printf("harness: %zu cameras in %zu namespaces, ready in %s s\n", fleet.Cameras(),
                fleet.Namespaces(), Format(fleet.ReadySeconds()).c_str());
    for (const int j : jitters) {
        SearchOnce(fleet, j);
    }
    return 0;
}
