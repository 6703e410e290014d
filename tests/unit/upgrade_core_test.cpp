// The upgrade dialog's plain logic: the table from the main list, the rows and
// what reports do to them, the run's targets, the painted cell, the restart
// check and the hand-over of search replies between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/device_rows.h"
#include "core/progress_cell.h"
#include "core/upgrade_targets.h"
#include "model/progress_rows.h"
#include "model/search_reply_tap.h"
#include "model/upgrade_runs.h"
#include "model/upgrade_table.h"
#include "wire/device_info.h"

namespace {

namespace core = qdx::core;
namespace model = qdx::model;
using core::CellRect;
using core::UpgradeReport;
using model::ProgressRows;

std::unique_ptr<DeviceInfo> Record(const std::string& ip, const std::string& name,
                                   const std::string& soft) {
    auto d = std::make_unique<DeviceInfo>();
    qdx::wire::PutSlotText(d->NetIpAddr, ip);
    qdx::wire::PutSlotText(d->DevName, name);
    qdx::wire::PutSlotText(d->strSoftVer, soft);
    qdx::wire::PutSlotText(d->strSerialNo, ip);
    return d;
}

std::string Ip(std::size_t i) {
    return "198.18." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

TEST(ProgressCell, GeometryColourAndText) {
    const CellRect cell{10, 5, 110, 25};  // 100 pixels wide, 20 high
    struct {
        std::int32_t value;
        std::int64_t barRight;
        core::Rgb colour;
        const char* text;
    } cases[] = {
        {37, 48, core::kBarGreen, "37%"},  // left + 1 to left + 38
        {0, 11, core::kBarGreen, "0%"},    // no bar
        {100, 111, core::kBarGreen, "100%"},
        {101, 112, core::kBarGreen, "升级成功"},  // the formula's width
        {102, 113, core::kBarGreen, "重启成功"},
        {-1, 111, core::kBarRed, "升级失败"},  // right + 1
        {-2, 111, core::kBarRed, "重启失败"},
        {-5, 6, core::kBarGreen, "-5%"},  // toward zero: no bar
        {1, 12, core::kBarGreen, "1%"},
    };
    for (const auto& c : cases) {
        const core::ProgressCellPaint p = core::LayoutProgressCell(c.value, cell);
        EXPECT_EQ(p.bar.left, 11) << c.value;
        EXPECT_EQ(p.bar.top, 5) << c.value;
        EXPECT_EQ(p.bar.bottom, 24) << c.value;
        EXPECT_EQ(p.bar.right, c.barRight) << c.value;
        EXPECT_EQ(p.colour.r, c.colour.r) << c.value;
        EXPECT_EQ(p.colour.g, c.colour.g) << c.value;
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(core::ProgressText(c.value), c.text);
    }
    EXPECT_TRUE(core::LayoutProgressCell(0, cell).bar.Empty());
    EXPECT_TRUE(core::LayoutProgressCell(-5, cell).bar.Empty());
    // (right - left) * v / 100 truncates toward zero: 99 * 37 = 3663 -> 36.
    EXPECT_EQ(core::LayoutProgressCell(37, CellRect{0, 0, 99, 20}).bar.right, 37);
    // Whatever a camera sends, the product does not overflow.
    const core::ProgressCellPaint huge = core::LayoutProgressCell(INT_MAX, cell);
    EXPECT_EQ(huge.bar.right, 11 + std::int64_t{100} * INT_MAX / 100);
    EXPECT_EQ(huge.text, std::to_string(INT_MAX) + "%");
}

TEST(FillUpgradeTable, RowsInListOrderAtMost128TheRestCounted) {
    for (std::size_t n : {0u, 1u, 128u, 130u}) {
        core::DeviceRows rows;
        for (std::size_t i = 0; i < n; ++i) {
            rows.AddDeviceRow(Record(Ip(i), "cam" + std::to_string(i), "V" + std::to_string(i)));
        }
        model::UpgradeDeviceTable table{};
        EXPECT_EQ(model::FillUpgradeTable(rows, table), n > 128 ? n - 128 : 0) << n;
        EXPECT_EQ(model::UpgradeTableLength(table), std::min<std::size_t>(n, 128)) << n;
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 128); ++i) {
            EXPECT_EQ(qdx::wire::SlotText(table[i].NetIpAddr), Ip(i));
            EXPECT_EQ(qdx::wire::SlotText(table[i].DevName), "cam" + std::to_string(i));
            EXPECT_EQ(qdx::wire::SlotText(table[i].strSoftVer), "V" + std::to_string(i));
        }
    }
}

