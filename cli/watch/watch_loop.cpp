#include "watch/watch_loop.h"

#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/journal.h"
#include "messages.h"

namespace qdx::cli::watch {
namespace {

// Pruning is a matter of days: once an hour is plenty.
constexpr std::int64_t kPruneEvery = 3600;

}  // namespace

std::int64_t SystemClock::Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool SystemClock::SleepUntil(std::int64_t when, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        if (Now() >= when) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

WatchLoop::WatchLoop(Inventory& inventory, Search search, WatchClock& clock, WatchOptions options,
                     std::FILE* out, std::FILE* err)
    : inventory_(inventory),
      search_(std::move(search)),
      clock_(clock),
      options_(options),
      out_(out),
      err_(err) {}

void WatchLoop::Say(const std::string& what) {
    // A watch runs for months: trouble that lasts is told when it begins and
    // when it ends, not at every search.
    if (what == said_) {
        return;
    }
    if (!what.empty()) {
        std::fprintf(err_, "qdxctl watch: %s\n", what.c_str());
    } else {
        std::fprintf(err_, "qdxctl watch: %s\n", Tr(Msg::kWatchSearchAgain));
    }
    std::fflush(err_);
    said_ = what;
}

bool WatchLoop::Step() {
    SearchOutcome found = search_();
    const std::int64_t now = clock_.Now();
    std::unique_lock<std::mutex> lock(mutex_);
    ++version_;
    stats_.repliesLost += found.lost;
    if (found.kind != SearchOutcome::Kind::kOk) {
        (found.kind == SearchOutcome::Kind::kPortHeld ? stats_.portHeld : stats_.failed) += 1;
        lock.unlock();
        Say(Tr(Msg::kWatchTriesAgain, {found.why}));
        return false;
    }
    ++stats_.ok;
    stats_.lastDuration = found.seconds;
    std::string error;
    const auto changes = inventory_.Record(found.round, now, options_.vanishAfter, &error);
    if (!changes) {
        ++stats_.inventoryWriteFailures;
        lock.unlock();
        Say(Tr(Msg::kWatchCannotWrite, {inventory_.Path(), error}));
        return false;
    }
    if (now - pruned_ >= kPruneEvery && inventory_.Prune(options_.keepDays, now, &error)) {
        pruned_ = now;
    }
    lock.unlock();
    Say("");
    for (const Change& c : *changes) {
        std::fprintf(out_, "%s\n", ChangeLine(c).c_str());
    }
    std::fflush(out_);
    return true;
}

int WatchLoop::Run(const std::atomic<bool>& stop) {
    said_.clear();
    if (options_.once) {
        return Step() ? 0 : 1;
    }
    std::int64_t next = clock_.Now();
    while (!stop.load()) {
        Step();
        // On the beat of --every from the start; a search that took longer
        // than the beat is followed by the next at once.
        next += options_.every;
        const std::int64_t now = clock_.Now();
        if (next < now) {
            next = now;
        }
        if (!clock_.SleepUntil(next, stop)) {
            break;
        }
    }
    return 0;
}

Published WatchLoop::Pages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pagesVersion_ != version_) {
        pages_ = {MetricsText(inventory_.State(), stats_), CamerasJson(inventory_.State())};
        pagesVersion_ = version_;
    }
    return pages_;
}

std::string CamerasJson(const WatchState& state) {
    nlohmann::ordered_json cams = nlohmann::ordered_json::array();
    for (const auto& [serial, c] : state.cameras) {
        cams.push_back({{"serial", serial},
                        {"up", !c.gone},
                        {"ip", c.last.ip},
                        {"mac", c.last.mac},
                        {"name", c.last.name},
                        {"hardware", c.last.hardware},
                        {"software", c.last.software},
                        {"card", c.last.card},
                        {"first_seen", core::IsoTime(static_cast<std::time_t>(c.firstSeen))},
                        {"last_seen", core::IsoTime(static_cast<std::time_t>(c.lastSeen))}});
    }
    nlohmann::ordered_json conflicts = nlohmann::ordered_json::array();
    for (const auto& [id, c] : state.conflicts) {
        conflicts.push_back({{"conflict", c.kind},
                             {"key", c.key},
                             {"members", c.members},
                             {"begun", core::IsoTime(static_cast<std::time_t>(c.begun))}});
    }
    nlohmann::ordered_json j{{"cameras", cams}, {"conflicts", conflicts}};
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qdx::cli::watch
