// One multicast search while 1000 cameras answer with a jitter of up to
// 500 ms, each reply behind a datagram of garbage, and while a flood of
// garbage of our own reaches the search's port: random bytes of any size up to
// 1400, and near misses (the magic in the other order, a code one off, a
// genuine reply one byte too long). Every camera must be listed exactly once
// by the program's own rule (the result queue, then the rows), and nothing that
// is no camera may be listed. The flood is bounded in count and time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "campaign_support.h"
#include "core/device_rows.h"
#include "model/result_queue.h"
#include "net.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace qdx::camp {
namespace {

constexpr std::size_t kCameras = 1000;
constexpr int kJitterMs = 500;
// The search's 5 quiet seconds last 1.25 s: longer than the jitter.
constexpr std::uint32_t kPace = 4;
constexpr int kFloodDatagrams = 10000;
constexpr auto kFloodGap = std::chrono::microseconds(100);

// Sends the flood to the search's port until it has sent its count, or stop.
long Flood(std::uint32_t seed, const std::atomic<bool>& stop) {
    Socket s(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in to{};
    MakeAddress("127.0.0.1", PORT_MC_LOCAL, &to);
    std::mt19937 rng(seed);
    DeviceInfo stranger{};
    wire::PutSlotText(stranger.NetIpAddr, "127.0.9.9");
    wire::PutSlotText(stranger.strSerialNo, "NOT-A-CAMERA");
    long sent = 0;
    std::vector<std::uint8_t> d;
    for (int k = 0; k < kFloodDatagrams && !stop.load(); ++k) {
        switch (rng() % 8) {
            case 0: {  // a reply with the magic the wrong way round
                d.assign(wire::kMcSearchReplySize, 0);
                wire::EncodeHeader(d.data(), MSG_MC_SEARCH_REPLY);
                std::memcpy(d.data(), "dvmt", 4);
                std::memcpy(d.data() + 16, &stranger, sizeof stranger);
                break;
            }
            case 1: {  // a code one off
                d.assign(wire::kMcSearchReplySize, 0);
                wire::EncodeHeader(d.data(), MSG_MC_SEARCH_REPLY + 1);
                std::memcpy(d.data() + 16, &stranger, sizeof stranger);
                break;
            }
            case 2: {  // genuine but one byte too long
                d.assign(wire::kMcSearchReplySize + 1, 0xA5);
                wire::EncodeHeader(d.data(), MSG_MC_SEARCH_REPLY);
                std::memcpy(d.data() + 16, &stranger, sizeof stranger);
                break;
            }
            default:
                d.resize(1 + rng() % 1400);
                for (auto& b : d) {
                    b = static_cast<std::uint8_t>(rng());
                }
                break;
        }
        if (::sendto(s.Get(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to) >= 0) {
            ++sent;
        }
        std::this_thread::sleep_for(kFloodGap);
    }
    return sent;
}

TEST(Campaign, SearchFlood) {
    const int rounds = std::max(1, TheSettings().iterations / 100);
    sim::Faults faults;
    faults.jitterMs = kJitterMs;
    faults.garbage = 1;
    sim::FleetOptions options;
    options.seed = TheSettings().seed;
    sim::Fleet fleet(LoopbackCameras(kCameras), options);
    fleet.SetAllFaults(faults);
    std::set<std::string> serials;
    for (std::size_t i = 0; i < kCameras; ++i) {
        serials.insert(std::string(wire::SlotText(fleet.Record(i).strSerialNo)));
    }
    ASSERT_EQ(serials.size(), kCameras);

    long floodSent = 0;
    long repliesSent = 0;
    long reported = 0;
    long listedTotal = 0;
    long missing = 0;
    long strangers = 0;
    double slowest = 0;
    for (int r = 0; r < rounds; ++r) {
        SetPace(kPace);
        model::ResultQueue queue;
        EventLog log;
        Context c(&log);
        const std::uint64_t before = fleet.TotalRepliesSent();
        std::atomic<bool> stop{false};
        long flooded = 0;
        const auto began = SteadyClock::now();
        std::thread flooder(
            [&] { flooded = Flood(TheSettings().seed + static_cast<std::uint32_t>(r), stop); });
        QdxDeviceCamSearchMulticast(c.handle());
        const bool ended = WaitUntil([&] { return c.state()->multicastBusy.load() == 0; }, 60s);
        stop = true;
        flooder.join();
        slowest =
            std::max(slowest, std::chrono::duration<double>(SteadyClock::now() - began).count());
        c.End();
        ResetPace();
        EXPECT_TRUE(ended) << "the search did not end";
        EXPECT_EQ(log.Late(), 0);

        // Listed as the program lists them.
        core::DeviceRows rows;
        for (const Event& e : log.Events()) {
            if (e.code == MSG_MC_SEARCH_REPLY) {
                ++reported;
                model::HandOffSearchReply(queue, e.data.data(), [] {});
            }
        }
        model::DrainResults(queue, rows);
        std::set<std::string> listed;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string serial(wire::SlotText(rows[i].record->strSerialNo));
            EXPECT_TRUE(listed.insert(serial).second) << serial << " listed twice";
            if (serials.count(serial) == 0) {
                ++strangers;
            }
        }
        for (const auto& s : serials) {
            missing += listed.count(s) == 0 ? 1 : 0;
        }
        listedTotal += static_cast<long>(rows.size());
        floodSent += flooded;
        repliesSent += static_cast<long>(fleet.TotalRepliesSent() - before);
    }
    EXPECT_EQ(missing, 0) << "cameras not listed";
    EXPECT_EQ(strangers, 0) << "listed, but no camera";
    const bool ok =
        missing == 0 && strangers == 0 && listedTotal == rounds * static_cast<long>(kCameras);
    AddRow({"search: 1000 cameras, jitter 0-500 ms, garbage flood", rounds,
            "a garbage datagram before each reply; " + std::to_string(floodSent) +
                " flood datagrams (near misses among them)",
            "listed×" + std::to_string(rounds * static_cast<long>(kCameras)) + " strangers×0",
            "listed×" + std::to_string(listedTotal) + " strangers×" + std::to_string(strangers) +
                "; 450×" + std::to_string(reported) + " of " + std::to_string(repliesSent) +
                " replies sent; longest search " + std::to_string(slowest).substr(0, 4) + " s",
            missing, ok});
}

}  // namespace
}  // namespace qdx::camp
