// Unreachable cameras first: a batch of 10 whose first two drop every SYN (a
// firewall, a camera that is off), against the same 8 reachable cameras alone,
// in the same run. Each figure is the time from the request until the 8
// reachable cameras have reported their results; the two connects still under
// way are then called off. The goal: the 8 are done within 1.2 times their
// time alone, i.e. none waits for the unreachable two. Best of RUNS each, the
// two kinds taking turns.
//   tests/netns_run.sh reach_bench [RUNS] [PACKAGE_BYTES]     (default 9 runs, 8 MiB: about
//   the 0.1 s the eight take alone)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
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

constexpr std::size_t kUnreachable = 2;
constexpr std::size_t kCameras = 10;

struct Finals {
    std::mutex mu;
    std::condition_variable cv;
    std::set<std::int32_t> done;
    std::set<std::int32_t> failed;

    static void QDX_CALL Callback(std::int32_t value, std::int32_t row, void* user, std::int32_t) {
        if (value != UPG_DONE && value != UPG_FAILED) {
            return;  // progress
        }
        auto* self = static_cast<Finals*>(user);
        std::lock_guard lock(self->mu);
        (value == UPG_DONE ? self->done : self->failed).insert(row);
        self->cv.notify_all();
    }
};

// Seconds until every camera of [first, kCameras) reported success.
double Batch(const qdx::sim::Fleet& fleet, const std::string& package, std::size_t first) {
    std::vector<UpgradeTarget> targets(kCameras - first);
    std::vector<UpgradeTarget*> items;
    for (std::size_t k = first; k < kCameras; ++k) {
        UpgradeTarget& t = targets[k - first];
        std::snprintf(t.ipAddress, sizeof t.ipAddress, "%s", fleet.BoundIp(k).c_str());
        t.rowIndex = static_cast<std::int32_t>(k);
        items.push_back(&t);
    }
    const UpgradeTargetList list{items.data(), static_cast<std::int32_t>(items.size())};
    Finals finals;
    SearchContext* handle = nullptr;
    if (QdxDeviceCamSearchStartup(nullptr, nullptr, &handle) != 0) {
        Fail("Startup failed");
    }
    const std::size_t reachable = kCameras - kUnreachable;
    const auto t0 = Clock::now();
    QdxDeviceCamSearchUpgrade(handle, package.c_str(), &list, &Finals::Callback, &finals);
    bool all = false;
    {
        std::unique_lock lock(finals.mu);
        all = finals.cv.wait_for(lock, std::chrono::seconds(60), [&] {
            return finals.done.size() + finals.failed.size() >= reachable;
        });
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    QdxDeviceCamSearchCleanGradeRes(handle);
    QdxDeviceCamSearchCleanup(handle);
    if (!all || finals.done.size() != reachable ||
        *finals.done.begin() != static_cast<std::int32_t>(kUnreachable)) {
        Fail("the reachable cameras did not all succeed within 60 s (" +
             std::to_string(finals.done.size()) + " did)");
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    std::size_t bytes = 8 << 20;
    CLI::App app("Unreachable cameras first: the reachable ones must not wait for them.",
                 "reach_bench");
    app.add_option("RUNS", runs, "best of this many runs")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("PACKAGE_BYTES", bytes, "the package's size, its 160-byte header included")
        ->check(CLI::Range(std::size_t{160}, std::size_t{1} << 32))
        ->capture_default_str();
    qdx::bench::ParseArguments(app, argc, argv);
    qdx::test::RequirePrivateNetwork();

    char dir[] = "/tmp/qdx_reach_XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        Fail("no temporary directory");
    }
    const std::string package = qdx::bench::WritePackage(dir, bytes);
    auto setups = qdx::sim::MakeCameraSetups(kCameras);
    for (std::size_t k = 0; k < kUnreachable; ++k) {
        setups[k].faults.dropSyn = true;
    }
    for (auto& s : setups) {
        s.faults.flashSteps.clear();  // the result as soon as the package is in
    }
    qdx::sim::FleetOptions options;
    options.threads = 4;
    options.keepPackages = false;
    qdx::sim::Fleet fleet(setups, options);

    double alone = 1e30;
    double batch = 1e30;
    for (int r = 0; r < runs; ++r) {
        alone = std::min(alone, Batch(fleet, package, kUnreachable));
        batch = std::min(batch, Batch(fleet, package, 0));
    }
    std::remove(package.c_str());
    ::rmdir(dir);

    qdx::bench::Figure f;
    f.name = "upgrade, 8 reachable cameras behind 2 that drop SYNs, " +
             Format(static_cast<double>(bytes) / 1048576.0) + " MiB each";
    f.value = batch;
    f.unit = "s";
    f.baseline = alone;
    f.baselineUnit = "s";
    f.baselineWhat = "the same 8 cameras alone";
    f.goal = "ratio <= 1.2";
    f.met = f.Ratio() <= 1.2;
    f.extra = {{"runs", runs}, {"package_bytes", static_cast<double>(bytes)}};
    qdx::bench::Report(f);
    return f.met.value() ? 0 : 1;
}
