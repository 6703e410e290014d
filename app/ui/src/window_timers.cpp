#include "ui/window_timers.h"

#include <atomic>

namespace qdx::ui {
namespace {
std::atomic<unsigned> g_periodDivisor{1};
}  // namespace

void WindowTimers::SetPeriodDivisor(unsigned divisor) {
    g_periodDivisor.store(divisor);
}

WindowTimers::~WindowTimers() {
    for (const auto& [id, qtId] : running_) {
        if (qtId != 0) {
            owner_->killTimer(qtId);
        }
    }
}

void WindowTimers::Start(int id, int periodMs) {
    Stop(id);
    const unsigned divisor = g_periodDivisor.load();
    int qtId = 0;
    if (divisor != 0) {
        const int period = periodMs / static_cast<int>(divisor);
        qtId = owner_->startTimer(period > 0 ? period : 1, Qt::CoarseTimer);
    }
    running_[id] = qtId;
}

void WindowTimers::Stop(int id) {
    const auto it = running_.find(id);
    if (it == running_.end()) {
        return;
    }
    if (it->second != 0) {
        owner_->killTimer(it->second);
    }
    running_.erase(it);
}

bool WindowTimers::IsRunning(int id) const {
    return running_.count(id) != 0;
}

int WindowTimers::IdOf(int qtTimerId) const {
    for (const auto& [id, qtId] : running_) {
        if (qtId != 0 && qtId == qtTimerId) {
            return id;
        }
    }
    return 0;
}

}  // namespace qdx::ui
