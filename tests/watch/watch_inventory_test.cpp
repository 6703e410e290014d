// The watch's inventory on disk: what it keeps across a restart, what it
// refuses, and what it loses (nothing already written) when killed or when
// the disk fills up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "watch/inventory.h"

namespace {

namespace fs = std::filesystem;
using qdx::cli::watch::Change;
using qdx::cli::watch::Inventory;
using qdx::cli::watch::ReadEvents;
using qdx::cli::watch::SearchRound;
using qdx::cli::watch::Sighting;
using ::testing::HasSubstr;

Sighting Cam(int n, const std::string& sw = "V1.0") {
    const std::string serial = "SN" + std::to_string(10000 + n);
    return {serial,
            "198.18." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250),
            "02:58:3A:00:00:01",
            "camera " + std::to_string(n),
            "HW1",
            sw,
            "veth0"};
}

SearchRound Round(int from, int count, const std::string& sw = "V1.0") {
    SearchRound r;
    for (int i = from; i < from + count; ++i) {
        r.cameras.push_back(Cam(i, sw));
        r.answers.push_back({r.cameras.back().ip, r.cameras.back().serial, "02:58:3A:00:00:01"});
    }
    return r;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::int64_t Count(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    const std::int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

class WatchInventory : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/qdx-watch-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/watch.sqlite";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::unique_ptr<Inventory> Open() {
        std::string error;
        std::unique_ptr<Inventory> inv = Inventory::Open(path_, &error);
        EXPECT_NE(inv, nullptr) << error;
        return inv;
    }

    std::string dir_, path_;
};

TEST_F(WatchInventory, WhatItKnowsOutlivesTheWatch) {
    {
        std::unique_ptr<Inventory> inv = Open();
        std::string error;
        ASSERT_TRUE(inv->Record(Round(0, 3), 1000, 2, &error)) << error;
        ASSERT_TRUE(inv->Record(Round(1, 2), 1010, 2, &error)) << error;  // 0 missed once
        ASSERT_TRUE(inv->Record(Round(1, 2, "V2.0"), 1020, 2, &error)) << error;
    }
    std::unique_ptr<Inventory> inv = Open();
    const auto& cams = inv->State().cameras;
    ASSERT_EQ(cams.size(), 3u);
    EXPECT_TRUE(cams.at("SN10000").gone);
    EXPECT_EQ(cams.at("SN10000").lastSeen, 1000);
    EXPECT_EQ(cams.at("SN10001").lastSeen, 1020) << "a camera heard last time was seen then";
    EXPECT_EQ(cams.at("SN10001").firstSeen, 1000);
    EXPECT_EQ(cams.at("SN10002").last.software, "V2.0");

    // Where it left off: the next search sees no change the last one did not.
    std::string error;
    auto changes = inv->Record(Round(1, 2, "V2.0"), 1030, 2, &error);
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->empty());
    changes = inv->Record(Round(0, 3, "V2.0"), 1040, 2, &error);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 2u);
    EXPECT_EQ((*changes)[0].kind, "back");
    EXPECT_EQ((*changes)[1].field, "software");

    const auto events = ReadEvents(path_, 1010, 100, &error);
    ASSERT_EQ(events.size(), 5u) << error;  // vanished, 2 x changed, back, changed
    EXPECT_THAT(events[0].line, HasSubstr("\"event\":\"vanished\""));
    EXPECT_EQ(ReadEvents(path_, 1041, 100, &error).size(), 0u);
}

TEST_F(WatchInventory, AFileThatIsNoInventoryIsRefusedAndLeftAsItIs) {
    const std::string text = "camera list, not a database\n";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* says;
    } cases[] = {
        {"a text file", [&](const std::string& p) { std::ofstream(p) << text; }, "cannot be read"},
        {"another program's database",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr,
                          nullptr);
             sqlite3_close(db);
         },
         "another program"},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, "not a file"},
        {"a damaged inventory",
         [&](const std::string& p) {
             {
                 std::string error;
                 auto inv = Inventory::Open(p, &error);
                 inv->Record(Round(0, 400), 1000, 2, &error);
             }
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096 + 100);
             f << std::string(3000, '\x5a');
         },
         "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = dir_ + "/" + std::to_string(&c - cases);
        c.make(p);
        const std::string before = fs::is_regular_file(p) ? ReadAll(p) : "";
        std::string error;
        EXPECT_EQ(Inventory::Open(p, &error), nullptr);
        EXPECT_THAT(error, HasSubstr(p));
        EXPECT_THAT(error, HasSubstr(c.says));
        EXPECT_THAT(error, HasSubstr("left as it is"));
        if (fs::is_regular_file(p)) {
            EXPECT_EQ(ReadAll(p), before) << "not a byte written";
            EXPECT_FALSE(fs::exists(p + "-wal"));
        }
    }
}

