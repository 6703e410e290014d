// Upgrade throughput: the aggregate rate of 1, 10 and 50 parallel transfers of
// one package to simulated cameras, through the library, against two plain TCP
// senders to the same cameras in the same run, both sending from the package in
// memory: one with the library's own socket options (no-delay, a 32 KiB send
// buffer) and its 1 KiB writes, one with the system's defaults and 256 KiB
// writes. Each transfer counts from
// the request until the camera's result; every camera must report success.
// Best of RUNS each.
//   tests/fleet_net.sh --cameras 50 --sim-args --discard-packages --
//       upgrade_bench QDXSIM PACKAGE [RUNS] [COUNT...]          (default 2 runs; 1 10 50)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_args.h"
#include "bench_report.h"
#include "fleet_support.h"
#include "qdxnet.h"
#include "sim/netns_guard.h"
#include "wire/msg_header.h"

namespace {

using Clock = std::chrono::steady_clock;
using qdx::bench::Fail;
using qdx::bench::Format;
using qdx::bench::HarnessFleet;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The final report of each camera of one library request.
struct Finals {
    // Guards done and failed: Callback raises them while LibrarySeconds reads them in its wait.
    std::mutex mu;
    std::condition_variable cv;
    std::size_t done = 0;
    std::size_t failed = 0;

