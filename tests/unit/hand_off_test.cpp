// The hand-off of the sender's thread id to the thread that starts an upgrade
// job: however the two threads are scheduled, the taker wakes. Many rounds with
// the giver early, late and at the same time; a taker that never wakes is
// reported by a watchdog (and ends the test) instead of hanging it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "upgrade_job.h"

namespace {

TEST(ThreadIdHandOff, TheTakerAlwaysWakes) {
    constexpr int kRounds = 4000;
    std::atomic<int> round{0};
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        int seen = -1;
        auto lastProgress = std::chrono::steady_clock::now();
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int now = round.load();
            if (now != seen) {
                seen = now;
                lastProgress = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(30)) {
                std::fprintf(stderr, "round %d: Take never returned after Give\n", now);
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        qdx::ThreadIdHandOff handOff;
        std::thread giver([&handOff, i] {
            // Before the taker waits, while it goes to sleep, or long after.
            if (i % 3 == 1) {
                std::this_thread::yield();
            } else if (i % 3 == 2) {
                std::this_thread::sleep_for(std::chrono::microseconds(50 + i % 200));
            }
            handOff.Give(i + 1);
        });
        if (i % 5 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        EXPECT_EQ(handOff.Take(), i + 1);
        giver.join();
        round.store(i + 1);
    }
    done.store(true);
    watchdog.join();
}

}  // namespace
