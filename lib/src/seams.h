// Test seams of the library: the clock, the time scale of every wait, the
// allocation of a context, and the diagnostic output. Tests reach them by
// linking the internal static library; the shared library does not export them.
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

// How long Cleanup waits for an event callback running on another thread
// (0 restores the 3 s). Not scaled by the time divisor: tests that speed the
// library up still have Cleanup wait for their callbacks.
void SetCleanupEventWait(std::chrono::milliseconds limit);
std::chrono::milliseconds CleanupEventWait();

}  // namespace qdx::seams
