// The one recorder of the library's event callback for every test: each call
// with a copy of what its data points to, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "qdxnet.h"
#include "samples.h"

namespace qdx::test {

struct RecordedEvent {
    std::int32_t code = 0;
    bool hasData = false;
    // The record of a search reply (450: DeviceInfo, 210: DeviceInfoBrief),
    // the 16 bytes any other event with data carries, else empty.
    Bytes data;
    std::chrono::steady_clock::time_point at;
};

// Bytes behind an event's data pointer, by its code.
std::size_t EventDataSize(std::int32_t code);

class EventRecorder {
  public:
    // The EventCallback; user is the recorder.
    static void QDX_CALL Callback(std::int32_t code, void* data, void* user);

    // Runs first in every call, on the library's thread (set before Startup).
    std::function<void(std::int32_t)> hook;
    // Runs last in every call, once it is recorded (set before Startup).
    std::function<void()> recorded;

    std::vector<RecordedEvent> Events() const;
    std::vector<std::int32_t> Codes() const;
    std::size_t Count() const;
    std::size_t Count(std::int32_t code) const;
    // The events so far, and none from then on.
    std::vector<RecordedEvent> Take();
    void Clear();
    // True once n events have come within the limit.
    bool WaitCount(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    // From now on every call counts as late (after the context's clean-up).
    void Close();
    int Late() const;

  private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
    bool closed_ = false;
    int late_ = 0;
};

}  // namespace qdx::test
