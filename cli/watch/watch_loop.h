// The watch itself, without the network: every --every seconds a search into
// the inventory, its changes out as JSON lines, what went wrong said once. The
// search and the clock come from outside, so a test can run a week of
// searches in seconds (a clock that never waits) and --once is the same path.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "watch/changes.h"
#include "watch/inventory.h"
#include "watch/metrics.h"

namespace qdx::cli::watch {

struct SearchOutcome {
    enum class Kind { kOk, kPortHeld, kFailed };
    Kind kind = Kind::kOk;
    SearchRound round;       // kOk
    std::string why;         // otherwise: what to tell the user
    std::uint64_t lost = 0;  // replies the kernel dropped during the search
    double seconds = 0;
};

class WatchClock {
  public:
    virtual ~WatchClock() = default;
    // Seconds since 1970.
    virtual std::int64_t Now() = 0;
    // Waits until the time, or until stop is set; false when stopped.
    virtual bool SleepUntil(std::int64_t when, const std::atomic<bool>& stop) = 0;
};

// The system's clock, waking now and then to look at stop.
class SystemClock final : public WatchClock {
  public:
    std::int64_t Now() override;
    bool SleepUntil(std::int64_t when, const std::atomic<bool>& stop) override;
};

// Simulated time: a clock that never waits. Each sleep moves it on to the
// time asked for and calls onSleep, which may set stop (a week of searches
// runs in seconds).
class SteppedClock final : public WatchClock {
  public:
    SteppedClock(std::int64_t start, std::function<void()> onSleep)
        : now_(start), onSleep_(std::move(onSleep)) {}
    std::int64_t Now() override { return now_; }
    bool SleepUntil(std::int64_t when, const std::atomic<bool>& stop) override {
        now_ = when;
        onSleep_();
        return !stop.load();
    }

  private:
    std::int64_t now_;
    std::function<void()> onSleep_;
};

struct WatchOptions {
    int every = 60;
    int vanishAfter = 3;
    int keepDays = 30;
    bool once = false;
};

// What the HTTP pages are made of, renewed after each search.
struct Published {
    std::string metrics;
    std::string cameras;  // /cameras.json
};

class WatchLoop {
  public:
    using Search = std::function<SearchOutcome()>;
    WatchLoop(Inventory& inventory, Search search, WatchClock& clock, WatchOptions options,
              std::FILE* out, std::FILE* err);

    // Searches until stop is set (once with options.once). The exit code:
    // with --once 0 when the search ran and was written, else 1; 0 otherwise.
    int Run(const std::atomic<bool>& stop);

    // One search, its changes written and printed. True when it went in.
    bool Step();

    // The pages as of the last search, for the HTTP server's threads: made
    // when asked for (once per search at most), not at every search, since
    // nobody may be asking.
    Published Pages() const;
    const SearchStats& Stats() const { return stats_; }

  private:
    void Say(const std::string& what);

    Inventory& inventory_;
    Search search_;
    WatchClock& clock_;
    WatchOptions options_;
    std::FILE* out_;
    std::FILE* err_;
    SearchStats stats_;
    std::string said_;  // the last trouble told, said again only once it changed
    std::int64_t pruned_ = 0;
    // Guards the inventory's state and the stats against the page makers.
    mutable std::mutex mutex_;
    std::uint64_t version_ = 0;  // searches taken in (or failed)
    mutable std::uint64_t pagesVersion_ = ~std::uint64_t{0};
    mutable Published pages_;
};

// The inventory as /cameras.json gives it.
std::string CamerasJson(const WatchState& state);

}  // namespace qdx::cli::watch
