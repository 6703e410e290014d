// The watch's loop with a search and a clock of the test's: what a search
// that cannot run does to the inventory (nothing), what it says (once), and
// what --once answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>

#include "messages.h"
#include "watch/inventory.h"
#include "watch/watch_loop.h"

namespace {

namespace fs = std::filesystem;
using qdx::cli::watch::Inventory;
using qdx::cli::watch::SearchOutcome;
using qdx::cli::watch::WatchClock;
using qdx::cli::watch::WatchLoop;
using qdx::cli::watch::WatchOptions;
using ::testing::HasSubstr;

class ManualClock final : public WatchClock {
  public:
    std::int64_t Now() override { return now_; }
    bool SleepUntil(std::int64_t when, const std::atomic<bool>& stop) override {
        now_ = when;
        return !stop.load();
    }
    std::int64_t now_ = 1798531200;
};

SearchOutcome Heard(int cameras) {
    SearchOutcome out;
    for (int i = 0; i < cameras; ++i) {
        const std::string serial = "SN" + std::to_string(i);
        const std::string ip = "198.18.0." + std::to_string(i + 1);
        out.round.cameras.push_back({serial, ip, "02:58:3A:00:00:01", "cam", "HW", "V1", "lo"});
        out.round.answers.push_back({ip, serial, "02:58:3A:00:00:01"});
    }
    return out;
}

SearchOutcome Held() {
    SearchOutcome out;
    out.kind = SearchOutcome::Kind::kPortHeld;
    out.why = "UDP port 60006 is held by Orvelle (pid 7)";
    return out;
}

// What a file holds (the loop's stdout and stderr go to files).
std::string Text(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        s.append(buf, n);
    }
    return s;
}

class WatchLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/qdx-watch-loop-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        std::string error;
        inventory_ = Inventory::Open(dir_ + "/watch.sqlite", &error);
        ASSERT_NE(inventory_, nullptr) << error;
        out_ = std::tmpfile();
        err_ = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(out_);
        std::fclose(err_);
        fs::remove_all(dir_);
    }
    WatchLoop Loop(std::deque<SearchOutcome>& searches, WatchOptions options) {
        return WatchLoop(
            *inventory_,
            [&searches] {
                SearchOutcome s = searches.front();
                searches.pop_front();
                return s;
            },
            clock_, options, out_, err_);
    }

    std::string dir_;
    std::unique_ptr<Inventory> inventory_;
    ManualClock clock_;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

TEST_F(WatchLoopTest, SearchesThatCannotRunMissNobodyAndAreToldOnce) {
    qdx::cli::SetRunLanguage(qdx::cli::Language::kEnglish);
    std::deque<SearchOutcome> searches{Heard(2), Held(), Held(), Held(), Held(), Heard(2)};
    WatchOptions options;
    options.vanishAfter = 2;
    WatchLoop loop = Loop(searches, options);
    for (int i = 0; i < 6; ++i) {
        loop.Step();
    }
    const std::string out = Text(out_);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;  // the two appeared
    EXPECT_THAT(out, ::testing::Not(HasSubstr("vanished")));
    const std::string err = Text(err_);
    EXPECT_EQ(err,
              "qdxctl watch: UDP port 60006 is held by Orvelle (pid 7); the watch tries again at "
              "every search\nqdxctl watch: searching and writing again\n");
    EXPECT_EQ(loop.Stats().portHeld, 4u);
    EXPECT_EQ(loop.Stats().ok, 2u);
    EXPECT_THAT(loop.Pages().metrics, HasSubstr("qdx_searches_total{outcome=\"port_held\"} 4\n"));
    EXPECT_THAT(loop.Pages().metrics, HasSubstr("qdx_cameras 2\n"));
}

// The same trouble in a Chinese run: told in Chinese, once, and its end too;
// what the metrics say is the same in either language.
TEST_F(WatchLoopTest, TroubleIsToldInTheRunsLanguage) {
    qdx::cli::SetRunLanguage(qdx::cli::Language::kChinese);
    std::deque<SearchOutcome> searches{Heard(2), Held(), Held(), Heard(2)};
    WatchLoop loop = Loop(searches, WatchOptions{});
    for (int i = 0; i < 4; ++i) {
        loop.Step();
    }
    qdx::cli::SetRunLanguage(qdx::cli::Language::kEnglish);
    EXPECT_EQ(Text(err_),
              "qdxctl watch: UDP port 60006 is held by Orvelle (pid 7)；每次搜索时都会重试\n"
              "qdxctl watch: 已恢复搜索和写入\n");
    EXPECT_THAT(loop.Pages().metrics, HasSubstr("qdx_searches_total{outcome=\"port_held\"} 2\n"));
}

TEST_F(WatchLoopTest, OnceAnswersWhetherTheSearchWentIn) {
    struct Case {
        SearchOutcome search;
        int exit;
    } cases[] = {{Heard(1), 0}, {Held(), 1}};
    for (const Case& c : cases) {
        std::deque<SearchOutcome> searches{c.search};
        WatchOptions options;
        options.once = true;
        WatchLoop loop = Loop(searches, options);
        std::atomic<bool> stop{false};
        EXPECT_EQ(loop.Run(stop), c.exit);
        EXPECT_TRUE(searches.empty()) << "one search, no more";
    }
}

TEST_F(WatchLoopTest, TheSearchesKeepTheirBeat) {
    // Every 60 s from the start, whatever a search took; stopped between two.
    std::deque<SearchOutcome> searches{Heard(1), Heard(1), Heard(1)};
    std::vector<std::int64_t> at;
    std::atomic<bool> stop{false};
    WatchOptions options;
    options.every = 60;
    WatchLoop loop(
        *inventory_,
        [&] {
            at.push_back(clock_.now_);
            clock_.now_ += 7;  // a search takes its time
            if (searches.size() == 1) {
                stop.store(true);
            }
            SearchOutcome s = searches.front();
            searches.pop_front();
            return s;
        },
        clock_, options, out_, err_);
    EXPECT_EQ(loop.Run(stop), 0);
    EXPECT_EQ(at, (std::vector<std::int64_t>{1798531200, 1798531260, 1798531320}));
}

}  // namespace
