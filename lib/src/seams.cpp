// The test seams, all in one place. The plain values are atomics. The reply
// wait hook and the reply poll are copied out under their lock and run outside it, so a test may
// block in it; the debug sink runs under its lock, so that it is never called
// once SetDebugSink has replaced it.
#include "seams.h"

#include "base/system.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace qdx::seams {
namespace {
std::atomic<ClockFn> g_clock{nullptr};
// QDXNET_TIME_DIVISOR (documented in qdxnet.h) lets a test of a whole program
// run the library's waits fast; SetTimeDivisor sets it within a test process.
std::atomic<std::uint32_t> g_timeDivisor{base::TimeDivisorFromEnvironment()};
std::atomic<bool> g_failAllocation{false};
std::atomic<bool> g_failThreadStart{false};
// Cleanup's wait for a callback running on another thread, unless a test set it.
constexpr std::int64_t kCleanupEventWaitMillis = 3000;
std::atomic<std::int64_t> g_cleanupEventWaitMillis{0};

std::mutex g_sinkMutex;
DebugSink g_sink;

std::mutex g_hookMutex;
ReplyWaitHook g_replyWaitHook;

// Read on every reply wait's pass: the lock is taken only while one is set.
std::atomic<bool> g_haveReplyPoll{false};
ReplyPollFn g_replyPoll;  // under g_hookMutex
std::atomic<MicrosClockFn> g_monotonicClock{nullptr};

// Read on every wait: the lock is taken only while an observer is set.
std::atomic<bool> g_haveWaitObserver{false};
WaitObserver g_waitObserver;  // under g_hookMutex
}  // namespace

void SetClock(ClockFn fn) {
    g_clock.store(fn);
}
ClockFn Clock() {
    return g_clock.load();
}

void SetCleanupEventWait(std::chrono::milliseconds limit) {
    g_cleanupEventWaitMillis.store(limit.count());
}
std::chrono::milliseconds CleanupEventWait() {
    const std::int64_t ms = g_cleanupEventWaitMillis.load();
    return std::chrono::milliseconds(ms > 0 ? ms : kCleanupEventWaitMillis);
}

void SetTimeDivisor(std::uint32_t divisor) {
    g_timeDivisor.store(divisor ? divisor : 1);
}
std::uint32_t TimeDivisor() {
    return g_timeDivisor.load(std::memory_order_relaxed);
}

void SetFailAllocation(bool fail) {
    g_failAllocation.store(fail);
}
bool FailAllocation() {
    return g_failAllocation.load();
}

void SetFailThreadStart(bool fail) {
    g_failThreadStart.store(fail);
}
bool FailThreadStart() {
    return g_failThreadStart.load();
}

void SetDebugSink(DebugSink sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}
bool SendToDebugSink(const std::string& line) {
    std::lock_guard lock(g_sinkMutex);
    if (!g_sink) {
        return false;
    }
    g_sink(line);
    return true;
}

void SetWaitObserver(WaitObserver observer) {
    std::lock_guard lock(g_hookMutex);
    g_haveWaitObserver.store(static_cast<bool>(observer));
    g_waitObserver = std::move(observer);
}
void WaitRanOut(long micros) {
    if (!g_haveWaitObserver.load(std::memory_order_relaxed)) {
        return;
    }
    WaitObserver observer;
    {
        std::lock_guard lock(g_hookMutex);
        observer = g_waitObserver;
    }
    if (observer) {
        observer(micros);
    }
}

void SetReplyPoll(ReplyPollFn poll) {
    std::lock_guard lock(g_hookMutex);
    g_haveReplyPoll.store(static_cast<bool>(poll));
    g_replyPoll = std::move(poll);
}
ReplyPollFn ReplyPoll() {
    if (!g_haveReplyPoll.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    std::lock_guard lock(g_hookMutex);
    return g_replyPoll;
}

void SetMonotonicClock(MicrosClockFn fn) {
    g_monotonicClock.store(fn);
}
std::int64_t MonotonicMicros() {
    if (MicrosClockFn fn = g_monotonicClock.load()) {
        return fn();
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetReplyWaitHook(ReplyWaitHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_replyWaitHook = std::move(hook);
}
void AtReplyWait(ReplyWait wait, int attempt, WaitPoint point) {
    ReplyWaitHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_replyWaitHook;
    }
    if (hook) {
        hook(wait, attempt, point);
    }
}

}  // namespace qdx::seams