TEST(FillUpgradeTable, TextsCutWithinTheirSlotsNeverInsideACharacter) {
    core::DeviceRows rows;
    // 55 bytes of name, 65 of version: both fill their record slots.
    const std::string name = std::string(22, 'n') + "\xC9\xE3" + std::string(31, 'x');
    const std::string soft(65, 'v');
    rows.AddDeviceRow(Record("198.19.100.200", name, soft));
    model::UpgradeDeviceTable table{};
    std::memset(&table, 0x5A, sizeof table);  // no zero anywhere to start with
    model::FillUpgradeTable(rows, table);
    EXPECT_EQ(qdx::wire::SlotText(table[0].NetIpAddr), "198.19.100.200");
    // 23 bytes fit before the zero: the GBK character at 22..23 does not.
    EXPECT_EQ(qdx::wire::SlotText(table[0].DevName), std::string(22, 'n'));
    EXPECT_EQ(qdx::wire::SlotText(table[0].strSoftVer), std::string(63, 'v'));
    EXPECT_EQ(table[0].strSoftVer[63], '\0');
    EXPECT_EQ(table[1].NetIpAddr[0], 0x5A);  // nothing beyond the rows
}

TEST(ProgressRows, TableRowsThenHandAddedOnesNumberedOn) {
    core::DeviceRows list;
    for (std::size_t i = 0; i < 128; ++i) {
        list.AddDeviceRow(Record(Ip(i), "\xC9\xE3\xCF\xF1\xBB\xFA", "V1"));  // 摄像机
    }
    model::UpgradeDeviceTable table{};
    model::FillUpgradeTable(list, table);
    ProgressRows rows;
    rows.AddTable(table);
    ASSERT_EQ(rows.size(), 128u);
    EXPECT_EQ(rows[0].texts[model::kProgressName], "摄像机");
    EXPECT_EQ(rows[127].texts[model::kProgressId], "128");
    EXPECT_EQ(rows.AddRow("198.19.1.20", "", ""), 128u);
    EXPECT_EQ(rows.AddRow("198.19.1.20", "", ""), 129u);  // the same address again
    EXPECT_EQ(rows[128].texts[model::kProgressId], "129");
    EXPECT_EQ(rows[129].texts[model::kProgressId], "130");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].value, 0);
        EXPECT_FALSE(rows[i].ticked);
        EXPECT_TRUE(rows[i].texts[model::kProgressPercent].empty());
        EXPECT_TRUE(rows[i].texts[model::kProgressErrorCode].empty());
    }
}

TEST(ProgressRows, AnEmptyAddressEndsTheTable) {
    model::UpgradeDeviceTable table{};
    qdx::wire::PutSlotText(table[0].NetIpAddr, "198.18.0.1");
    qdx::wire::PutSlotText(table[2].NetIpAddr, "198.18.0.3");  // behind the gap: not listed
    ProgressRows rows;
    rows.AddTable(table);
    EXPECT_EQ(rows.size(), 1u);
}

