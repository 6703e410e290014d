// Test seams of the library: the clock, the time scale of every wait, the
// allocation of a context and of a thread, the diagnostic output and the reply
// waits of the commands. Tests reach them by linking the internal static
// library; the shared library does not export them. All of them are defined in
// seams.cpp; the library reads them through the second half of this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qdx::seams {

// Replaces the system clock read by CurrentTimeSeconds (null restores it).
using ClockFn = std::int32_t (*)();
void SetClock(ClockFn fn);

// Every wait of the library (2 ms readiness waits, the 60 s receive silence,
// the 3 ms resend pause) lasts its time divided by this (1 = real time).
void SetTimeDivisor(std::uint32_t divisor);
std::uint32_t TimeDivisor();

// Makes the next context allocations fail (Startup then returns -2).
void SetFailAllocation(bool fail);
bool FailAllocation();

// Makes StartDetached fail, as when the system can start no more threads.
void SetFailThreadStart(bool fail);
bool FailThreadStart();

// Receives every diagnostic line instead of (not in addition to) stderr.
using DebugSink = std::function<void(const std::string& line)>;
void SetDebugSink(DebugSink sink);

// Called on the worker's thread as each reply wait of the commands begins and
// once it has ended (for reboot and reset: before the failure event is
// decided), with the operation and the attempt (0 to 2 for a modify, 0
// otherwise). A test blocks in it to order threads exactly; null removes it.
enum class ReplyWait { kModify, kReboot, kReset };
enum class WaitPoint { kBegin, kEnd };
using ReplyWaitHook = std::function<void(ReplyWait wait, int attempt, WaitPoint point)>;
void SetReplyWaitHook(ReplyWaitHook hook);

// Called on the library's thread after each readiness wait that ran out (the
// 2 ms waits of the searches and the reply waits), with the time it counts for
// in the library's own units: before the divisor, so a test counts how long a
// silent wait lasts whatever the divisor. A search's wait counts the time it
// was asked to last; a reply wait's counts the whole 2 ms polls it lasted (see
// RunReplyWait), never more than the wait has left. Null removes it.
using WaitObserver = std::function<void(long micros)>;
void SetWaitObserver(WaitObserver observer);

// Replaces the readiness wait of the commands' reply waits (fd, the time asked
// after the divisor, in microseconds; 1 ready, 0 ran out, -1 failed), and the
// clock by which they measure how long each one lasted (microseconds, any
// origin). A test makes a poll that lasts longer than asked, as a system with
// a coarse timer does, and counts on the clock it advances. Null restores the
// system's own.
using ReplyPollFn = std::function<int(int fd, long micros)>;
void SetReplyPoll(ReplyPollFn poll);
using MicrosClockFn = std::int64_t (*)();
void SetMonotonicClock(MicrosClockFn fn);

// How long Cleanup waits for an event callback running on another thread
// (0 restores the 3 s). Not scaled by the time divisor: tests that speed the
// library up still have Cleanup wait for their callbacks.
void SetCleanupEventWait(std::chrono::milliseconds limit);

// ---- Read by the library ----

// The bound set by SetCleanupEventWait, else 3 s.
std::chrono::milliseconds CleanupEventWait();

// The clock set by SetClock, or null for the system clock.
ClockFn Clock();

// Hands line to the sink set by SetDebugSink; false when there is none.
bool SendToDebugSink(const std::string& line);

// Runs the observer set by SetWaitObserver, if any, outside the seams' lock.
void WaitRanOut(long micros);

// The reply wait's readiness wait: the one set by SetReplyPoll, else null.
ReplyPollFn ReplyPoll();
// Microseconds on the clock set by SetMonotonicClock, else the steady clock.
std::int64_t MonotonicMicros();

// Runs the hook set by SetReplyWaitHook, if any, outside the seams' lock.
void AtReplyWait(ReplyWait wait, int attempt, WaitPoint point);

}  // namespace qdx::seams
