// Search replies on their way from the library's threads to the window's.
//
// A library thread copies each reply, appends the copy and announces it; the
// window's thread takes the copies off and lists the ones the filter lets
// through. A record belongs to the queue until the window takes it; then to a
// row, or it is freed at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "core/device_rows.h"
#include "qdxnet.h"

namespace qdx::model {

class ResultQueue {
  public:
    // Appends at the tail and calls announce while the lock is still held, so
    // that an announcement never overtakes its entry. announce must not block
    // and must not reach back into the queue.
    template <typename Announce>
    void Append(std::unique_ptr<DeviceInfo> record, Announce&& announce) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        items_.push_back(std::move(record));
        count_.store(items_.size(), std::memory_order_release);
        std::forward<Announce>(announce)();
    }

    // Read without the lock: only the window takes entries off, so a count
    // above 0 on its thread means an entry is there.
    std::size_t Count() const { return count_.load(std::memory_order_acquire); }

    // The head entry (null when there is none), holding the lock for the
    // removal only.
    std::unique_ptr<DeviceInfo> TakeHead();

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

// Takes every entry off the queue; each record is shown to seen first, listed
// or not; each accepted record then goes to add (which must append it to
// rows, e.g. through AddDeviceRow), each other one is freed. Every reply with
// a listable address is noted as heard first, so that a serial number
// answering from a second MAC marks its row. Gives the number added.
template <typename Add, typename Seen>
std::size_t DrainResults(ResultQueue& queue, core::DeviceRows& rows, Add&& add, Seen&& seen) {
    std::size_t added = 0;
    while (queue.Count() > 0) {
        std::unique_ptr<DeviceInfo> record = queue.TakeHead();
        if (record) {
            seen(static_cast<const DeviceInfo&>(*record));
        }
        if (record && HasListableAddress(*record)) {
            rows.NoteHeard(*record);
        }
        if (record && AcceptSearchReply(rows, *record)) {
            add(std::move(record));
            ++added;
        }
    }
    return added;
}

template <typename Add>
std::size_t DrainResults(ResultQueue& queue, core::DeviceRows& rows, Add&& add) {
    return DrainResults(queue, rows, std::forward<Add>(add), [](const DeviceInfo&) {});
}

inline std::size_t DrainResults(ResultQueue& queue, core::DeviceRows& rows) {
    return DrainResults(
        queue, rows, [&rows](std::unique_ptr<DeviceInfo> r) { rows.AddDeviceRow(std::move(r)); });
}

}  // namespace qdx::model
