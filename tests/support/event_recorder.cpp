#include "event_recorder.h"

#include <utility>

namespace qdx::test {

std::size_t EventDataSize(std::int32_t code) {
    if (code == MSG_MC_SEARCH_REPLY) {
        return sizeof(DeviceInfo);
    }
    if (code == MSG_BC_SEARCH_REPLY) {
        return sizeof(DeviceInfoBrief);
    }
    return 16;
}

void QDX_CALL EventRecorder::Callback(std::int32_t code, void* data, void* user) {
    auto* self = static_cast<EventRecorder*>(user);
    if (self->hook) {
        self->hook(code);
    }
    RecordedEvent e;
    e.code = code;
    e.hasData = data != nullptr;
    if (data != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        e.data.assign(p, p + EventDataSize(code));
    }
    e.at = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(self->mu_);
        self->late_ += self->closed_ ? 1 : 0;
        self->events_.push_back(std::move(e));
        self->cv_.notify_all();
    }
    if (self->recorded) {
        self->recorded();
    }
}

std::vector<RecordedEvent> EventRecorder::Events() const {
    std::lock_guard lock(mu_);
    return events_;
}

std::vector<std::int32_t> EventRecorder::Codes() const {
    std::vector<std::int32_t> codes;
    for (const RecordedEvent& e : Events()) {
        codes.push_back(e.code);
    }
    return codes;
}

std::size_t EventRecorder::Count() const {
    std::lock_guard lock(mu_);
    return events_.size();
}

std::size_t EventRecorder::Count(std::int32_t code) const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const RecordedEvent& e : events_) {
        n += e.code == code ? 1 : 0;
    }
    return n;
}

std::vector<RecordedEvent> EventRecorder::Take() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
}

void EventRecorder::Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
}

bool EventRecorder::WaitCount(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return events_.size() >= n; });
}

void EventRecorder::Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
}

int EventRecorder::Late() const {
    std::lock_guard lock(mu_);
    return late_;
}

}  // namespace qdx::test
