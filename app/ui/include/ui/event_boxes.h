// The message boxes that the library's worker threads have the window show:
// a worker asks, the window's thread shows the box, and the worker waits until
// it has been closed, as the library expects of its callback.
//
// The library's Cleanup waits for callbacks in progress, so the window must let
// every waiting worker go before it calls Cleanup: Close refuses new boxes,
// closes the open ones and releases every worker, whether its box is shown or
// still on its way.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qdx::ui {

class EventMessageBoxes {
  public:
    EventMessageBoxes();
    // Closes, if that has not been done.
    ~EventMessageBoxes();
    EventMessageBoxes(const EventMessageBoxes&) = delete;
    EventMessageBoxes& operator=(const EventMessageBoxes&) = delete;

    // Any thread: shows text (UTF-8) in a box on the window's thread and
    // returns once it has been closed, or at once after Close. beforeShow, if
    // given, runs on the window's thread right before the box, and only while
    // the boxes are open (so whatever it touches is still there). Never throws.
    void ShowAndWait(std::string text, std::function<void()> beforeShow = {}) noexcept;
    // The same with detail as the box's second line (UTF-8; empty: none).
    void ShowAndWait(std::string text, std::string detail,
                     std::function<void()> beforeShow) noexcept;

    // Window's thread: from now on nothing is shown; every box that is up is
    // closed and every worker that waits is released.
    void Close();

    // Workers waiting now, with their box shown or not (for tests).
    std::size_t Waiting() const;

  private:
    struct Request;
    struct Shared;
    static void ShowOnWindowThread(const std::shared_ptr<Shared>& shared,
                                   const std::shared_ptr<Request>& request);

    // Shared with the boxes' calls on the window's thread, which may outlive
    // this object (a box still running when the window goes).
    std::shared_ptr<Shared> m_shared;
};

}  // namespace qdx::ui
