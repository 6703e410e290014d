// The library as a command uses it: one context for the command's life, and
// the events its threads raise, queued for the command's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

#include "core/upgrade_report.h"
#include "qdxnet.h"

namespace qdx::cli {

struct Event {
    std::int32_t code = 0;
    std::vector<std::uint8_t> data;  // a copy of what the library handed over
    std::chrono::steady_clock::time_point at;
};

// How many bytes the library's data pointer holds with an event code (404 for
// a search reply, 128 for a broadcast reply, 16 for the command replies and
// failures, 0 where it is null).
std::size_t EventDataSize(std::int32_t code);

// Collects the events of one context. The library calls Callback on its own
// threads; the command's thread waits on the queue.
class EventQueue {
  public:
    using Clock = std::chrono::steady_clock;

    // The EventCallback to give Startup, with the queue as its user pointer.
    static void QDX_CALL Callback(std::int32_t code, void* data, void* user);

    // The oldest event not yet taken, waiting for one up to the deadline.
    std::optional<Event> WaitNext(Clock::time_point deadline);
    // The oldest event with one of these codes, waiting up to the deadline;
    // events with other codes stay queued.
    std::optional<Event> WaitForCode(std::initializer_list<std::int32_t> codes,
                                     Clock::time_point deadline);
    // Every event not yet taken, oldest first.
    std::vector<Event> TakeAll();
    // Events received since the start, taken or not.
    std::size_t Received() const;

  private:
    void Push(Event event);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Event> queue_;
    std::size_t received_ = 0;
};

// One library context for the life of a command: Startup at construction,
// Cleanup at destruction. The library raises no event once Cleanup has
// returned, so the queue safely goes after it.
class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False when Startup failed; it has said so on stderr.
    bool Ok() const { return handle_ != nullptr; }
    SearchContext* Handle() const { return handle_; }
    EventQueue& Events() { return events_; }

  private:
    EventQueue events_;  // declared first: it outlives the context
    SearchContext* handle_ = nullptr;
};

// Collects the reports of upgrade contexts. The library calls Callback on its
// own threads; the campaign's thread takes them.
class UpgradeReportQueue {
  public:
    using Clock = std::chrono::steady_clock;

    // The UpgradeCallback to give a request, with the queue as its user pointer.
    static void QDX_CALL Callback(std::int32_t value, std::int32_t rowIndex, void* user,
                                  std::int32_t code);

    // Every report not yet taken, oldest first, waiting for one up to until.
    std::vector<core::UpgradeReport> WaitAndTake(Clock::time_point until);

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<core::UpgradeReport> queue_;
};

}  // namespace qdx::cli
