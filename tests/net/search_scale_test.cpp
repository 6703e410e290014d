// One multicast search of 1000 simulated cameras: every camera is heard, and
// the time the search takes is printed (measured, not asserted).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "context.h"
#include "event_recorder.h"
#include "qdxnet.h"
#include "sim/fleet.h"
#include "wire/device_info.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Outcome {
    std::size_t cameras;
    std::size_t replies;
    std::uint64_t sent;
    double lastHeard;
    double ended;
};

// One search against the fleet, from the request to the search's own end.
Outcome Search(const qdx::sim::Fleet& fleet) {
    qdx::test::EventRecorder heard;
    SearchContext* handle = nullptr;
    EXPECT_EQ(QdxDeviceCamSearchStartup(&qdx::test::EventRecorder::Callback, &heard, &handle), 0);
    const qdx::ContextPtr ctx = qdx::LookupContext(handle);
    const std::uint64_t sentBefore = fleet.TotalRepliesSent();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(QdxDeviceCamSearchMulticast(handle), 0);
    // It ends by itself after 5 to 6 quiet seconds; bounded here.
    while (ctx->multicastBusy.load() != 0 && Clock::now() - start < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const Clock::time_point end = Clock::now();
    EXPECT_EQ(ctx->multicastBusy.load(), 0) << "the search did not end";
    EXPECT_EQ(QdxDeviceCamSearchCleanup(handle), 0);
    // The cameras heard, and when the last one was first heard.
    std::set<std::string> serials;
    std::size_t replies = 0;
    Clock::time_point last;
    for (const qdx::test::RecordedEvent& e : heard.Events()) {
        if (e.code != MSG_MC_SEARCH_REPLY) {
            continue;
        }
        ++replies;
        const auto* info = reinterpret_cast<const DeviceInfo*>(e.data.data());
        if (serials.emplace(qdx::wire::SlotText(info->strSerialNo)).second) {
            last = e.at;
        }
    }
    return {serials.size(), replies, fleet.TotalRepliesSent() - sentBefore, Seconds(last - start),
            Seconds(end - start)};
}

void Print(const char* what, const Outcome& o) {
    std::printf(
        "1000-camera search, %s: %zu cameras heard, the last %.3f s after the request; %zu of "
        "%llu replies reported; the search ended after %.3f s\n",
        what, o.cameras, o.lastHeard, o.replies, static_cast<unsigned long long>(o.sent), o.ended);
}

TEST(SearchScale, OneSearchHearsAThousandCameras) {
    constexpr std::size_t kCameras = 1000;
    auto setups = qdx::sim::MakeCameraSetups(kCameras);
    qdx::sim::Fleet fleet(setups);

    // Every camera answers each of the ten requests at once: 10000 replies in
    // a burst that overflows the 64 KiB receive buffer, so some are lost.
    // Measured only: how many survive depends on the machine's load.
    Print("all answering at once", Search(fleet));

    // Cameras answering within half a second, as on a real network: every one
    // is heard.
    qdx::sim::Faults spread;
    spread.jitterMs = 500;
    fleet.SetAllFaults(spread);
    const Outcome o = Search(fleet);
    Print("answers spread over 0.5 s", o);
    EXPECT_EQ(o.cameras, kCameras);
}

}  // namespace
