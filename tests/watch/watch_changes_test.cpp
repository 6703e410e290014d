// The watch's change detector: a sequence of searches in, the history out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch/changes.h"

namespace {

using qdx::cli::watch::Answer;
using qdx::cli::watch::Change;
using qdx::cli::watch::ChangeLine;
using qdx::cli::watch::DetectChanges;
using qdx::cli::watch::SearchRound;
using qdx::cli::watch::Sighting;
using qdx::cli::watch::WatchState;

Sighting Cam(const std::string& serial, const std::string& ip, const std::string& sw = "V1.0") {
    return {serial,          ip,    "02:58:3A:00:00:" + serial.substr(serial.size() - 2),
            "cam " + serial, "HW1", sw,
            "veth0"};
}

SearchRound Round(std::vector<Sighting> cams) {
    SearchRound r;
    for (const Sighting& s : cams) {
        r.answers.push_back({s.ip, s.serial, s.mac});
    }
    r.cameras = std::move(cams);
    return r;
}

// Every change of the run, as "kind serial-or-key [field old new]".
std::vector<std::string> History(WatchState& state, const std::vector<SearchRound>& rounds,
                                 int vanishAfter) {
    std::vector<std::string> out;
    std::int64_t now = 1000;
    for (const SearchRound& r : rounds) {
        for (const Change& c : DetectChanges(state, r, now, vanishAfter)) {
            std::string line = c.kind + " " + (c.serial.empty() ? c.key : c.serial);
            if (!c.field.empty()) {
                line += " " + c.field + " " + c.from + " " + c.to;
            }
            out.push_back(line);
        }
        now += 10;
    }
    return out;
}

TEST(WatchChanges, ASequenceOfSearchesGivesItsHistory) {
    const Sighting a = Cam("SN01", "198.18.0.1"), b = Cam("SN02", "198.18.0.2");
    Sighting aMoved = a;
    aMoved.ip = "198.18.0.9";
    Sighting aNewer = a;
    aNewer.software = "V2.0";
    struct Case {
        const char* what;
        int vanishAfter;
        std::vector<SearchRound> rounds;
        std::vector<std::string> history;
    } cases[] = {
        {"first sighting", 3, {Round({b, a})}, {"appeared SN01", "appeared SN02"}},
        {"heard again: nothing", 3, {Round({a}), Round({a}), Round({a})}, {"appeared SN01"}},
        {"gone only after vanishAfter searches",
         3,
         {Round({a, b}), Round({b}), Round({b}), Round({b}), Round({b})},
         {"appeared SN01", "appeared SN02", "vanished SN01"}},
        {"missed twice, heard: not gone",
         3,
         {Round({a}), Round({}), Round({}), Round({a}), Round({}), Round({})},
         {"appeared SN01"}},
        {"back with another address",
         1,
         {Round({a}), Round({}), Round({aMoved})},
         {"appeared SN01", "vanished SN01", "back SN01", "changed SN01 ip 198.18.0.1 198.18.0.9"}},
        {"new firmware",
         3,
         {Round({a}), Round({aNewer})},
         {"appeared SN01", "changed SN01 software V1.0 V2.0"}},
        {"vanishAfter below 1 counts as 1",
         0,
         {Round({a}), Round({})},
         {"appeared SN01", "vanished SN01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchState state;
        EXPECT_EQ(History(state, c.rounds, c.vanishAfter), c.history);
    }
}

TEST(WatchChanges, ConflictsBeginOnceAndEndAfterTheyAreNoLongerHeard) {
    const Sighting a = Cam("SN01", "198.18.0.1");
    Sighting b = Cam("SN02", "198.18.0.1");  // a's address
    SearchRound shared = Round({a, b});
    Sighting bAway = b;
    bAway.ip = "198.18.0.2";
    SearchRound twoMacs = Round({a, bAway});
    twoMacs.answers.push_back({a.ip, a.serial, "02:58:3A:00:00:99"});

    WatchState state;
    const std::vector<std::string> history = History(
        state, {shared, shared, Round({a, bAway}), Round({a, bAway}), twoMacs, Round({a, bAway})},
        2);
    EXPECT_EQ(history, (std::vector<std::string>{
                           "appeared SN01", "appeared SN02", "conflict_begun 198.18.0.1",
                           "changed SN02 ip 198.18.0.1 198.18.0.2", "conflict_ended 198.18.0.1",
                           "conflict_begun SN01"}));
    ASSERT_EQ(state.conflicts.size(), 1u) << "the MAC conflict lasts one more search";
    EXPECT_EQ(state.conflicts.begin()->second.members,
              (std::vector<std::string>{"02:58:3A:00:00:01", "02:58:3A:00:00:99"}));
}

TEST(WatchChanges, EachChangeIsOneJsonLineWhateverTheCameraSent) {
    Change c;
    c.kind = "changed";
    c.at = 1798531200;  // 2026-12-29T08:00:00Z
    c.serial = "SN\"01\\";
    c.field = "name";
    c.from = "line\nbreak";
    c.to = std::string("bad \xff byte");
    const std::string line = ChangeLine(c);
    EXPECT_EQ(line,
              "{\"event\":\"changed\",\"at\":\"2026-12-29T08:00:00Z\",\"serial\":\"SN\\\"01\\\\\","
              "\"field\":\"name\",\"old\":\"line\\nbreak\",\"new\":\"bad \xef\xbf\xbd byte\"}");

    Change begun;
    begun.kind = "conflict_begun";
    begun.at = 1798531200;
    begun.conflict = "shared_address";
    begun.key = "198.18.0.1";
    begun.members = {"SN01", "SN02"};
    EXPECT_EQ(ChangeLine(begun),
              "{\"event\":\"conflict_begun\",\"at\":\"2026-12-29T08:00:00Z\",\"conflict\":"
              "\"shared_address\",\"key\":\"198.18.0.1\",\"members\":[\"SN01\",\"SN02\"]}");
}

}  // namespace
