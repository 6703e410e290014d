// 100 reboots, 100 resets, 100 modifies and 100 time syncs from one context,
// interleaved, from the caller's thread. Reboot, reset and modify are
// single-flight: a request while its operation runs is dropped; time sync has
// no flag and every call runs. Counted from what the cameras received (what
// started) and from the events (each started command has exactly one outcome):
//   held:  every reply wait is held at its start until all 400 calls are made,
//          so exactly one of each command starts and 99 are dropped;
//   free:  the calls follow each other with random gaps and commands end
//          between them; what started and what was dropped add up to 100, no
//          two of a kind ever wait at the same time, and each has its outcome.
// The reboot and the reset go to the same camera, the modify to another.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "campaign_support.h"
#include "commands_internal.h"
#include "seams.h"
#include "wire/device_info.h"

namespace qdx::camp {
namespace {

constexpr std::size_t kCameras = 3;
constexpr int kCalls = 100;

struct Started {
    long reboots = 0, resets = 0, modifies = 0, syncs = 0;
};

class ConcurrentCommands {
  public:
    ConcurrentCommands() : fleet_(LoopbackCameras(kCameras)) {}

    // One round; adds what it saw to the tallies.
    void Round(bool held, std::mt19937& rng, std::map<std::string, long>& expected,
               std::map<std::string, long>& seen, long& lost, bool& ok) {
        // The waits keep their real length, held or not: a camera's reply that
        // a busy machine (a sanitizer build, a parallel ctest) delays by a few
        // milliseconds must not turn into a failure event.
        SetPace(1);
        fleet_.ClearReceived();
        Gate gate;
        std::array<std::atomic<int>, 3> active{};
        std::array<std::atomic<int>, 3> most{};
        seams::SetReplyWaitHook([&](seams::ReplyWait w, int, seams::WaitPoint p) {
            const auto k = static_cast<std::size_t>(w);
            if (p == seams::WaitPoint::kBegin) {
                const int now = ++active[k];
                for (int m = most[k].load(); now > m && !most[k].compare_exchange_weak(m, now);) {
                }
                if (held) {
                    gate.Wait();
                }
            } else {
                --active[k];
            }
        });

        EventLog log;
        Context c(&log);
        DeviceInfo record = fleet_.Record(1);
        for (int k = 0; k < kCalls; ++k) {
            QdxDeviceCamSearchReboot(c.handle(), "127.0.1.1");
            Pause(held, rng);
            QdxDeviceCamSearchReset(c.handle(), "127.0.1.1");
            Pause(held, rng);
            QdxDeviceCamSearchModify(c.handle(), &record, "127.0.1.2");
            Pause(held, rng);
            QdxDeviceCamSearchTimeSynch(c.handle());
            Pause(held, rng);
        }
        gate.Open();
        const bool ended = WaitUntil([&] { return c.state().use_count() <= 2; }, 20s);
        // The cameras' last replies and the time datagrams have arrived.
        fleet_.WaitFor([&] { return Count(2, PORT_MC_DEVICE, MSG_TIME_SYNC) >= kCalls; }, 30s);
        // The requests sent right before a reply ended the wait are counted too.
        const bool drained = Drained(fleet_, 0, PORT_DEVICE_CMD) &&
                             Drained(fleet_, 1, PORT_UC_MODIFY) &&
                             Drained(fleet_, 2, PORT_DEVICE_CMD);
        seams::SetReplyWaitHook(nullptr);
        c.End();
        ResetPace();

        Started s;
        s.reboots = Count(0, PORT_DEVICE_CMD, MSG_REBOOT) / 2;  // two datagrams each
        s.resets = Count(0, PORT_DEVICE_CMD, MSG_RESET) / 2;
        s.modifies = Count(1, PORT_UC_MODIFY, MSG_UC_MODIFY);  // answered at the first attempt
        s.syncs = Count(2, PORT_MC_DEVICE, MSG_TIME_SYNC);
        const long want = held ? 1 : -1;  // -1: whatever started
        const auto tally = [&](const std::string& name, long started, std::size_t outcomes,
                               std::size_t failures) {
            expected[name + " started"] += want > 0 ? want : started;
            expected[name + " dropped"] += kCalls - (want > 0 ? want : started);
            expected[name + " outcome"] += started;
            seen[name + " started"] += started;
            seen[name + " dropped"] += kCalls - started;
            seen[name + " outcome"] += static_cast<long>(outcomes);
            seen[name + " failed"] += static_cast<long>(failures);
            if ((want > 0 && started != want) || static_cast<long>(outcomes) != started ||
                failures != 0) {
                ok = false;
                lost += std::abs(started - static_cast<long>(outcomes));
            }
        };
        tally("reboot", s.reboots, log.Count(MSG_REBOOT_REPLY), log.Count(EVT_REBOOT_FAILED));
        tally("reset", s.resets, log.Count(MSG_RESET_REPLY), log.Count(EVT_RESET_FAILED));
        tally("modify", s.modifies, log.Count(MSG_UC_MODIFY_REPLY), log.Count(EVT_MODIFY_FAILED));
        // Time sync has no flag: all 100 run, each reports once.
        expected["time sync started"] += kCalls;
        seen["time sync started"] += s.syncs;
        expected["time sync outcome"] += kCalls;
        seen["time sync outcome"] += static_cast<long>(log.Count(EVT_TIME_SYNC_SENT));
        if (s.syncs != kCalls || log.Count(EVT_TIME_SYNC_SENT) != kCalls) {
            ok = false;
            lost += std::abs(kCalls - static_cast<long>(log.Count(EVT_TIME_SYNC_SENT)));
        }
        for (std::size_t k = 0; k < most.size(); ++k) {
            seen["two of a kind waiting at once"] += most[k].load() > 1 ? 1 : 0;
            ok = ok && most[k].load() <= 1;
        }
        ok = ok && ended && drained;
        if (!ended) {
            seen["did not end"] += 1;
        }
        if (!drained) {
            seen["cameras did not drain"] += 1;
        }
        ok = ok && log.Late() == 0;
    }

