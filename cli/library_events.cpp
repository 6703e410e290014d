#include "library_events.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace qdx::cli {

std::size_t EventDataSize(std::int32_t code) {
    switch (code) {
        case MSG_MC_SEARCH_REPLY:
            return sizeof(DeviceInfo);
        case MSG_BC_SEARCH_REPLY:
            return sizeof(DeviceInfoBrief);
        case MSG_UC_MODIFY_REPLY:
        case MSG_MC_MODIFY_REPLY:
        case MSG_REBOOT_REPLY:
        case MSG_RESET_REPLY:
        case EVT_REBOOT_FAILED:
        case EVT_RESET_FAILED:
            return 16;
        default:
            return 0;
    }
}

void QDX_CALL EventQueue::Callback(std::int32_t code, void* data, void* user) {
    // Runs on a library thread; nothing may escape into it.
    try {
        Event e;
        e.code = code;
        e.at = Clock::now();
        if (data != nullptr) {
            const auto* p = static_cast<const std::uint8_t*>(data);
            e.data.assign(p, p + EventDataSize(code));
        }
        static_cast<EventQueue*>(user)->Push(std::move(e));
    } catch (...) {
        // Out of memory on the library's thread, and nothing may escape into
        // it: the event is lost. The command's wait for it ends at its bound
        // and says that no outcome came, which is all that is known; this
        // line says why. fputs allocates nothing.
        std::fputs("qdxctl: an event of the library was lost (out of memory)\n", stderr);
    }
}

void EventQueue::Push(Event event) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(event));
        ++received_;
    }
    arrived_.notify_all();
}

std::optional<Event> EventQueue::WaitNext(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
        return std::nullopt;
    }
    Event e = std::move(queue_.front());
    queue_.pop_front();
    return e;
}

std::optional<Event> EventQueue::WaitForCode(std::initializer_list<std::int32_t> codes,
                                             Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    auto find = [&] {
        return std::find_if(queue_.begin(), queue_.end(), [&](const Event& e) {
            return std::find(codes.begin(), codes.end(), e.code) != codes.end();
        });
    };
    if (!arrived_.wait_until(lock, deadline, [&] { return find() != queue_.end(); })) {
        return std::nullopt;
    }
    auto it = find();
    Event e = std::move(*it);
    queue_.erase(it);
    return e;
}

std::vector<Event> EventQueue::TakeAll() {
    std::lock_guard lock(mutex_);
    std::vector<Event> out(std::make_move_iterator(queue_.begin()),
                           std::make_move_iterator(queue_.end()));
    queue_.clear();
    return out;
}

std::size_t EventQueue::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

Session::Session() {
    const std::int32_t rc = QdxDeviceCamSearchStartup(&EventQueue::Callback, &events_, &handle_);
    if (rc != QDX_OK) {
        handle_ = nullptr;
        std::fprintf(stderr, "qdxctl: the library could not start (code %d)\n", rc);
    }
}

Session::~Session() {
    if (handle_ != nullptr) {
        QdxDeviceCamSearchCleanup(handle_);
    }
}

void QDX_CALL UpgradeReportQueue::Callback(std::int32_t value, std::int32_t rowIndex, void* user,
                                           std::int32_t code) {
    auto* self = static_cast<UpgradeReportQueue*>(user);
    try {
        std::lock_guard lock(self->mutex_);
        self->queue_.push_back(core::UpgradeReport{value, rowIndex, code});
    } catch (...) {
        // Out of memory on the library's thread, where nothing may escape: the
        // report is lost, and the camera's attempt ends at its time-out.
        return;
    }
    self->arrived_.notify_one();
}

std::vector<core::UpgradeReport> UpgradeReportQueue::WaitAndTake(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    arrived_.wait_until(lock, until, [this] { return !queue_.empty(); });
    std::vector<core::UpgradeReport> out(queue_.begin(), queue_.end());
    queue_.clear();
    return out;
}

}  // namespace qdx::cli