    // Static so that it can be handed over as a plain function pointer; user carries the address
    // of the Finals that the request was given. The row is ignored and reports are only counted,
    // so the wait in LibrarySeconds relies on one final report per camera.
    static void QDX_CALL Callback(std::int32_t value, std::int32_t, void* user, std::int32_t) {
        if (value != UPG_DONE && value != UPG_FAILED) {
            return;  // progress
        }
        auto* self = static_cast<Finals*>(user);
        std::lock_guard lock(self->mu);
        ++(value == UPG_DONE ? self->done : self->failed);
        // Notifying with mu held means the waiter cannot see the last count, and so cannot go on
        // to tear down this object, before the call on cv is over.
        self->cv.notify_all();
    }
};

// Times one library request to the first n cameras of the fleet, from the call until the callback
// has counted n final reports. The targets, the list and finals are locals that the request points
// to, so they have to outlive it: both cleanup calls come before the return.
double LibrarySeconds(const std::string& package, std::size_t n) {
    // Both vectors get their full size here and never grow, because items keeps pointers into
    // targets and a reallocation would leave them dangling.
    std::vector<UpgradeTarget> targets(n);
    std::vector<UpgradeTarget*> items(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string ip = HarnessFleet::CameraIp(k);
        std::snprintf(targets[k].ipAddress, sizeof targets[k].ipAddress, "%s", ip.c_str());
        targets[k].rowIndex = static_cast<std::int32_t>(k);
        items[k] = &targets[k];
    }
    const UpgradeTargetList list{items.data(), static_cast<std::int32_t>(n)};
    Finals finals;
    SearchContext* handle = nullptr;
    if (QdxDeviceCamSearchStartup(nullptr, nullptr, &handle) != QDX_OK) {
        Fail("Startup failed");
    }
    // The clock starts after Startup and is read again before the cleanup calls, so neither setup
    // nor teardown of the handle counts as transfer time.
    const auto t0 = Clock::now();
    QdxDeviceCamSearchUpgrade(handle, package.c_str(), &list, &Finals::Callback, &finals);
    {
        std::unique_lock lock(finals.mu);
        // The predicate is tested under the lock before the first sleep, so reports that arrive
        // before this point are not missed, and a spurious wakeup just sleeps again.
        if (!finals.cv.wait_for(lock, std::chrono::minutes(3),
                                [&] { return finals.done + finals.failed == n; })) {
            Fail("the library's transfers did not end within 3 minutes");
        }
    }
    const double s = Seconds(Clock::now() - t0);
    QdxDeviceCamSearchCleanGradeRes(handle);
    QdxDeviceCamSearchCleanup(handle);
    if (finals.failed != 0) {
        Fail(std::to_string(finals.failed) + " of " + std::to_string(n) +
             " library transfers failed");
    }
    return s;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a connection closed by
// the camera into an error return; without it SIGPIPE would end the whole benchmark.
bool SendAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// How a plain sender is set up: the library's own socket options (no-delay
// and a 32 KiB send buffer) and its 1 KiB writes, or the system's defaults
// with large writes. Both send from the package in memory, as the library
// does from its sealed copy, so no read of the file per piece is counted.
struct PlainKind {
    // Bytes handed to SendAll at a time. It must not be 0, or the loop in PlainTransfer would
    // never advance.
    std::size_t piece = 1024;
    bool libraryOptions = true;
};

// A plain sender: blocking calls, the package written piece by piece; then the
// camera's result. True on success.
bool PlainTransfer(const std::vector<std::uint8_t>& package, const std::string& ip,
                   const PlainKind& kind) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(PORT_UPGRADE);
    ::inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
    // Every later step runs only while ok holds, so a failure anywhere falls through to the single
    // close at the end.
    bool ok = fd >= 0;
    if (ok && kind.libraryOptions) {
        const int one = 1;
        const int sendBuffer = 32768;
        // Set before connect so that the options hold for the whole connection.
        ok = ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 &&
             ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) == 0;
    }
    ok = ok && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    // The size is announced in 32 bits, so the package has to be smaller than 4 GiB.
    const auto total = static_cast<std::uint32_t>(package.size());
    const qdx::wire::HeaderBytes header = qdx::wire::EncodeHeader(
        MSG_UPGRADE_START, static_cast<std::int32_t>(qdx::wire::BlockCount(total)), total);
    ok = ok && SendAll(fd, header.data(), header.size());
    // The last piece is cut to what is left: 2500 bytes in pieces of 1024 go out as 1024, 1024 and
    // 452.
    for (std::size_t at = 0; ok && at < package.size(); at += kind.piece) {
        ok = SendAll(fd, package.data() + at, std::min(kind.piece, package.size() - at));
    }
    bool success = false;
    std::uint8_t reply[qdx::wire::kHeaderSize];
    std::size_t have = 0;
    while (ok) {
        // A header may arrive in several parts, so have counts the bytes collected so far and each
        // call asks only for the rest of the current header. The buffer cannot overflow, and no
        // byte of a following header is taken early.
        const ssize_t got = ::recv(fd, reply + have, sizeof reply - have, 0);
        if (got <= 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
        if (have == sizeof reply) {
            // Starts the next header afresh; messages with a code other than the result are read
            // and dropped.
            have = 0;
            const qdx::wire::MsgHeader h = qdx::wire::DecodeHeader(reply);
            if (h.code == MSG_UPGRADE_RESULT) {
                success = h.param == UPG_STATUS_OK;
                break;
            }
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return success;
}

// Runs one blocking sender thread per camera, so the time includes starting the threads and
// connecting.
double PlainSeconds(const std::vector<std::uint8_t>& package, std::size_t n,
                    const PlainKind& kind) {
    std::atomic<std::size_t> failed{0};
    const auto t0 = Clock::now();
    {
        // The inner scope is what waits for the transfers: a jthread joins when destroyed, so the
        // clock below is read only after the last sender has ended.
        std::vector<std::jthread> senders;
        for (std::size_t k = 0; k < n; ++k) {
            // k is copied because the loop changes it while the threads run; everything else
            // captured by reference outlives the join.
            senders.emplace_back([&, k] {
                if (!PlainTransfer(package, HarnessFleet::CameraIp(k), kind)) {
                    ++failed;
                }
            });
        }
    }
    const double s = Seconds(Clock::now() - t0);
    if (failed.load() != 0) {
        Fail(std::to_string(failed.load()) + " of " + std::to_string(n) +
             " plain transfers failed");
    }
    return s;
}

std::vector<std::uint8_t> ReadPackage(const std::string& path) {
    std::vector<std::uint8_t> all;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        Fail("cannot open " + path);
    }
    all.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < all.size()) {
        const ssize_t n = ::read(fd, all.data() + done, all.size() - done);
        // A return of 0 before the size from fstat is reached means that the file has shrunk,
        // which fails here instead of leaving zero bytes at the end.
        if (n <= 0) {
            Fail("cannot read " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return all;
}

struct Run {
    // Larger than any real run, so the first one always replaces it.
    double seconds = 1e30;
    double segments = 0;  // TCP segments this namespace sent during the run
};

// The shortest of runs, checking that each run's packages all reached the
// fleet whole.
Run Best(const HarnessFleet& fleet, int runs, std::size_t n, const std::function<double()>& once) {
    Run best;
    for (int r = 0; r < runs; ++r) {
        // The fleet is queried before the first segment reading and again after the second, which
        // keeps any traffic of the query itself out of the segment count.
        const std::uint64_t before = fleet.TotalStats().upgrades;
        const std::uint64_t segments = qdx::bench::SnmpCounter("Tcp", "OutSegs");
        const double s = once();
        const auto sent = static_cast<double>(qdx::bench::SnmpCounter("Tcp", "OutSegs") - segments);
        if (s < best.seconds) {
            // Time and segments are kept as a pair from the same run; the segments are not a
            // minimum of their own.
            best = {s, sent};
        }
        const std::uint64_t took = fleet.TotalStats().upgrades - before;
        // Checked for every run, not only the fastest. With n = 10, a fleet total going from 40 to
        // 50 passes.
        if (took != n) {
            Fail("the fleet took " + std::to_string(took) + " packages, expected " +
                 std::to_string(n));
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::string qdxsim;
    std::string package;
    int runs = 2;
    std::vector<std::size_t> counts{1, 10, 50};
    CLI::App app("Upgrade throughput through the library against two plain senders.",
                 "upgrade_bench");
    app.add_option("QDXSIM", qdxsim, "the qdxsim that talks to the fleet")->required();
    app.add_option("PACKAGE", package, "the package sent")->required();
    app.add_option("RUNS", runs, "best of this many runs")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("COUNT", counts, "cameras sent to at once, one figure each")
        ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
        ->capture_default_str();
    qdx::bench::ParseArguments(app, argc, argv);
    qdx::test::RequirePrivateNetwork();
    const HarnessFleet fleet(qdxsim);
    struct stat st {};
    if (::stat(package.c_str(), &st) != 0) {
        Fail("no package at " + package);
    }
    const auto bytes = static_cast<double>(st.st_size);
    const std::vector<std::uint8_t> bytesOf = ReadPackage(package);
    const double mib = bytes / 1048576.0;

    for (const std::size_t n : counts) {
        // The option check cannot know the size of the fleet, so the upper limit is tested here.
        if (n == 0 || n > fleet.Cameras()) {
            Fail("cannot send to " + std::to_string(n) + " of " + std::to_string(fleet.Cameras()) +
                 " cameras");
        }
        const Run lib = Best(fleet, runs, n, [&] { return LibrarySeconds(package, n); });
        const Run small = Best(fleet, runs, n, [&] {
            return PlainSeconds(bytesOf, n, PlainKind{1024, true});
        });
        const Run large = Best(fleet, runs, n, [&] {
            return PlainSeconds(bytesOf, n, PlainKind{256 * 1024, false});
        });
        // Megabytes of 10^6 bytes over all cameras, whereas the figure's name gives the package in
        // MiB. 50 transfers of 8 MiB are 419.4 MB, which in 2 s makes 209.7 MB/s.
        const double total = static_cast<double>(n) * bytes / 1e6;
        const auto perMb = [&](const Run& r) { return r.segments / total; };
        const std::string what = "upgrade, " + std::to_string(n) + " parallel transfer" +
                                 (n == 1 ? "" : "s") + " of " + Format(mib) + " MiB";
        const std::vector<std::pair<std::string, double>> extra{
            {"transfers", static_cast<double>(n)},
            {"package_bytes", bytes},
            {"library_s", lib.seconds},
            {"plain_1k_s", small.seconds},
            {"plain_256k_s", large.seconds},
            {"library_segments_per_mb", perMb(lib)},
            {"plain_1k_segments_per_mb", perMb(small)},
            {"plain_256k_segments_per_mb", perMb(large)},
            {"runs", runs}};
        const std::string segments = "TCP segments sent per MB: library " + Format(perMb(lib)) +
                                     ", 1 KiB writes with its options " + Format(perMb(small)) +
                                     ", 256 KiB writes " + Format(perMb(large));

        qdx::bench::Figure vsSmall;
        vsSmall.name = what + ", library vs 1 KiB writes";
        vsSmall.value = total / lib.seconds;
        vsSmall.unit = "MB/s";
        vsSmall.baseline = total / small.seconds;
        vsSmall.baselineUnit = "MB/s";
        vsSmall.baselineWhat = "plain sender, the library's options, 1 KiB writes from memory";
        vsSmall.goal = "ratio >= 0.8";
        // These are rates, so higher is better and the goal is a floor: 90 MB/s against 100 is 0.9
        // and meets it.
        vsSmall.met = vsSmall.Ratio() >= 0.8;
        vsSmall.note = segments;
        vsSmall.extra = extra;
        qdx::bench::Report(vsSmall);

        // The copy keeps the library's rate, the units and the extras. Goal, verdict and note are
        // cleared below, so this second figure is for information only.
        qdx::bench::Figure vsLarge = vsSmall;
        vsLarge.name = what + ", library vs 256 KiB writes";
        vsLarge.baseline = total / large.seconds;
        vsLarge.note.clear();
        vsLarge.baselineWhat = "plain sender, default options, 256 KiB writes from memory";
        vsLarge.goal.clear();
        vsLarge.met.reset();
        qdx::bench::Report(vsLarge);
    }
    // A missed goal shows only in the reported figure and does not change the exit status.
    return 0;
}
