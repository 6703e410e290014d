// A burst of search replies: N cameras answering all ten requests of one
// multicast search at once, paced at the rate of a 1 Gbit/s link (about
// 257 000 replies of 420 bytes a second, with their UDP, IP and Ethernet
// framing) or unpaced, into the library's search, and the same burst into a
// plain receive loop (poll, recv, the same callback) with the same receive
// buffer, measured in the same run. Figures: cameras listed and replies
// reported, each against the plain loop's.
//   tests/netns_run.sh burst_bench [CAMERAS...]      (default 1000 5000 10000)
// Everything runs on loopback inside the namespace: one sender thread answers
// the search from 127.0.0.1, as a fleet behind one card would.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench_args.h"
#include "bench_report.h"
#include "fleet_support.h"
#include "net.h"
#include "qdxnet.h"
#include "sim/netns_guard.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

using Clock = std::chrono::steady_clock;
using qdx::bench::Format;

constexpr double kLineRate = 257000.0;  // replies a second on 1 Gbit/s
constexpr std::size_t kReply = qdx::wire::kMcSearchReplySize;

// Every reply as the receiver's callback took it: the copy a program makes.
struct Heard {
    std::mutex mutex;
    std::vector<DeviceInfo> records;

    void Take(const void* data) {
        std::lock_guard lock(mutex);
        records.push_back(*static_cast<const DeviceInfo*>(data));
    }
    static void QDX_CALL Callback(std::int32_t code, void* data, void* user) {
        if (code == MSG_MC_SEARCH_REPLY && data != nullptr) {
            static_cast<Heard*>(user)->Take(data);
        }
    }
    std::size_t Cameras() {
        std::lock_guard lock(mutex);
        std::unordered_set<std::string> serials;
        for (const DeviceInfo& r : records) {
            serials.insert(std::string(qdx::wire::SlotText(r.strSerialNo)));
        }
        return serials.size();
    }
};

// The cameras' side: waits for the search's first request on the group, then
// sends every camera's reply to each of the ten requests, request by request.
class Burst {
  public:
    explicit Burst(std::size_t cameras) : replies_(cameras * kReply) {
        for (std::size_t k = 0; k < cameras; ++k) {
            std::uint8_t* r = replies_.data() + k * kReply;
            qdx::wire::EncodeHeader(r, MSG_MC_SEARCH_REPLY, 0, 404);
            DeviceInfo info{};
            const std::string ip =
                "198.18." + std::to_string(1 + k / 250) + "." + std::to_string(1 + k % 250);
            const std::string serial = "QB" + std::to_string(10000000 + k);
            std::memcpy(info.NetIpAddr, ip.data(), std::min(ip.size(), sizeof info.NetIpAddr - 1));
            std::memcpy(info.strSerialNo, serial.data(),
                        std::min(serial.size(), sizeof info.strSerialNo - 1));
            std::memcpy(r + qdx::wire::kHeaderSize, &info, sizeof info);
        }
        fd_ = qdx::bench::OpenCameraPort("cannot bind 60007");
    }
    ~Burst() { ::close(fd_); }

    std::size_t Cameras() const { return replies_.size() / kReply; }

    // Answers the next search; gives the replies sent and the seconds the
    // burst took.
    std::pair<std::size_t, double> AnswerNext(bool paced) {
        const sockaddr_in from = qdx::bench::ReceiveSearchRequest(fd_);
        // The other nine, so the next search starts clean.
        qdx::bench::DrainSocket(fd_);
        const qdx::bench::BurstSent out = qdx::bench::SendReplies(
            fd_, from, replies_, kReply, Cameras() * 10, paced ? kLineRate : 0.0);
        return {out.sent, out.seconds};
    }

  private:
    std::vector<std::uint8_t> replies_;
    int fd_ = -1;
};

struct Run {
    std::size_t cameras = 0;
    std::size_t replies = 0;
    std::size_t sent = 0;
    double burstSeconds = 0;
    std::uint64_t rcvbufErrors = 0;
    std::uint64_t backlogDrops = 0;  // lost before any socket: the input backlog was full
};

