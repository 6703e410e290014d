// The main window's two timers, as plain rules: the search cycle that one click
// on "搜索" starts, and the clock text.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace qdx::model {

inline constexpr int TIMER_CLOCK = 10;
inline constexpr int TIMER_SEARCH = 11;
inline constexpr int kTimerPeriodMs = 1000;

// What one tick of TIMER_SEARCH asks the window to do.
struct SearchTickAction {
    bool startSearch = false;  // call QdxDeviceCamSearchMulticast now
    bool endCycle = false;     // stop the timer and enable "搜索" again
};

// One tick of the cycle: the search request goes out on the first tick; the
// sixth tick ends the cycle and puts the counter back to 0.
SearchTickAction OnSearchTick(std::uint32_t& searchTicks);

// The clock's text for a local time: "%Y-%m-%d  %H:%M:%S", two blanks between
// date and time.
std::string ClockText(std::time_t when);

}  // namespace qdx::model
