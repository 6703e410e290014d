// One epoll thread with timers and a queue of posted tasks. Cameras live on a
// loop and everything that touches their sockets runs on its thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace qdx::sim {

using Clock = std::chrono::steady_clock;

using Fd = base::UniqueFd;

class EventLoop {
  public:
    using Handler = std::function<void(std::uint32_t events)>;

    // A descriptor registered with the loop; Unwatch before closing it.
    struct Watch {
        int fd = -1;
        Handler handler;
        bool dead = false;
    };

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    void Start();
    // Ends the thread; what is still posted or timed is dropped. Idempotent.
    void Stop();

    // From any thread: runs task on the loop's thread, soon.
    void Post(std::function<void()> task);

    // Loop thread (or before Start): watch fd for events (EPOLLIN ...).
    Watch* Add(int fd, std::uint32_t events, Handler handler);
    void Modify(Watch* watch, std::uint32_t events);
    // The watch is freed after the current batch of events, so a handler that
    // removes another descriptor's watch never leaves a dangling pointer.
    void Remove(Watch* watch);

    // Loop thread: runs task at the given time (at once if it is past).
    void At(Clock::time_point when, std::function<void()> task);
    void After(std::chrono::milliseconds delay, std::function<void()> task) {
        At(Clock::now() + delay, std::move(task));
    }

    bool OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void Run();
    void RunPosted();
    void RunDueTimers();

    Fd epoll_;
    Fd wake_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex postMu_;
    std::vector<std::function<void()>> posted_;
    std::multimap<Clock::time_point, std::function<void()>> timers_;
    std::vector<std::unique_ptr<Watch>> watches_;
    std::vector<std::unique_ptr<Watch>> graveyard_;
};

}  // namespace qdx::sim
