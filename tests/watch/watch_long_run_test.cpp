// The watch over a long run, by its own clock: a simulated week of searches
// every 10 s, with cameras changing, going and coming back all the while. Its
// memory and its inventory must stay flat once --keep-days holds the history
// at its length.
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "watch/inventory.h"
#include "watch/watch_loop.h"

namespace {

namespace fs = std::filesystem;
using qdx::cli::watch::Inventory;
using qdx::cli::watch::SearchOutcome;
using qdx::cli::watch::SteppedClock;
using qdx::cli::watch::WatchClock;
using qdx::cli::watch::WatchLoop;
using qdx::cli::watch::WatchOptions;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer a search costs ten times as much: the week at the watch's
// own default beat, a sixth of the searches, still far more than a day holds.
constexpr int kEvery = 60;
#else
constexpr int kEvery = 10;
#endif
constexpr int kRoundsPerDay = 86400 / kEvery;

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

std::uintmax_t InventoryBytes(const std::string& path) {
    std::error_code ec;
    std::uintmax_t n = fs::file_size(path, ec);
    const std::uintmax_t wal = fs::file_size(path + "-wal", ec);
    return n + (ec ? 0 : wal);
}

// A fleet whose cameras change all the time: each search one of them has new
// firmware, and one in a hundred is away for a few searches.
class ChurningFleet {
  public:
    explicit ChurningFleet(int cameras) {
        for (int i = 0; i < cameras; ++i) {
            const std::string serial = "SN" + std::to_string(100000 + i);
            const std::string ip =
                "198.18." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
            all_.cameras.push_back({serial, ip, "02:58:3A:00:00:01", "camera", "HW1", "V1", "lo"});
            all_.answers.push_back({ip, serial, "02:58:3A:00:00:01"});
        }
    }
    SearchOutcome Search() {
        SearchOutcome out;
        const std::size_t n = all_.cameras.size();
        all_.cameras[round_ % n].software = "V" + std::to_string(round_ % 7);
        const std::size_t away = (round_ / 5) % n;
        const bool someoneAway = round_ % 100 < 5;
        for (std::size_t i = 0; i < n; ++i) {
            if (!(someoneAway && i == away)) {
                out.round.cameras.push_back(all_.cameras[i]);
            }
        }
        out.round.answers = all_.answers;
        out.seconds = 6.1;
        ++round_;
        return out;
    }

  private:
    qdx::cli::watch::SearchRound all_;
    std::size_t round_ = 0;
};

TEST(WatchLongRun, AWeekOfSearchesKeepsMemoryAndInventoryFlat) {
    // In memory where there is a place for it: this is about sizes, not about
    // the disk's syncs, of which a week has 60 000.
    char dir[] = "/dev/shm/qdx-watch-week-XXXXXX";
    if (!fs::is_directory("/dev/shm")) {
        std::strcpy(dir, "/tmp/qdx-watch-week-XXXXXX");
    }
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/watch.sqlite";
    std::string error;
    std::unique_ptr<Inventory> inv = Inventory::Open(path, &error);
    ASSERT_NE(inv, nullptr) << error;

    // Fewer cameras than a site of 10 000 (the benchmark runs those): what
    // grows, grows with the searches and the changes, which are all here.
    ChurningFleet fleet(200);
    std::atomic<bool> stop{false};
    long searches = 0;
    long rssDay2 = 0;
    std::uintmax_t bytesDay2 = 0;
    const WatchLoop* watching = nullptr;
    SteppedClock clock(1798531200, [&] {
        ++searches;
        if (searches % 6 == 0) {
            watching->Pages();  // scraped once a minute
        }
        if (searches == 2 * kRoundsPerDay) {
            rssDay2 = ResidentKiB();
            bytesDay2 = InventoryBytes(path);
        }
        if (searches == 7 * kRoundsPerDay) {
            stop.store(true);
        }
    });
    WatchOptions options;
    options.every = kEvery;
    options.vanishAfter = 3;
    options.keepDays = 1;
    std::FILE* sink = std::fopen("/dev/null", "w");
    WatchLoop loop(
        *inv, [&] { return fleet.Search(); }, clock, options, sink, sink);
    watching = &loop;
    EXPECT_EQ(loop.Run(stop), 0);

    const long rssWeek = ResidentKiB();
    const std::uintmax_t bytesWeek = InventoryBytes(path);
    std::fclose(sink);
    std::printf("resident: day 2 %ld KiB, day 7 %ld KiB; inventory: day 2 %ju B, day 7 %ju B\n",
                rssDay2, rssWeek, bytesDay2, bytesWeek);
    EXPECT_EQ(loop.Stats().ok, static_cast<std::uint64_t>(7 * kRoundsPerDay));
    // A day of history stays a day long: what five more days add is reused pages.
    EXPECT_LE(bytesWeek, bytesDay2 + bytesDay2 / 4);
    EXPECT_LE(rssWeek, rssDay2 + 4096) << "KiB";

    std::string why;
    const auto events = qdx::cli::watch::ReadEvents(path, 0, 1000000, &why);
    ASSERT_FALSE(events.empty());
    EXPECT_GE(events.front().at, clock.Now() - 86400 - 3600) << "older history is pruned";
    fs::remove_all(dir);
}

}  // namespace
