#include "event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace qdx::sim {

EventLoop::EventLoop()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!epoll_.Valid() || !wake_.Valid()) {
        throw std::runtime_error("cannot create an event loop: " + std::to_string(errno));
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, wake_.Get(), &ev);
}

EventLoop::~EventLoop() {
    Stop();
}

void EventLoop::Start() {
    thread_ = std::thread([this] { Run(); });
}

void EventLoop::Stop() {
    stop_.store(true);
    std::uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void EventLoop::Post(std::function<void()> task) {
    {
        std::lock_guard lock(postMu_);
        posted_.push_back(std::move(task));
    }
    std::uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
}

EventLoop::Watch* EventLoop::Add(int fd, std::uint32_t events, Handler handler) {
    auto watch = std::make_unique<Watch>();
    watch->fd = fd;
    watch->handler = std::move(handler);
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = watch.get();
    if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
        return nullptr;
    }
    watches_.push_back(std::move(watch));
    return watches_.back().get();
}

void EventLoop::Modify(Watch* watch, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = watch;
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, watch->fd, &ev);
}

void EventLoop::Remove(Watch* watch) {
    if (watch == nullptr) {
        return;
    }
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, watch->fd, nullptr);
    watch->dead = true;
    auto it = std::find_if(watches_.begin(), watches_.end(),
                           [watch](const auto& w) { return w.get() == watch; });
    if (it != watches_.end()) {
        graveyard_.push_back(std::move(*it));
        *it = std::move(watches_.back());
        watches_.pop_back();
    }
}

void EventLoop::At(Clock::time_point when, std::function<void()> task) {
    timers_.emplace(when, std::move(task));
}

void EventLoop::RunPosted() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(postMu_);
        tasks.swap(posted_);
    }
    for (auto& task : tasks) {
        task();
    }
}

void EventLoop::RunDueTimers() {
    const auto now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
        auto task = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        task();
    }
}

void EventLoop::Run() {
    constexpr int kBatch = 64;
    epoll_event events[kBatch];
    while (!stop_.load()) {
        int timeoutMs = -1;
        if (!timers_.empty()) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - Clock::now());
            timeoutMs = static_cast<int>(std::clamp<long long>(wait.count(), 0, 60000));
        }
        const int n = ::epoll_wait(epoll_.Get(), events, kBatch, timeoutMs);
        for (int k = 0; k < n; ++k) {
            auto* watch = static_cast<Watch*>(events[k].data.ptr);
            if (watch == nullptr) {
                std::uint64_t count = 0;
                (void)!::read(wake_.Get(), &count, sizeof count);
                continue;
            }
            if (!watch->dead) {
                watch->handler(events[k].events);
            }
        }
        RunPosted();
        RunDueTimers();
        graveyard_.clear();
    }
    // What is still queued belongs to a fleet that is going away.
    std::lock_guard lock(postMu_);
    posted_.clear();
    timers_.clear();
    graveyard_.clear();
}

}  // namespace qdx::sim
