// What the library's waits cost while nothing happens, in real time (no time
// divisor: these are the real waits): the CPU time of its threads during a
// quiet 6-second search, a silent modify (three attempts of 1 s) and an
// upgrade receiver waiting the 60 s of its silence report, as a share of one
// core over the same time. The thread that waits here is not counted.
//   tests/fleet_net.sh --cameras 1 --sim-args "--silent-to=449,467 --no-result --flash-steps="
//       -- idle_bench
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bench_report.h"
#include "fleet_support.h"
#include "package/package.h"
#include "qdxnet.h"
#include "sim/netns_guard.h"
#include "wire/device_info.h"

namespace {

using Clock = std::chrono::steady_clock;
using qdx::bench::Fail;
using qdx::bench::Format;

// CPU time and voluntary context switches (wake-ups) of every thread but the
// calling one, ended threads included.
struct Usage {
    double cpu = 0;
    double wakeups = 0;
    Clock::time_point at;

    // Takes the process totals minus those of the calling thread. Both snapshots of a measurement
    // must come from the same thread, otherwise the difference mixes two threads' counts.
    static Usage Others() {
        rusage all{};
        rusage self{};
        ::getrusage(RUSAGE_SELF, &all);
        ::getrusage(RUSAGE_THREAD, &self);
        Usage u;
        u.cpu = qdx::bench::ProcessCpuSeconds() - qdx::bench::ThreadCpuSeconds();
        u.wakeups = static_cast<double>(all.ru_nvcsw - self.ru_nvcsw);
        u.at = Clock::now();
        return u;
    }
};

// Events and upgrade reports, waited for by this thread.
struct Outcomes {
    // Guards both lists, which the callbacks fill while the main thread waits on cv.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::int32_t> events;
    std::vector<std::pair<std::int32_t, std::int32_t>> reports;  // value, code

    // The user pointer is the Outcomes object given at registration, so that object has to outlive
    // the callbacks.
    static void QDX_CALL Event(std::int32_t code, void*, void* user) {
        auto* self = static_cast<Outcomes*>(user);
        std::lock_guard lock(self->mu);
        self->events.push_back(code);
        self->cv.notify_all();
    }
    // The code comes last in the signature, after the user pointer; the unnamed second argument is
    // dropped.
    static void QDX_CALL Report(std::int32_t value, std::int32_t, void* user, std::int32_t code) {
        auto* self = static_cast<Outcomes*>(user);
        std::lock_guard lock(self->mu);
        self->reports.emplace_back(value, code);
        self->cv.notify_all();
    }
    // The condition runs with mu held and is tested before the first sleep, so an outcome that
    // came before the call is not missed. At the timeout it is tested once more, and that result
    // is returned.
    bool WaitFor(std::chrono::seconds timeout, const std::function<bool()>& what) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, timeout, what);
    }
    // Call it with mu held, as WaitFor's condition does. It takes no lock itself, because locking
    // the same std::mutex again in that thread would be undefined. The whole history is searched,
    // not only the newest report.
    bool Reported(std::int32_t value, std::int32_t code) const {
        for (const auto& r : reports) {
            if (r.first == value && r.second == code) {
                return true;
            }
        }
        return false;
    }
};

// Both snapshots hold running totals, so only their differences mean anything: 1.00 s and 1.03 s
// of CPU taken 6 s apart give 0.03 s, half a percent of one core.
void ReportIdle(const std::string& what, const Usage& from, const Usage& to,
                const std::string& note) {
    qdx::bench::Figure f;
    f.name = "idle cost, " + what;
    f.value = to.cpu - from.cpu;
    f.unit = "s CPU";
    f.baseline = std::chrono::duration<double>(to.at - from.at).count();
    f.baselineUnit = "s";
    f.baselineWhat = "one core for the same time";
    f.note = note + "; " + Format(to.wakeups - from.wakeups) + " wake-ups";
    // Copies the value and the baseline, so both have to be set by now.
    f.extra = {{"cpu_s", f.value},
               {"wall_s", f.baseline},
               {"wakeups", to.wakeups - from.wakeups},
               {"share_of_one_core", f.Ratio()}};
    qdx::bench::Report(f);
}

