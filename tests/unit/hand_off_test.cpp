// The hand-off of the sender's thread id to the thread that starts an upgrade
// job: however the two threads meet, the taker wakes. One giver thread and one
// taker go through many rounds, each with a hand-off of its own, the giver a
// little earlier or later each time, so that the give falls before the take,
// while the taker goes to sleep, and after. A taker that never wakes is
// reported by a watchdog, which ends the test instead of letting it hang.
// (std::atomic::wait of the mingw-w64 runtime, the hand-off before, lost a
// wake-up within these 100000 rounds in 8 of 10 runs under Wine.)
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "upgrade_job.h"

namespace {

// Some work of a length that varies with the round.
void Spin(int n) {
    std::atomic<int> sink{0};
    for (int k = 0; k < n; ++k) {
        sink.fetch_add(1, std::memory_order_relaxed);
    }
}

TEST(ThreadIdHandOff, TheTakerAlwaysWakes) {
    constexpr int kRounds = 100000;
    // A hand-off is made anew for each round; the slot is used again 1024
    // rounds later, when the giver is long done with it.
    static std::array<std::optional<qdx::ThreadIdHandOff>, 1024> slots;
    std::atomic<int> open{-1};  // the round the giver may give in
    std::atomic<int> taken{0};
    std::atomic<bool> done{false};

    std::thread watchdog([&] {
        int seen = -1;
        auto lastProgress = std::chrono::steady_clock::now();
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int now = taken.load();
            if (now != seen) {
                seen = now;
                lastProgress = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(20)) {
                std::fprintf(stderr, "round %d: Take never returned after Give\n", now);
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    });
    std::thread giver([&] {
        for (int i = 0; i < kRounds; ++i) {
            while (open.load(std::memory_order_acquire) < i) {
            }
            Spin(i % 64);
            slots[static_cast<std::size_t>(i) % slots.size()]->Give(i + 1);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        auto& slot = slots[static_cast<std::size_t>(i) % slots.size()];
        slot.emplace();
        open.store(i, std::memory_order_release);
        Spin((i * 7) % 48);
        EXPECT_EQ(slot->Take(), i + 1);
        taken.store(i + 1);
    }
    giver.join();
    done.store(true);
    watchdog.join();
}

}  // namespace
