#include "model/result_queue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/ip_text.h"
#include "wire/device_info.h"

namespace qdx::model {

std::unique_ptr<DeviceInfo> ResultQueue::TakeHead() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (items_.empty()) {
        return nullptr;
    }
    std::unique_ptr<DeviceInfo> head = std::move(items_.front());
    items_.pop_front();
    count_.store(items_.size(), std::memory_order_release);
    return head;
}

std::size_t ResultQueue::TakeSlice(std::size_t max, std::vector<std::unique_ptr<DeviceInfo>>& out) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    const std::size_t n = std::min(max, items_.size());
    for (std::size_t k = 0; k < n; ++k) {
        out.push_back(std::move(items_.front()));
        items_.pop_front();
    }
    count_.store(items_.size(), std::memory_order_release);
    return items_.size();
}

void ResultQueue::Clear() {
    std::deque<std::unique_ptr<DeviceInfo>> gone;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        gone.swap(items_);
        count_.store(0, std::memory_order_release);
    }
}

std::unique_ptr<DeviceInfo> CopyDeviceInfo(const void* data) noexcept {
    if (data == nullptr) {
        return nullptr;
    }
    try {
        auto copy = std::make_unique_for_overwrite<DeviceInfo>();
        std::memcpy(copy.get(), data, sizeof(DeviceInfo));
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool HasListableAddress(const DeviceInfo& record) {
    return core::IsListedCameraAddress(wire::SlotText(record.NetIpAddr));
}

bool AcceptSearchReply(const core::DeviceRows& rows, const DeviceInfo& record) {
    if (rows.IsKnownSerial(wire::SlotText(record.strSerialNo))) {
        return false;
    }
    return HasListableAddress(record);
}

IntakeSlice TakeIntakeSlice(ResultQueue& queue, core::DeviceRows& rows, std::size_t max,
                            const std::function<void(const DeviceInfo&)>& seen) {
    std::vector<std::unique_ptr<DeviceInfo>> taken;
    taken.reserve(std::min(max, queue.Count()));
    IntakeSlice slice;
    slice.remaining = queue.TakeSlice(max, taken);
    slice.taken = taken.size();
    // The serial numbers accepted in this slice: not rows yet, but taken.
    std::unordered_set<std::string_view> fresh;
    for (std::unique_ptr<DeviceInfo>& record : taken) {
        if (!record) {
            continue;
        }
        if (seen) {
            seen(static_cast<const DeviceInfo&>(*record));
        }
        if (!HasListableAddress(*record)) {
            continue;
        }
        rows.NoteHeard(*record);
        const std::string_view serial = wire::SlotText(record->strSerialNo);
        if (!rows.IsKnownSerial(serial) && fresh.insert(serial).second) {
            slice.accepted.push_back(std::move(record));
        }
    }
    return slice;
}

}  // namespace qdx::model