TEST(ApplyUpgradeReport, CountsFinalReportsAndGivesTheButtonBackOnce) {
    ProgressRows rows;
    rows.AddRow("198.18.0.1", "", "");
    rows.AddRow("198.18.0.2", "", "");
    struct Step {
        UpgradeReport report;
        bool applied, enable, upgraded;
        int finished;
        std::int32_t value0, value1;
        const char* code0;
    };
    // Two targets; row 1 fails twice while row 0 is still under way.
    const Step steps[] = {
        {{10, 0, 0}, true, false, false, 0, 10, 0, "0"},
        {{-1, 1, -9}, true, false, false, 1, 10, -1, "0"},
        {{50, 0, 0}, true, false, false, 1, 50, -1, "0"},
        {{-1, 1, -9}, true, true, false, 2, 50, -1, "0"},    // the button is back
        {{-1, 7, -9}, false, false, false, 2, 50, -1, "0"},  // no such row: ignored
        {{-1, -1, -9}, false, false, false, 2, 50, -1, "0"},
        {{101, 0, 13}, true, false, true, 3, 101, -1, "13"},  // past the count: no second time
    };
    int finished = 0;
    for (const Step& s : steps) {
        const model::ReportOutcome out = model::ApplyUpgradeReport(rows, s.report, finished, 2);
        EXPECT_EQ(out.applied, s.applied) << s.report.value << "," << s.report.rowIndex;
        EXPECT_EQ(out.enableButton, s.enable) << s.report.value << "," << s.report.rowIndex;
        EXPECT_EQ(out.upgraded, s.upgraded);
        EXPECT_EQ(finished, s.finished);
        EXPECT_EQ(rows[0].value, s.value0);
        EXPECT_EQ(rows[1].value, s.value1);
        EXPECT_EQ(rows[0].texts[model::kProgressErrorCode], s.code0);
    }
    EXPECT_EQ(rows[1].texts[model::kProgressErrorCode], "-9");
}

TEST(ProgressRows, RestartVerdictOnlyForUpgradedTargetsByExactAddress) {
    ProgressRows rows;
    const char* ips[] = {"198.18.0.1", "198.18.0.2", "198.18.0.3", "198.18.0.4", "198.18.0.5"};
    for (const char* ip : ips) {
        rows.AddRow(ip, "", "");
    }
    int finished = 0;
    for (std::int32_t r : {0, 1, 2, 3}) {
        rows.MarkTarget(static_cast<std::size_t>(r));
    }
    model::ApplyUpgradeReport(rows, {101, 0, 13}, finished, 4);
    model::ApplyUpgradeReport(rows, {101, 1, 13}, finished, 4);
    model::ApplyUpgradeReport(rows, {-1, 2, -10}, finished, 4);
    model::ApplyUpgradeReport(rows, {60, 3, 0}, finished, 4);
    model::ApplyUpgradeReport(rows, {101, 4, 13}, finished, 4);  // never a target: left alone
    const std::vector<std::string> heard{"198.18.0.10", "198.18.0.1", "198.18.0.5"};
    EXPECT_EQ(rows.MarkRestarts(heard), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(rows[0].value, UPG_REBOOTED);
    EXPECT_EQ(rows[1].value, UPG_REBOOT_FAILED);  // "198.18.0.10" is not "198.18.0.1"
    EXPECT_EQ(rows[2].value, UPG_FAILED);
    EXPECT_EQ(rows[3].value, 60);
    EXPECT_EQ(rows[4].value, UPG_DONE);
    EXPECT_TRUE(rows.MarkRestarts(heard).empty());  // judged once
}

TEST(ProgressRows, TicksAndTheTickedRowsInOrder) {
    ProgressRows rows;
    for (int i = 0; i < 4; ++i) {
        rows.AddRow("198.18.0.1", "", "");
    }
    EXPECT_TRUE(rows.TickedRows().empty());
    rows.SetTick(2, true);
    rows.SetTick(0, true);
    EXPECT_EQ(rows.TickedRows(), (std::vector<std::size_t>{0, 2}));
    const core::TickBoxes out = core::OnInvertRule(core::TickBoxes{1, 1}, rows);
    EXPECT_EQ(out.selectAll, 0);
    EXPECT_EQ(rows.TickedRows(), (std::vector<std::size_t>{1, 3}));
    core::OnSelectAllRule(core::TickBoxes{1, 0}, rows);
    EXPECT_EQ(rows.TickedRows().size(), 4u);
}

TEST(CanAddDevice, TheFieldTextAndTheValidator) {
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"198.19.1.20", true}, {"0.0.0.0", false},  // the blank field
        {"", false},           {"198.18.0.256", false}, {"198.19.01.5", false},
        {"0.0.0.1", true},     {"1.2", true},  // the validator's own rules
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model::CanAddDevice(c.text), c.ok) << '"' << c.text << '"';
    }
}

