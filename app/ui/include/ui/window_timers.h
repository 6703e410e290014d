// The periodic timers of a window, by the window's own ids. Ticks arrive on the
// window's thread as timer events, which the window hands to IdOf.
#pragma once

#include <QObject>
#include <map>

namespace qdx::ui {

class WindowTimers {
  public:
    explicit WindowTimers(QObject* owner) : owner_(owner) {}
    ~WindowTimers();
    WindowTimers(const WindowTimers&) = delete;
    WindowTimers& operator=(const WindowTimers&) = delete;

    // Starts the timer, or starts it anew when it runs.
    void Start(int id, int periodMs);
    void Stop(int id);
    bool IsRunning(int id) const;
    // The window's id of a Qt timer event, or 0 when it is none of ours.
    int IdOf(int qtTimerId) const;

    // Test seam: every period is divided by divisor (1: real time). 0 keeps
    // the timers from ticking at all; the test then delivers the ticks itself.
    // Takes effect for timers started afterwards.
    static void SetPeriodDivisor(unsigned divisor);

  private:
    QObject* owner_;
    std::map<int, int> running_;  // window id -> Qt timer id (0: ticks by hand)
};

}  // namespace qdx::ui