std::string WritePackage(const std::string& dir) {
    std::vector<std::uint8_t> data(2048);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A fixed pattern cut to one byte, the same in each run: index 0 gives 3, index 36 gives
        // 255, index 37 gives 262 and so wraps to 6.
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    // The header is computed from the finished data and written in front of it, so the bytes must
    // not change after this point.
    const auto header = qdx::package::EncodePackageHeader(qdx::package::MakePackageHeader(data));
    const std::string path = dir + "/idle.bom";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) {
        Fail("cannot write " + path);
    }
    return path;
}

}  // namespace

// The three measurements run in sequence on one context and one Outcomes object, whose lists are
// never cleared between them. Each takes its first snapshot, waits for the outcome and takes the
// second snapshot as it reports.
int main() {
    qdx::test::RequirePrivateNetwork();
    const char* dir = std::getenv("QDX_FLEET_DIR");
    if (dir == nullptr) {
        Fail("no fleet around: run me through tests/fleet_net.sh");
    }
    Outcomes out;
    SearchContext* handle = nullptr;
    if (QdxDeviceCamSearchStartup(&Outcomes::Event, &out, &handle) != QDX_OK) {
        Fail("Startup failed");
    }

    {
        // Taken before the call, so the cost of starting the search is part of the figure.
        const Usage from = Usage::Others();
        QdxDeviceCamSearchMulticast(handle);
        if (!qdx::bench::WaitSearchEnd(handle, std::chrono::seconds(30))) {
            Fail("the quiet search did not end");
        }
        ReportIdle("quiet search", from, Usage::Others(),
                   "no camera answers; the search polls every 2 ms until its 5-6 s end");
    }

    {
        DeviceInfo record{};
        qdx::wire::PutSlotText(record.NetIpAddr, "198.18.1.1");
        qdx::wire::PutSlotText(record.strSerialNo, "NO-SUCH-CAMERA");
        // The record is filled before this snapshot; the modify call itself falls inside the
        // measured time.
        const Usage from = Usage::Others();
        QdxDeviceCamSearchModify(handle, &record, nullptr);
        if (out.WaitFor(std::chrono::seconds(15), [&] {
                return std::find(out.events.begin(), out.events.end(), EVT_MODIFY_FAILED) !=
                       out.events.end();
            })) {
            ReportIdle("silent modify", from, Usage::Others(),
                       "multicast modify nobody answers: three attempts of 1 s, then 482");
        } else {
            // Unlike the other two measurements, a missing outcome does not end the program: the
            // figure is left out and the upgrade is still measured.
            std::printf("idle cost, silent modify: no outcome (482) within 15 s; not measured\n");
        }
    }

    {
        const std::string package = WritePackage(dir);
        UpgradeTarget target{};
        // Camera 0 is 198.18.1.1. The target, the pointer array and the list built on it stay
        // alive until the end of this block, past the last wait and the clean-up call.
        const std::string ip = qdx::bench::HarnessFleet::CameraIp(0);
        std::snprintf(target.ipAddress, sizeof target.ipAddress, "%s", ip.c_str());
        UpgradeTarget* items[] = {&target};
        const UpgradeTargetList list{items, 1};
        QdxDeviceCamSearchUpgrade(handle, package.c_str(), &list, &Outcomes::Report, &out);
        // The package is all handed over at 100 %; from then on only the
        // receiver waits.
        if (!out.WaitFor(std::chrono::seconds(15), [&] { return out.Reported(100, 0); })) {
            // 100 with code 0 has to arrive before the measurement can begin; without it the wait
            // below would include the sending.
            Fail("the package was not sent");
        }
        // The 60 s of silence may have begun slightly before this moment, so the wall time
        // reported is the measured one, not a fixed 60 s. The 90 s limit leaves room for a late
        // report.
        const Usage from = Usage::Others();
        if (!out.WaitFor(std::chrono::seconds(90),
                         [&] { return out.Reported(UPG_FAILED, UPG_ERR_TIMEOUT); })) {
            Fail("no silence report within 90 s");
        }
        ReportIdle("upgrade receiver waiting", from, Usage::Others(),
                   "the camera took the package and says nothing: 60 s to the -9 report");
        QdxDeviceCamSearchCleanGradeRes(handle);
    }
    // Comes before main returns and destroys the Outcomes object that the registered callback
    // points to.
    QdxDeviceCamSearchCleanup(handle);
    return 0;
}