TEST(RebootTick, SearchAtSixtyVerdictAtSixtyFiveThenFromZero) {
    std::uint32_t ticks = 0;
    for (int round = 0; round < 2; ++round) {
        for (std::uint32_t t = 0; t <= 65; ++t) {
            const model::RebootTickAction a = model::OnRebootTick(ticks);
            EXPECT_EQ(a.search, t == 60) << t;
            EXPECT_EQ(a.verdict, t == 65) << t;
        }
        EXPECT_EQ(ticks, 0u);
    }
}

TEST(UpgradeRuns, EveryRunKeptUnchangedUntilReleased) {
    model::UpgradeRuns runs;
    EXPECT_EQ(runs.Current(), nullptr);
    runs.StartRun();
    for (std::int32_t r = 0; r < 40; ++r) {  // enough for the vector to move its pointers
        runs.Add("198.18.0." + std::to_string(r + 1), r * 2);
    }
    const UpgradeTargetList* first = runs.Current();
    const UpgradeTargetList before = *first;
    ASSERT_EQ(first->count, 40);
    for (std::int32_t r = 0; r < 40; ++r) {
        EXPECT_STREQ(first->items[r]->ipAddress, ("198.18.0." + std::to_string(r + 1)).c_str());
        EXPECT_EQ(first->items[r]->rowIndex, r * 2);
    }
    runs.StartRun();
    EXPECT_EQ(runs.Current()->count, 0);
    runs.Add(std::string(25, '9'), 3);  // cut to its 20-byte slot
    EXPECT_EQ(std::strlen(runs.Current()->items[0]->ipAddress), 19u);
    EXPECT_EQ(runs.RunCount(), 2u);
    // The first run's list is where it was, as it was.
    EXPECT_EQ(first->items, before.items);
    EXPECT_EQ(first->count, 40);
    EXPECT_STREQ(first->items[39]->ipAddress, "198.18.0.40");
    runs.ReleaseAll();
    EXPECT_EQ(runs.Current(), nullptr);
}

TEST(PathExists, FilesAndDirectoriesButNotNothing) {
    char dir[] = "/tmp/qdx_core_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/fw.bom";
    std::fclose(std::fopen(file.c_str(), "w"));
    EXPECT_TRUE(model::PathExists(file));
    EXPECT_TRUE(model::PathExists(dir));
    EXPECT_FALSE(model::PathExists(file + ".gone"));
    EXPECT_FALSE(model::PathExists(""));
    std::remove(file.c_str());
    EXPECT_FALSE(model::PathExists(file));
    ::rmdir(dir);
}

TEST(SearchReplyTap, OnlyWhileAttachedAndSafeFromManyThreads) {
    model::SearchReplyTap tap;
    model::HeardAddresses heard;
    tap.Forward(*Record("198.18.0.1", "", ""));  // nobody listens: dropped
    {
        model::SearchReplyTap::Attachment a(tap, heard);
        tap.Forward(*Record("198.18.0.2", "", ""));
        model::SearchReplyTap::Attachment moved = std::move(a);
        tap.Forward(*Record("198.18.0.3", "", ""));
    }
    tap.Forward(*Record("198.18.0.4", "", ""));
    EXPECT_EQ(heard.Snapshot(), (std::vector<std::string>{"198.18.0.2", "198.18.0.3"}));

    // Library threads forward while the window attaches, clears and detaches.
    heard.Clear();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const auto reply = Record("198.18.1." + std::to_string(t + 1), "", "");
            while (!stop.load()) {
                tap.Forward(*reply);
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        auto listener = std::make_unique<model::HeardAddresses>();
        {
            model::SearchReplyTap::Attachment a(tap, *listener);
            listener->Clear();
            (void)listener->Snapshot();
        }
        listener.reset();  // freed right after the detach: no forward reaches it
    }
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_TRUE(heard.Snapshot().empty());
}

}  // namespace

