// Search replies on their way from the library's threads to the window's.
//
// A library thread copies each reply and appends the copy; the one that finds
// the queue empty announces it (a burst of replies wakes the window once, not
// once per reply). The window's thread takes the copies off a slice at a time
// and lists the ones the filter lets through; while entries are left after a
// slice, the window asks for the next slice itself, after whatever else waits
// for it (input, paints, timers). A record belongs to the queue until the
// window takes it; then to a row, or it is freed at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/device_rows.h"
#include "qdxnet.h"

namespace qdx::model {

class ResultQueue {
  public:
    // Appends at the tail; when the queue was empty, calls announce while the
    // lock is still held, so that an announcement never overtakes its entry.
    // Every later entry is the taker's to find: it takes slices until the
    // queue is empty, and the next append after that announces again.
    // announce must not block and must not reach back into the queue.
    template <typename Announce>
    void Append(std::unique_ptr<DeviceInfo> record, Announce&& announce) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        const bool wasEmpty = items_.empty();
        items_.push_back(std::move(record));
        count_.store(items_.size(), std::memory_order_release);
        if (wasEmpty) {
            std::forward<Announce>(announce)();
        }
    }

    // Read without the lock: only the window takes entries off, so a count
    // above 0 on its thread means an entry is there.
    std::size_t Count() const { return count_.load(std::memory_order_acquire); }

    // The head entry (null when there is none), holding the lock for the
    // removal only.
    std::unique_ptr<DeviceInfo> TakeHead();

    // Up to max head entries, in arrival order, appended to out under one
    // lock. Gives the number still queued right after.
    std::size_t TakeSlice(std::size_t max, std::vector<std::unique_ptr<DeviceInfo>>& out);

    // Frees every entry still waiting.
    void Clear();

  private:
    mutable std::mutex m_queueMutex;
    std::deque<std::unique_ptr<DeviceInfo>> items_;
    std::atomic<std::size_t> count_{0};
};

// A 404-byte copy of the record at data; null when data is null or there is no
// memory for the copy (the reply is then dropped). Never throws.
std::unique_ptr<DeviceInfo> CopyDeviceInfo(const void* data) noexcept;

// The hand-off on the library's thread: copy, lock, append, announce, unlock.
// The library reuses its buffer for the next reply, so the copy is taken before
// this returns. Never throws: it runs inside the library's callback.
template <typename Announce>
void HandOffSearchReply(ResultQueue& queue, const void* data, Announce&& announce) noexcept {
    std::unique_ptr<DeviceInfo> copy = CopyDeviceInfo(data);
    if (!copy) {
        return;
    }
    try {
        queue.Append(std::move(copy), std::forward<Announce>(announce));
    } catch (...) {
        // No room to queue it: the reply is dropped, as a failed copy is.
    }
}

// Whether a search reply becomes a row, tested in this order: its serial
// number is not listed yet (the first reply's data stay), and its IP text is
// one IsListedCameraAddress lists.
bool AcceptSearchReply(const core::DeviceRows& rows, const DeviceInfo& record);

// A reply whose address text would be listed: what the marks count as heard.
bool HasListableAddress(const DeviceInfo& record);

// The most replies the window takes off the queue before it lets other work
// run: a few milliseconds of filtering and listing.
inline constexpr std::size_t kIntakeSlice = 4096;

// One slice taken off the queue: the records to list, in arrival order, and
// what was left behind.
struct IntakeSlice {
    std::vector<std::unique_ptr<DeviceInfo>> accepted;
    std::size_t taken = 0;      // replies taken, listed or not
    std::size_t remaining = 0;  // still queued right after the slice was taken
};

// Takes up to max entries off the queue; each record is shown to seen first,
// listed or not; every reply with a listable address is noted as heard in
// rows, so that a serial number answering from a second MAC marks its row.
// The records the filter accepts (against rows and against each other: the
// first of a serial number wins) are given back for the caller to append to
// rows together, in this order; the others are freed.
IntakeSlice TakeIntakeSlice(ResultQueue& queue, core::DeviceRows& rows, std::size_t max,
                            const std::function<void(const DeviceInfo&)>& seen = {});

// Takes every entry off the queue, a slice at a time without a pause, as
// TakeIntakeSlice does; each accepted record goes to add (which must append
// it to rows, e.g. through AddDeviceRow). Gives the number added.
template <typename Add>
std::size_t DrainResults(ResultQueue& queue, core::DeviceRows& rows, Add&& add,
                         const std::function<void(const DeviceInfo&)>& seen) {
    std::size_t added = 0;
    while (queue.Count() > 0) {
        IntakeSlice slice = TakeIntakeSlice(queue, rows, kIntakeSlice, seen);
        for (std::unique_ptr<DeviceInfo>& record : slice.accepted) {
            add(std::move(record));
            ++added;
        }
    }
    return added;
}

template <typename Add>
std::size_t DrainResults(ResultQueue& queue, core::DeviceRows& rows, Add&& add) {
    return DrainResults(queue, rows, std::forward<Add>(add), {});
}

inline std::size_t DrainResults(ResultQueue& queue, core::DeviceRows& rows) {
    return DrainResults(
        queue, rows, [&rows](std::unique_ptr<DeviceInfo> r) { rows.AddDeviceRow(std::move(r)); });
}

}  // namespace qdx::model