  private:
    // Holds every reply wait at its start until Open.
    class Gate {
      public:
        void Wait() {
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, 20s, [&] { return open_; });
        }
        void Open() {
            std::lock_guard lock(mu_);
            open_ = true;
            cv_.notify_all();
        }

      private:
        std::mutex mu_;
        std::condition_variable cv_;
        bool open_ = false;
    };

    static void Pause(bool held, std::mt19937& rng) {
        if (!held) {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
        }
    }

    long Count(std::size_t cam, std::uint16_t port, std::uint32_t code) const {
        long n = 0;
        for (const auto& r : fleet_.Received(cam)) {
            n +=
                r.localPort == port && r.bytes.size() >= 8 && wire::ReadCode(r.bytes.data()) == code
                    ? 1
                    : 0;
        }
        return n;
    }

    sim::Fleet fleet_;
};

TEST(Campaign, ConcurrentCommands) {
    const int rounds = std::max(1, TheSettings().iterations / 20);
    std::mt19937 rng(TheSettings().seed);
    ConcurrentCommands campaign;
    for (bool held : {true, false}) {
        std::map<std::string, long> expected;
        std::map<std::string, long> seen;
        long lost = 0;
        bool ok = true;
        for (int r = 0; r < rounds; ++r) {
            campaign.Round(held, rng, expected, seen, lost, ok);
        }
        EXPECT_TRUE(ok) << (held ? "held" : "free") << ": expected " << CountsText(expected)
                        << ", seen " << CountsText(seen);
        AddRow({held ? "100 x 4 commands at once, waits held" : "100 x 4 commands, random gaps",
                rounds, "reboot and reset of one camera, unicast modify of another, time sync",
                CountsText(expected), CountsText(seen), lost, ok});
    }
}

}  // namespace
}  // namespace qdx::camp
