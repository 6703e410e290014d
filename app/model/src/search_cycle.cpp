#include "model/search_cycle.h"

#include "base/system.h"

namespace qdx::model {
namespace {
// Two blanks between date and time.
constexpr const char* kClockFormat = "%Y-%m-%d  %H:%M:%S";
}  // namespace

SearchTickAction OnSearchTick(std::uint32_t& searchTicks) {
    SearchTickAction action;
    action.startSearch = (searchTicks == 0);
    ++searchTicks;
    if (searchTicks > 5) {
        searchTicks = 0;
        action.endCycle = true;
    }
    return action;
}

std::string ClockText(std::time_t when) {
    std::tm local{};
    base::LocalTime(when, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, kClockFormat, &local);
    return std::string(text, n);
}

}  // namespace qdx::model
