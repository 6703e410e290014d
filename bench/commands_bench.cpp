// Real-time length of the configuration commands' waits when nobody answers:
// a reboot and a reset (17 waits of 2 ms), a modify (three attempts of 502
// waits). The baseline, measured in the same run, is the same number of bare
// 2 ms polls on an idle socket, so the ratio shows what the library adds.
// Figures are printed, never asserted. Runs inside a private network namespace:
//   tests/netns_run.sh build/bench/commands_bench [REBOOTS] [MODIFIES]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_args.h"
#include "bench_report.h"
#include "qdxnet.h"
#include "sim/netns_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcomes {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::int32_t> codes;

    static void QDX_CALL Callback(std::int32_t code, void*, void* user) {
        auto* self = static_cast<Outcomes*>(user);
        std::lock_guard lock(self->mu);
        self->codes.push_back(code);
        self->cv.notify_all();
    }
    bool WaitFor(std::int32_t code) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(codes.begin(), codes.end(), code) != codes.end();
        });
    }
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// n bare 2 ms polls on an idle socket.
double BarePolls(int n) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    pollfd p{fd, POLLIN, 0};
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        const timespec ts{0, 2'000'000};
        ::ppoll(&p, 1, &ts, nullptr);
    }
    const double ms = Ms(Clock::now() - t0);
    ::close(fd);
    return ms;
}

struct Stats {
    double median, min, max;
};

Stats Measure(int runs, const std::function<double()>& once) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        ms.push_back(once());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

// Time from the request to its outcome event.
double Timed(Outcomes& out, std::int32_t code, const std::function<void()>& request) {
    {
        std::lock_guard lock(out.mu);
        out.codes.clear();
    }
    const auto t0 = Clock::now();
    request();
    if (!out.WaitFor(code)) {
        std::fprintf(stderr, "no event %d\n", code);
        std::exit(1);
    }
    const double ms = Ms(Clock::now() - t0);
    // Let the thread clear its flag before the next request of its kind.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ms;
}

void Print(const char* what, int runs, const Stats& s, double nominal, double baseline, int polls) {
    qdx::bench::Figure f;
    f.name = std::string("silent command, ") + what + ": length of the wait";
    f.value = s.median;
    f.unit = "ms";
    f.baseline = baseline;
    f.baselineUnit = "ms";
    f.baselineWhat = std::to_string(polls) + " bare 2 ms polls";
    f.note = "median of " + std::to_string(runs) + " (min " + qdx::bench::Format(s.min) + ", max " +
             qdx::bench::Format(s.max) + "); nominal " + qdx::bench::Format(nominal) + " ms";
    f.extra = {{"median_ms", s.median},
               {"min_ms", s.min},
               {"max_ms", s.max},
               {"nominal_ms", nominal},
               {"runs", runs}};
    qdx::bench::Report(f);
}

}  // namespace

int main(int argc, char** argv) {
    int reboots = 20;
    int modifies = 3;
    CLI::App app("The configuration commands' waits when nobody answers.", "commands_bench");
    app.add_option("REBOOTS", reboots, "reboots and resets measured")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("MODIFIES", modifies, "modifies measured")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    qdx::bench::ParseArguments(app, argc, argv);
    qdx::test::RequirePrivateNetwork();

    Outcomes out;
    SearchContext* ctx = nullptr;
    if (QdxDeviceCamSearchStartup(&Outcomes::Callback, &out, &ctx) != QDX_OK) {
        return 1;
    }
    // Nothing listens at this address in the namespace: every wait runs out.
    const char* silent = "127.0.1.1";
    DeviceInfo record{};
    std::strcpy(record.NetIpAddr, silent);
    std::strcpy(record.strSerialNo, "BENCH-SILENT");

    const double base17 = BarePolls(17);
    const double base1506 = BarePolls(3 * 502);
    Print("reboot -> 481", reboots,
          Measure(reboots,
                  [&] {
                      return Timed(out, EVT_REBOOT_FAILED,
                                   [&] { QdxDeviceCamSearchReboot(ctx, silent); });
                  }),
          34, base17, 17);
    Print("reset -> 483", reboots,
          Measure(reboots,
                  [&] {
                      return Timed(out, EVT_RESET_FAILED,
                                   [&] { QdxDeviceCamSearchReset(ctx, silent); });
                  }),
          34, base17, 17);
    Print("unicast modify -> 482", modifies,
          Measure(modifies,
                  [&] {
                      return Timed(out, EVT_MODIFY_FAILED,
                                   [&] { QdxDeviceCamSearchModify(ctx, &record, silent); });
                  }),
          3012, base1506, 3 * 502);
    Print("multicast modify -> 482", modifies,
          Measure(modifies,
                  [&] {
                      return Timed(out, EVT_MODIFY_FAILED,
                                   [&] { QdxDeviceCamSearchModify(ctx, &record, nullptr); });
                  }),
          3012, base1506, 3 * 502);
    QdxDeviceCamSearchCleanup(ctx);
    return 0;
}
