// Unreachable targets ahead of reachable ones: batches of 1, 10, 50 and 300
// reachable cameras, each alone and behind 270 cameras that drop every SYN (a
// camera that is off, a firewall), in the same run, the two kinds taking turns.
// Each figure is the best time from the request until every reachable camera
// has reported its result; the goal is 1.2 times the time alone, i.e. none waits
// for the unreachable ones. In the first run of each batch the unreachable
// ones are then waited for too: each is to report -10 once its own 20 s are
// over, all at about the same time, not in waves.
//   tests/netns_run.sh dead_targets_bench [RUNS] [PACKAGE_BYTES] [COUNT...]
//       (default 3 runs, 8 MiB, 1 10 50 300)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_report.h"
#include "package_file.h"
#include "qdxnet.h"
#include "sim/fleet.h"
#include "sim/netns_guard.h"

namespace {

using Clock = std::chrono::steady_clock;
using qdx::bench::Fail;
using qdx::bench::Format;

constexpr std::size_t kUnreachable = 270;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Each row's final report and when it came.
struct Finals {
    std::mutex mu;
    std::condition_variable cv;
    Clock::time_point t0{};
    std::map<std::int32_t, std::pair<std::int32_t, double>> byRow;  // row: (value, code), s

    static void QDX_CALL Callback(std::int32_t value, std::int32_t row, void* user,
                                  std::int32_t code) {
        if (value != UPG_DONE && value != UPG_FAILED) {
            return;  // progress
        }
        auto* self = static_cast<Finals*>(user);
        std::lock_guard lock(self->mu);
        self->byRow.try_emplace(
            row, std::make_pair(value == UPG_DONE ? 0 : code, Seconds(Clock::now() - self->t0)));
        self->cv.notify_all();
    }
};

struct Batch {
    double reachable = 0;    // s until every reachable camera succeeded
    double firstFailed = 0;  // s until the first unreachable one reported -10
    double lastFailed = 0;   // ... the last one
};

// Rows [0, dead) are the unreachable cameras, then n reachable ones.
Batch Run(const qdx::sim::Fleet& fleet, const std::string& package, std::size_t dead, std::size_t n,
          bool awaitDead) {
    std::vector<UpgradeTarget> targets(dead + n);
    std::vector<UpgradeTarget*> items;
    for (std::size_t k = 0; k < dead + n; ++k) {
        const std::size_t camera = k < dead ? k : kUnreachable + (k - dead);
        std::snprintf(targets[k].ipAddress, sizeof targets[k].ipAddress, "%s",
                      fleet.BoundIp(camera).c_str());
        targets[k].rowIndex = static_cast<std::int32_t>(k);
        items.push_back(&targets[k]);
    }
    const UpgradeTargetList list{items.data(), static_cast<std::int32_t>(items.size())};
    Finals finals;
    SearchContext* handle = nullptr;
    if (QdxDeviceCamSearchStartup(nullptr, nullptr, &handle) != 0) {
        Fail("Startup failed");
    }
    Batch b;
    finals.t0 = Clock::now();
    QdxDeviceCamSearchUpgrade(handle, package.c_str(), &list, &Finals::Callback, &finals);
    {
        std::unique_lock lock(finals.mu);
        const auto reachableDone = [&] {
            for (std::size_t k = dead; k < dead + n; ++k) {
                if (finals.byRow.count(static_cast<std::int32_t>(k)) == 0) {
                    return false;
                }
            }
            return true;
        };
        if (!finals.cv.wait_for(lock, std::chrono::minutes(3), reachableDone)) {
            Fail("the reachable cameras did not all report within 3 minutes");
        }
        b.reachable = Seconds(Clock::now() - finals.t0);
        if (awaitDead && !finals.cv.wait_for(lock, std::chrono::minutes(3),
                                             [&] { return finals.byRow.size() == dead + n; })) {
            Fail("the unreachable cameras did not all report within 3 minutes");
        }
        for (const auto& [row, result] : finals.byRow) {
            const bool reachable = static_cast<std::size_t>(row) >= dead;
            if (reachable ? result.first != 0 : result.first != UPG_ERR_CONNECT) {
                Fail("row " + std::to_string(row) + " ended with " + std::to_string(result.first));
            }
            if (!reachable) {
                b.firstFailed =
                    b.firstFailed == 0 ? result.second : std::min(b.firstFailed, result.second);
                b.lastFailed = std::max(b.lastFailed, result.second);
            }
        }
    }
    QdxDeviceCamSearchCleanGradeRes(handle);
    QdxDeviceCamSearchCleanup(handle);
    return b;
}

// min, median, max
struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::size_t bytes = 8 << 20;
    std::vector<std::size_t> counts{1, 10, 50, 300};
    CLI::App app("Reachable cameras behind 270 unreachable ones against the same alone.",
                 "dead_targets_bench");
    app.add_option("RUNS", runs, "runs of each kind")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("PACKAGE_BYTES", bytes, "the package's size, its 160-byte header included")
        ->check(CLI::Range(std::size_t{160}, std::size_t{1} << 30))
        ->capture_default_str();
    app.add_option("COUNT", counts, "reachable cameras of a batch, one figure each")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1000}))
        ->capture_default_str();
    qdx::bench::ParseArguments(app, argc, argv);
    qdx::test::RequirePrivateNetwork();
    // Every camera of the fleet and every connection of the library in this
    // one process.
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }

    char dir[] = "/tmp/qdx_dead_XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        Fail("no temporary directory");
    }
    const std::string package = qdx::bench::WritePackage(dir, bytes);
    const std::size_t most = *std::max_element(counts.begin(), counts.end());
    auto setups = qdx::sim::MakeCameraSetups(kUnreachable + most);
    for (std::size_t k = 0; k < kUnreachable; ++k) {
        setups[k].faults.dropSyn = true;
    }
    for (auto& s : setups) {
        s.faults.flashSteps.clear();  // the result as soon as the package is in
    }
    qdx::sim::FleetOptions options;
    options.threads = 4;
    options.keepPackages = false;
    const qdx::sim::Fleet fleet(setups, options);

    bool allMet = true;
    for (const std::size_t n : counts) {
        std::vector<double> alone;
        std::vector<double> behind;
        Batch waited;
        for (int r = 0; r < runs; ++r) {
            alone.push_back(Run(fleet, package, 0, n, false).reachable);
            const Batch b = Run(fleet, package, kUnreachable, n, r == 0);
            behind.push_back(b.reachable);
            if (r == 0) {
                waited = b;
            }
        }
        const Spread a = SpreadOf(alone);
        const Spread d = SpreadOf(behind);
        const std::string what = "upgrade, " + std::to_string(n) + " reachable camera" +
                                 (n == 1 ? "" : "s") + " behind " + std::to_string(kUnreachable) +
                                 " that drop SYNs, " +
                                 Format(static_cast<double>(bytes) / 1048576.0) + " MiB each";
        qdx::bench::Figure f;
        f.name = what;
        // The best of each kind judges, as in the other benches: the machine's
        // noise only ever adds; the median and the worst are in the note.
        f.value = d.min;
        f.unit = "s";
        f.baseline = a.min;
        f.baselineUnit = "s";
        f.baselineWhat = "the same " + std::to_string(n) + " alone";
        f.goal = "ratio <= 1.2";
        f.met = f.Ratio() <= 1.2;
        f.note = "best of " + std::to_string(runs) + "; behind: median " + Format(d.median) +
                 ", max " + Format(d.max) + " s; alone: median " + Format(a.median) + ", max " +
                 Format(a.max) + " s";
        f.extra = {{"reachable", static_cast<double>(n)},
                   {"unreachable", kUnreachable},
                   {"behind_min_s", d.min},
                   {"behind_median_s", d.median},
                   {"behind_max_s", d.max},
                   {"alone_min_s", a.min},
                   {"alone_median_s", a.median},
                   {"alone_max_s", a.max},
                   {"runs", runs}};
        qdx::bench::Report(f);
        allMet = allMet && *f.met;

        qdx::bench::Figure g;
        g.name = "upgrade, " + std::to_string(kUnreachable) + " unreachable ahead of " +
                 std::to_string(n) + ": the last one's -10";
        g.value = waited.lastFailed;
        g.unit = "s";
        g.baseline = waited.firstFailed;
        g.baselineUnit = "s";
        g.baselineWhat = "the first one's -10 (each connect's own 20 s)";
        g.goal = "ratio <= 1.1";
        g.met = g.Ratio() <= 1.1;
        g.extra = {{"first_failed_s", waited.firstFailed}, {"last_failed_s", waited.lastFailed}};
        qdx::bench::Report(g);
        allMet = allMet && *g.met;
    }
    std::remove(package.c_str());
    ::rmdir(dir);
    return allMet ? 0 : 1;
}
