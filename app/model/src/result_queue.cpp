#include "model/result_queue.h"

#include <cstring>
#include <new>
#include <string>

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

}  // namespace qdx::model