namespace {

TEST(SharedAddresses, GroupsTheTargetsThatAreOneAddress) {
    using G = std::vector<std::size_t>;
    const auto groups = core::FindSharedAddresses(
        {"198.18.0.1", "198.18.0.2", "198.18.0.1", "198.18.0.3", "198.18.0.2", "198.18.0.1"});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].ip, "198.18.0.1");
    EXPECT_EQ(groups[0].members, (G{0, 2, 5}));
    EXPECT_EQ(groups[1].ip, "198.18.0.2");
    EXPECT_EQ(groups[1].members, (G{1, 4}));
    EXPECT_TRUE(core::FindSharedAddresses({"198.18.0.1", "198.18.0.10", "198.18.1.0"}).empty());
    EXPECT_TRUE(core::FindSharedAddresses({}).empty());
    // Texts that are no address are compared as they are.
    EXPECT_EQ(core::FindSharedAddresses({"cam", "cam"}).size(), 1u);
}

TEST(SharedAddresses, AnAddressIsReadAsEverywhereElse) {
    // A part's leading zeros are decimal, as wherever an address is read: one
    // camera named two ways is one address, never a part read as octal.
    const struct {
        std::vector<std::string> ips;
        std::size_t groups;
    } cases[] = {
        {{"198.18.1.10", "198.18.1.010"}, 1},
        {{"198.018.001.010", "198.18.1.10"}, 1},
        {{"198.18.1.8", "198.18.1.010"}, 0},
        {{"198.18.1.10", "198.18.1.10 "}, 0},  // a blank makes it a text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::FindSharedAddresses(c.ips).size(), c.groups) << c.ips[0] << " " << c.ips[1];
    }
}

TEST(ComeBack, TheVersionSaysWhatTheUpgradeDid) {
    using core::ComeBack;
    using std::nullopt;
    const struct {
        bool heard;
        std::optional<std::string> before;
        std::string after;
        std::optional<std::string> expect;
        ComeBack verdict;
    } cases[] = {
        {false, "V1", "", nullopt, ComeBack::kNotBack},
        {false, "V1", "", "V2", ComeBack::kNotBack},
        {true, "V1", "V2", nullopt, ComeBack::kUpgraded},
        {true, "V1", "V1", nullopt, ComeBack::kSameVersion},
        {true, "V1", "V2", "V2", ComeBack::kUpgraded},
        {true, "V1", "V1", "V2", ComeBack::kSameVersion},
        {true, "V1", "V3", "V2", ComeBack::kOtherVersion},
        // A camera that runs the expected version already and got it again.
        {true, "V2", "V2", "V2", ComeBack::kUpgraded},
        {true, nullopt, "V2", "V2", ComeBack::kUpgraded},
        {true, nullopt, "V2", "V3", ComeBack::kOtherVersion},
        {true, nullopt, "V2", nullopt, ComeBack::kUnknownBefore},
    };
    for (const auto& c : cases) {
        const ComeBack v = core::JudgeComeBack({c.heard, c.before, c.after, c.expect});
        EXPECT_EQ(v, c.verdict) << c.before.value_or("?") << " -> " << c.after << " expecting "
                                << c.expect.value_or("-");
    }
    EXPECT_STREQ(core::ComeBackText(ComeBack::kUpgraded), "upgraded");
    EXPECT_STREQ(core::ComeBackText(ComeBack::kSameVersion), "came back with the same version");
    EXPECT_STREQ(core::ComeBackText(ComeBack::kNotBack), "did not come back");
}

}  // namespace
