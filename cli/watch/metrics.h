// What the watch tells Prometheus: the inventory and the searches in the
// Prometheus text exposition format (version 0.0.4).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "watch/changes.h"

namespace qdx::cli::watch {

// How the searches went since the watch started.
struct SearchStats {
    std::uint64_t ok = 0;
    std::uint64_t portHeld = 0;     // another program held the port the replies come to
    std::uint64_t failed = 0;       // the library did not start or refused the search
    std::uint64_t repliesLost = 0;  // dropped by the kernel, over every search
    double lastDuration = 0;        // seconds, of the last search that ran
    std::uint64_t inventoryWriteFailures = 0;
};

// A label value as the format wants it: backslash, double quote and line
// feed escaped, every other byte kept, invalid UTF-8 as U+FFFD. Camera texts
// are outside input; nothing a camera sends can end a label or a line.
std::string LabelValue(std::string_view utf8);

// The whole /metrics page.
std::string MetricsText(const WatchState& state, const SearchStats& stats);

}  // namespace qdx::cli::watch