// The library's multicast search.
Run LibrarySearch(Burst& burst, bool paced) {
    Heard heard;
    heard.records.reserve(burst.Cameras() * 10);
    SearchContext* handle = nullptr;
    if (QdxDeviceCamSearchStartup(&Heard::Callback, &heard, &handle) != 0) {
        qdx::bench::Fail("Startup failed");
    }
    const std::uint64_t before = qdx::bench::SnmpCounter("Udp", "RcvbufErrors");
    const std::uint64_t backlogBefore = qdx::bench::BacklogDrops();
    Run run;
    std::thread answer([&] { std::tie(run.sent, run.burstSeconds) = burst.AnswerNext(paced); });
    QdxDeviceCamSearchMulticast(handle);
    answer.join();
    if (!qdx::bench::WaitSearchEnd(handle, std::chrono::seconds(60))) {
        qdx::bench::Fail("the search did not end within 60 s");
    }
    QdxDeviceCamSearchCleanup(handle);
    run.rcvbufErrors = qdx::bench::SnmpCounter("Udp", "RcvbufErrors") - before;
    run.backlogDrops = qdx::bench::BacklogDrops() - backlogBefore;
    run.cameras = heard.Cameras();
    run.replies = heard.records.size();
    return run;
}

// The plain loop: the same socket set-up and buffer, one datagram per wakeup,
// the same callback; it ends one second after the burst has ended.
Run PlainLoop(Burst& burst, bool paced, int room = qdx::kSearchReceiveBuffer) {
    Heard heard;
    heard.records.reserve(burst.Cameras() * 10);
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
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    const std::uint64_t before = qdx::bench::SnmpCounter("Udp", "RcvbufErrors");
    const std::uint64_t backlogBefore = qdx::bench::BacklogDrops();
    Run run;
    std::atomic<bool> done{false};
    std::thread answer([&] {
        std::tie(run.sent, run.burstSeconds) = burst.AnswerNext(paced);
        done = true;
    });
    sockaddr_in group{};
    qdx::MakeAddress(MC_GROUP, PORT_MC_DEVICE, &group);
    const auto request = qdx::wire::EncodeHeader(MSG_MC_SEARCH);
    for (int i = 0; i < 10; ++i) {
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&group),
                 sizeof group);
    }
    std::uint8_t buffer[kReply];
    std::uint8_t payload[404];
    Clock::time_point quietSince = Clock::now();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const timespec wait{0, 2000000};
        if (::ppoll(&p, 1, &wait, nullptr) == 1) {
            std::memset(buffer, 0, sizeof buffer);
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT);
            if (n > 0 && static_cast<std::size_t>(n) <= sizeof buffer &&
                qdx::wire::HasMagic(buffer) && qdx::wire::ReadCode(buffer) == MSG_MC_SEARCH_REPLY) {
                std::memcpy(payload, buffer + 16, sizeof payload);
                Heard::Callback(MSG_MC_SEARCH_REPLY, payload, &heard);
            }
            quietSince = Clock::now();
        } else if (done && Clock::now() - quietSince > std::chrono::seconds(1)) {
            break;
        }
    }
    answer.join();
    ::close(fd);
    run.rcvbufErrors = qdx::bench::SnmpCounter("Udp", "RcvbufErrors") - before;
    run.backlogDrops = qdx::bench::BacklogDrops() - backlogBefore;
    run.cameras = heard.Cameras();
    run.replies = heard.records.size();
    return run;
}

// The receive buffer a search gets here, in MiB: all it asks for where the
// process may force it, else what net.core.rmem_max grants.
std::string GrantedBuffer() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int room = qdx::kSearchReceiveBuffer;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    int granted = 0;
    socklen_t len = sizeof granted;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len);
    ::close(fd);
    return Format(granted / 1048576.0) + " MiB buffer";
}

