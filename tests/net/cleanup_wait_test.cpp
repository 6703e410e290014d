// Cleanup and an event callback that waits for the very thread calling Cleanup
// (a Windows caller's callback that sends a message to its window while the
// window's thread cleans up): Cleanup gives up waiting after its bound and
// returns, no callback starts after it, and the running one ends unharmed once
// it is let go. Built for Linux and, run under Wine, for Windows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qdxnet.h"
#include "seams.h"

namespace {

using namespace std::chrono_literals;

struct Blocker {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool done = false;
    int calls = 0;
};

void QDX_CALL WaitForTheCleanupThread(int32_t code, void*, void* user) {
    auto* b = static_cast<Blocker*>(user);
    std::unique_lock lock(b->mutex);
    ++b->calls;
    if (code != EVT_TIME_SYNC_SENT && code != EVT_TIME_SYNC_FAILED) {
        return;
    }
    b->entered = true;
    b->changed.notify_all();
    // As a SendMessage to the window's thread: over only once that thread has
    // come back from Cleanup and let it go (a minute at most, so that a
    // Cleanup that waits for good fails the test instead of hanging it).
    b->changed.wait_for(lock, 60s, [b] { return b->released; });
    b->done = true;
    b->changed.notify_all();
}

class CleanupWait : public ::testing::Test {
  protected:
    // The 3 s bound becomes 100 ms.
    void SetUp() override { qdx::seams::SetCleanupEventWait(std::chrono::milliseconds(100)); }
    void TearDown() override { qdx::seams::SetCleanupEventWait(std::chrono::milliseconds(0)); }
};

TEST_F(CleanupWait, ReturnsWhileACallbackWaitsForItsThreadAndTheCallbackEndsLater) {
    Blocker b;
    SearchContext* handle = nullptr;
    ASSERT_EQ(QdxDeviceCamSearchStartup(WaitForTheCleanupThread, &b, &handle), 0);
    ASSERT_EQ(QdxDeviceCamSearchTimeSynch(handle), 0);
    {
        std::unique_lock lock(b.mutex);
        ASSERT_TRUE(b.changed.wait_for(lock, 30s, [&] { return b.entered; }))
            << "the time sync raised no event";
    }

    ASSERT_EQ(QdxDeviceCamSearchCleanup(handle), 0);
    {
        std::lock_guard lock(b.mutex);
        EXPECT_FALSE(b.done) << "Cleanup waited for the callback that waited for it";
        EXPECT_EQ(b.calls, 1);
    }
    // The handle is gone: nothing more is started for it.
    EXPECT_EQ(QdxDeviceCamSearchTimeSynch(handle), -3);

    // The window's thread is back and answers: the callback ends, and the
    // library, which kept the context for it, is not harmed by that.
    {
        std::lock_guard lock(b.mutex);
        b.released = true;
    }
    b.changed.notify_all();
    std::unique_lock lock(b.mutex);
    EXPECT_TRUE(b.changed.wait_for(lock, 30s, [&] { return b.done; }));
    EXPECT_EQ(b.calls, 1);
}

struct Busy {
    std::atomic<bool> entered{false};
    std::atomic<bool> cleaning{false};
    std::atomic<bool> done{false};
};

void QDX_CALL BusyUntilCleanupThenALittleLonger(int32_t, void*, void* user) {
    auto* st = static_cast<Busy*>(user);
    st->entered.store(true);
    while (!st->cleaning.load()) {
        std::this_thread::yield();
    }
    // Busy a little longer, while Cleanup waits.
    std::this_thread::sleep_for(20ms);
    st->done.store(true);
}

TEST_F(CleanupWait, ACallbackThatEndsByItselfIsStillWaitedFor) {
    qdx::seams::SetCleanupEventWait(std::chrono::milliseconds(0));  // the whole 3 s bound
    Busy s;
    SearchContext* handle = nullptr;
    ASSERT_EQ(QdxDeviceCamSearchStartup(BusyUntilCleanupThenALittleLonger, &s, &handle), 0);
    ASSERT_EQ(QdxDeviceCamSearchTimeSynch(handle), 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!s.entered.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(s.entered.load());
    s.cleaning.store(true);
    ASSERT_EQ(QdxDeviceCamSearchCleanup(handle), 0);
    EXPECT_TRUE(s.done.load()) << "Cleanup returned while the callback still ran";
}

}  // namespace