TEST_F(WatchInventory, OneWatchAtATimeWritesAnInventory) {
    std::unique_ptr<Inventory> first = Open();
    std::string error;
    ASSERT_TRUE(first->Record(Round(0, 2), 1000, 2, &error));
    EXPECT_EQ(Inventory::Open(path_, &error), nullptr);
    EXPECT_THAT(error, HasSubstr("in use by another qdxctl watch"));
    // The first still writes, and the history is its own.
    ASSERT_TRUE(first->Record(Round(0, 3), 1010, 2, &error)) << error;
    first.reset();
    std::unique_ptr<Inventory> next = Open();
    EXPECT_EQ(next->State().cameras.size(), 3u);
    EXPECT_EQ(ReadEvents(path_, 0, 100, &error).size(), 3u);
}

TEST_F(WatchInventory, PruningForgetsOldHistoryAndLongGoneCameras) {
    std::unique_ptr<Inventory> inv = Open();
    std::string error;
    const std::int64_t day = 86400;
    ASSERT_TRUE(inv->Record(Round(0, 2), 0, 1, &error));        // 2 appeared
    ASSERT_TRUE(inv->Record(Round(1, 1), 1 * day, 1, &error));  // 0 vanished
    ASSERT_TRUE(inv->Record(Round(1, 1, "V2"), 5 * day, 1, &error));
    ASSERT_TRUE(inv->Prune(3, 5 * day, &error)) << error;
    EXPECT_EQ(inv->State().cameras.count("SN10000"), 0u) << "gone for more than 3 days";
    EXPECT_EQ(inv->State().cameras.count("SN10001"), 1u);
    const auto events = ReadEvents(path_, 0, 100, &error);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(events[0].line, HasSubstr("\"new\":\"V2\""));
    EXPECT_EQ(Count(path_, "SELECT count(*) FROM cameras"), 1);
}

// The child writes searches (until killed, or rounds of them); each one adds
// cameras and says on the pipe when it is committed. With a file limit, the
// disk is full until the first write fails, and has room again after it.
[[noreturn]] void WriteSearches(const std::string& path, int pipeFd, int rounds,
                                long long fileLimit) {
    if (fileLimit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{static_cast<rlim_t>(fileLimit), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    std::string error;
    auto inv = Inventory::Open(path, &error);
    if (inv == nullptr) {
        ::_exit(3);
    }
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        // 50 new cameras a search, and the earlier ones renamed: rows and history.
        SearchRound r = Round(0, 50 * (round + 1), "V" + std::to_string(round));
        if (inv->Record(r, 1000 + round, 3, &error)) {
            const char b = 'c';
            if (::write(pipeFd, &b, 1) != 1) {
                ::_exit(4);
            }
            continue;
        }
        ++failures;
        --round;  // the same search again: it is not in the file
        rlimit room{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &room);
        if (failures > 1) {
            ::_exit(6);  // with room on the disk, it writes again
        }
    }
    ::_exit(failures == 1 ? 0 : 5);
}

// Searches the parent heard were committed: all of them are in the file,
// whole, and nothing of any other.
void ExpectWholeSearches(const std::string& path, int committed) {
    ASSERT_GT(committed, 0);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check='ok'"),
              1);
    const std::int64_t cameras = Count(path, "SELECT count(*) FROM cameras");
    const std::int64_t appeared =
        Count(path, "SELECT count(*) FROM events WHERE line LIKE '%\"appeared\"%'");
    const std::int64_t last = Count(path, "SELECT last_at FROM searches");
    // Searches 0..k are in: 50(k+1) cameras, each appeared once.
    EXPECT_EQ(cameras, appeared);
    EXPECT_EQ(cameras, 50 * (last - 1000 + 1));
    EXPECT_GE(last - 1000 + 1, committed) << "a committed search was lost";
    std::string error;
    EXPECT_NE(Inventory::Open(path, &error), nullptr) << error;
}

TEST_F(WatchInventory, KilledAtAnyMomentItKeepsEverySearchItWrote) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        WriteSearches(path_, fds[1], 1000000, -1);
    }
    ::close(fds[1]);
    int committed = 0;
    char b;
    while (committed < 25 && ::read(fds[0], &b, 1) == 1) {
        ++committed;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (::read(fds[0], &b, 1) == 1) {
        ++committed;
    }
    ::close(fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
    ExpectWholeSearches(path_, committed);
}

TEST_F(WatchInventory, AFullDiskCostsNothingWrittenAndTheSearchIsFoundAgain) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        WriteSearches(path_, fds[1], 20, 600 * 1024);
    }
    ::close(fds[1]);
    int committed = 0;
    char b;
    while (::read(fds[0], &b, 1) == 1) {
        ++committed;
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "one search failed to be written, the rest were";
    EXPECT_EQ(committed, 20);
    ExpectWholeSearches(path_, committed);
}

}  // namespace