void Measure(std::size_t cameras, bool paced) {
    Burst burst(cameras);
    const Run plain = PlainLoop(burst, paced);
    const Run lib = LibrarySearch(burst, paced);
    // A 64 KiB receive buffer, what the library's multicast sockets ask for
    // unless they search: what the search's larger one is worth in a burst.
    const Run small = PlainLoop(burst, paced, 65536);
    const std::string what = "burst, " + Format(static_cast<double>(cameras)) + " cameras x 10, " +
                             (paced ? "paced at 1 Gbit/s" : "unpaced") + ", " + GrantedBuffer();
    const std::vector<std::pair<std::string, double>> extra{
        {"cameras", static_cast<double>(cameras)},
        {"paced", paced ? 1.0 : 0.0},
        {"sent", static_cast<double>(lib.sent)},
        {"burst_s", lib.burstSeconds},
        {"plain_burst_s", plain.burstSeconds},
        {"lib_rcvbuf_errors", static_cast<double>(lib.rcvbufErrors)},
        {"plain_rcvbuf_errors", static_cast<double>(plain.rcvbufErrors)},
        {"lib_backlog_drops", static_cast<double>(lib.backlogDrops)},
        {"plain_backlog_drops", static_cast<double>(plain.backlogDrops)},
        {"lib_replies", static_cast<double>(lib.replies)},
        {"plain_replies", static_cast<double>(plain.replies)},
    };
    qdx::bench::Figure listed;
    listed.name = what + ": cameras listed";
    listed.value = static_cast<double>(lib.cameras);
    listed.unit = "cameras";
    listed.baseline = static_cast<double>(plain.cameras);
    listed.baselineUnit = "cameras";
    listed.baselineWhat = "the plain loop";
    listed.goal = "every camera";
    listed.met = lib.cameras == cameras;
    listed.extra = extra;
    qdx::bench::Report(listed);

    qdx::bench::Figure replies;
    replies.name = what + ": replies reported";
    replies.value = static_cast<double>(lib.replies);
    replies.unit = "replies";
    replies.baseline = static_cast<double>(plain.replies);
    replies.baselineUnit = "replies";
    replies.baselineWhat = "the plain loop, same buffer";
    replies.goal = "at least the plain loop's";
    replies.met = lib.replies >= plain.replies;
    replies.note = "of " + Format(static_cast<double>(lib.sent)) + " sent in " +
                   Format(lib.burstSeconds * 1000) + " ms; kernel drops: library " +
                   Format(static_cast<double>(lib.rcvbufErrors)) + ", plain loop " +
                   Format(static_cast<double>(plain.rcvbufErrors)) +
                   " (full socket buffer); input backlog (before any socket, the sender's side "
                   "of loopback): library run " +
                   Format(static_cast<double>(lib.backlogDrops)) + ", plain loop run " +
                   Format(static_cast<double>(plain.backlogDrops));
    replies.extra = extra;
    qdx::bench::Report(replies);

    qdx::bench::Figure small64;
    small64.name = what + ": replies reported against a 64 KiB buffer";
    small64.value = static_cast<double>(lib.replies);
    small64.unit = "replies";
    small64.baseline = static_cast<double>(small.replies);
    small64.baselineUnit = "replies";
    small64.baselineWhat = "the plain loop, 64 KiB buffer";
    small64.note = "that loop listed " + Format(static_cast<double>(small.cameras)) + " cameras";
    small64.extra = extra;
    qdx::bench::Report(small64);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes{1000, 5000, 10000};
    CLI::App app("A burst of search replies into the library's search and a plain loop.",
                 "burst_bench");
    app.add_option("CAMERAS", sizes, "burst sizes, one measurement each")
        ->check(CLI::Range(std::size_t{1}, std::size_t{20000}))
        ->capture_default_str();
    qdx::bench::ParseArguments(app, argc, argv);
    qdx::test::RequirePrivateNetwork();
    for (const bool paced : {true, false}) {
        for (const std::size_t n : sizes) {
            Measure(n, paced);
        }
    }
    return 0;
}
