// The main window's list rules on plain data: the filter of search replies,
// numbering, ticks, sorting, the search cycle and the hand-off between threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/device_rows.h"
#include "model/result_queue.h"
#include "model/search_cycle.h"
#include "samples.h"
#include "wire/device_info.h"

namespace {

using qdx::core::DeviceRows;
using qdx::core::TickBoxes;
using qdx::model::ResultQueue;
namespace core = qdx::core;
namespace model = qdx::model;

DeviceInfo Record(const std::string& ip, const std::string& serial, const std::string& name = "") {
    return qdx::test::SampleRecord({.ip = ip,
                                    .serial = serial,
                                    .name = name,
                                    .gateway = "198.18.0.1",
                                    .mac = "02:58:3A:00:00:01",
                                    .hardVer = "HW-1",
                                    .softVer = "SW-2"});
}

// What the library would hand over: the callback's copy goes through the queue.
void Reply(ResultQueue& q, const DeviceInfo& d) {
    model::HandOffSearchReply(q, &d, [] {});
}

std::vector<std::string> Column(const DeviceRows& rows, int column) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out.push_back(rows[i].texts[static_cast<std::size_t>(column)]);
    }
    return out;
}

using Texts = std::vector<std::string>;

TEST(AddDeviceRow, NumbersRowsAndFillsTheColumnsFromTheRecord) {
    DeviceRows rows;
    // 摄像机-01 in GBK.
    DeviceInfo d = Record("198.18.0.7", "SN-7", "\xC9\xE3\xCF\xF1\xBB\xFA-01");
    EXPECT_EQ(rows.AddDeviceRow(std::make_unique<DeviceInfo>(d)), 0u);
    EXPECT_EQ(rows.AddDeviceRow(std::make_unique<DeviceInfo>(Record("198.18.0.8", "SN-8"))), 1u);
    EXPECT_EQ(rows.AddDeviceRow(std::make_unique<DeviceInfo>(Record("198.18.0.9", "SN-9"))), 2u);

    EXPECT_EQ(Column(rows, core::kColumnId), (Texts{"1", "2", "3"}));
    const auto& t = rows[0].texts;
    EXPECT_EQ(t[core::kColumnIp], "198.18.0.7");
    EXPECT_EQ(t[core::kColumnName], "摄像机-01");
    EXPECT_EQ(t[core::kColumnGateway], "198.18.0.1");
    EXPECT_EQ(t[core::kColumnMac], "02:58:3A:00:00:01");
    EXPECT_EQ(t[core::kColumnSerial], "SN-7");
    EXPECT_EQ(t[core::kColumnHardVer], "HW-1");
    EXPECT_EQ(t[core::kColumnSoftVer], "SW-2");
    EXPECT_FALSE(rows[0].ticked);
    ASSERT_TRUE(rows[0].record);
    EXPECT_EQ(std::memcmp(rows[0].record.get(), &d, sizeof d), 0);

    rows.DeleteAllRows();
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(rows.IsKnownSerial("SN-7"));
    rows.AddDeviceRow(std::make_unique<DeviceInfo>(Record("198.18.0.8", "SN-8")));
    EXPECT_EQ(Column(rows, core::kColumnId), (Texts{"1"}));  // starts again at 1
}

TEST(AddDeviceRow, ReadsAFullSlotToItsEnd) {
    DeviceInfo d = Record("198.18.0.7", "");
    std::memset(d.strSoftVer, 'v', sizeof d.strSoftVer);  // no NUL in the slot
    DeviceRows rows;
    rows.AddDeviceRow(std::make_unique<DeviceInfo>(d));
    EXPECT_EQ(rows[0].texts[core::kColumnSoftVer], std::string(sizeof d.strSoftVer, 'v'));
}

TEST(DrainResults, FiltersRepliesInArrivalOrder) {
    struct Case {
        const char* what;
        std::vector<DeviceInfo> replies;
        Texts ips;    // listed rows, by column 1
        Texts names;  // and column 2
    };
    const Case cases[] = {
        {"a duplicate serial keeps the first reply's data",
         {Record("198.18.0.1", "A", "first"), Record("198.18.0.2", "A", "second")},
         {"198.18.0.1"},
         {"first"}},
        {"the same address with other serials gives two rows",
         {Record("198.18.0.1", "A"), Record("198.18.0.1", "B")},
         {"198.18.0.1", "198.18.0.1"},
         {"", ""}},
        {"two empty serial numbers are one row, whatever the address",
         {Record("198.18.0.1", "", "x"), Record("198.18.0.2", "", "y")},
         {"198.18.0.1"},
         {"x"}},
        {"serials compare byte for byte, case counts",
         {Record("198.18.0.1", "sn"), Record("198.18.0.2", "SN"), Record("198.18.0.3", "sn ")},
         {"198.18.0.1", "198.18.0.2", "198.18.0.3"},
         {"", "", ""}},
        {"refused IP texts are not listed",
         {Record("", "E"), Record("198.19.01.5", "F"), Record("1..2", "G"),
          Record("198.18.0.a", "H"), Record("198.18.0.256", "I")},
         {},
         {}},
        {"texts the validator lets through are listed",
         {Record("198.18.0.1.", "J"), Record("1.2", "K")},
         {"198.18.0.1.", "1.2"},
         {"", ""}},
        {"a refused reply does not claim its serial number",
         {Record("198.18.0.256", "L", "bad"), Record("198.18.0.5", "L", "good")},
         {"198.18.0.5"},
         {"good"}},
    };
    for (const Case& c : cases) {
        ResultQueue q;
        DeviceRows rows;
        for (const DeviceInfo& d : c.replies) {
            Reply(q, d);
        }
        EXPECT_EQ(model::DrainResults(q, rows), c.ips.size()) << c.what;
        EXPECT_EQ(q.Count(), 0u) << c.what;
        EXPECT_EQ(Column(rows, core::kColumnIp), c.ips) << c.what;
        EXPECT_EQ(Column(rows, core::kColumnName), c.names) << c.what;
    }
}

TEST(DrainResults, ASerialStaysKnownAcrossSearchesUntilTheListIsCleared) {
    ResultQueue q;
    DeviceRows rows;
    Reply(q, Record("198.18.0.1", "A", "old"));
    model::DrainResults(q, rows);
    Reply(q, Record("198.18.0.9", "A", "new"));  // a later search, no click in between
    model::DrainResults(q, rows);
    EXPECT_EQ(Column(rows, core::kColumnName), (Texts{"old"}));

    rows.DeleteAllRows();  // "搜索"
    Reply(q, Record("198.18.0.9", "A", "new"));
    model::DrainResults(q, rows);
    EXPECT_EQ(Column(rows, core::kColumnName), (Texts{"new"}));
}

TEST(DrainResults, TenThousandRepliesForAThousandSerials) {
    ResultQueue q;
    DeviceRows rows;
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 1000; ++i) {
            Reply(q, Record("198.18." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1),
                            "SN" + std::to_string(i), "round" + std::to_string(round)));
        }
    }
    EXPECT_EQ(model::DrainResults(q, rows), 1000u);
    ASSERT_EQ(rows.size(), 1000u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].texts[core::kColumnName], "round0");
        EXPECT_EQ(rows[i].texts[core::kColumnId], std::to_string(i + 1));
    }
}

TEST(SortByIp, NumericAscendingNumbersMoveWithTheirRows) {
    DeviceRows rows;
    for (const char* ip : {"198.18.0.2", "9.255.255.255", "198.18.0.1.", "198.18.0.10", "1.2"}) {
        rows.AddDeviceRow(std::make_unique<DeviceInfo>(Record(ip, ip)));
    }
    rows.SetTick(0, true);
    rows.SortByIp();
    // "1.2" is 1.0.0.2 to inet_addr; "198.18.0.1." is refused, so it sorts last.
    const Texts ips{"1.2", "9.255.255.255", "198.18.0.2", "198.18.0.10", "198.18.0.1."};
    const Texts ids{"5", "2", "1", "4", "3"};
    EXPECT_EQ(Column(rows, core::kColumnIp), ips);
    EXPECT_EQ(Column(rows, core::kColumnId), ids);
    EXPECT_TRUE(rows[2].ticked);  // the tick moved with its row
    EXPECT_EQ(std::string(rows[2].record->NetIpAddr), "198.18.0.2");

    rows.SortByIp();  // a second click sorts the same way
    EXPECT_EQ(Column(rows, core::kColumnIp), ips);
    EXPECT_EQ(Column(rows, core::kColumnId), ids);

    rows.AddDeviceRow(std::make_unique<DeviceInfo>(Record("1.1.1.1", "x")));
    EXPECT_EQ(rows[5].texts[core::kColumnId], "6");  // never renumbered
}

TEST(TickRules, TheTwoBoxes) {
    // Each step: which box was clicked and the box states read after the click;
    // then the rows' ticks and the boxes written back.
    enum Box { kAll, kInvert };
    struct Step {
        Box clicked;
        TickBoxes read;
        std::vector<bool> ticks;
        TickBoxes written;
    };
    const std::vector<Step> steps = {
        {kAll, {1, 0}, {true, true, true}, {1, 0}},
        {kAll, {0, 0}, {false, false, false}, {0, 0}},
        {kInvert, {0, 1}, {true, true, true}, {0, 1}},
        {kInvert, {0, 0}, {false, false, false}, {0, 0}},  // clearing it inverts too
        {kInvert, {0, 1}, {true, true, true}, {0, 1}},
        {kAll, {1, 1}, {true, true, true}, {1, 0}},        // ticking "全选" clears "反选"
        {kInvert, {1, 1}, {false, false, false}, {0, 1}},  // and the other way round
        {kAll, {1, 1}, {true, true, true}, {1, 0}},
    };
    DeviceRows rows;
    for (int i = 0; i < 3; ++i) {
        rows.AddDeviceRow(std::make_unique<DeviceInfo>(Record("198.18.0.1", std::to_string(i))));
    }
    rows.SetTick(1, true);  // a mixed start
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const Step& st = steps[s];
        const TickBoxes out = st.clicked == kAll ? core::OnSelectAllRule(st.read, rows)
                                                 : core::OnInvertRule(st.read, rows);
        EXPECT_EQ(out.selectAll, st.written.selectAll) << "step " << s;
        EXPECT_EQ(out.invert, st.written.invert) << "step " << s;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].ticked, st.ticks[i]) << "step " << s << " row " << i;
        }
    }
    // A row that arrives later is not ticked, whatever the boxes say.
    rows.AddDeviceRow(std::make_unique<DeviceInfo>(Record("198.18.0.1", "late")));
    EXPECT_FALSE(rows[3].ticked);
}

TEST(SearchCycle, RequestOnTheFirstTickEndOnTheSixth) {
    std::uint32_t ticks = 0;
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int tick = 1; tick <= 6; ++tick) {
            const model::SearchTickAction a = model::OnSearchTick(ticks);
            EXPECT_EQ(a.startSearch, tick == 1) << "tick " << tick;
            EXPECT_EQ(a.endCycle, tick == 6) << "tick " << tick;
        }
        EXPECT_EQ(ticks, 0u);
    }
}

TEST(ClockText, DateTwoBlanksTime) {
    std::tm t{};
    t.tm_year = 2013 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 27;
    t.tm_hour = 6;
    t.tm_min = 29;
    t.tm_sec = 35;
    t.tm_isdst = -1;
    EXPECT_EQ(model::ClockText(std::mktime(&t)), "2013-12-27  06:29:35");
}

TEST(ResultQueue, CopiesAtTheCallAndFreesWhatIsLeft) {
    EXPECT_EQ(model::CopyDeviceInfo(nullptr), nullptr);
    ResultQueue q;
    DeviceInfo d = Record("198.18.0.1", "A");
    Reply(q, d);
    std::memset(&d, 0, sizeof d);  // the library reuses its buffer at once
    auto head = q.TakeHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(std::string(head->strSerialNo), "A");
    EXPECT_EQ(q.TakeHead(), nullptr);
    Reply(q, d);
    Reply(q, d);
    q.Clear();  // the window closes with replies still waiting
    EXPECT_EQ(q.Count(), 0u);
}

// Library threads hand replies over while the window's thread takes slices,
// as its event loop runs them: a slice runs only for a waiting call, and one
// that leaves replies behind queues the next. Every reply is taken, so none
// was left without a call to take it. Run under ThreadSanitizer too.
TEST(ResultQueue, ThreadsHandOverWhileTheWindowDrains) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2500;
    ResultQueue q;
    DeviceRows rows;
    std::atomic<int> announced{0};
    std::atomic<int> calls{0};  // the window's queued calls
    std::atomic<bool> entryMissing{false};
    std::atomic<int> running{kThreads};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const int n = t * kPerThread + i;
                DeviceInfo d = Record("198.18.0." + std::to_string(n % 250 + 1),
                                      "SN" + std::to_string(n % 1000));
                model::HandOffSearchReply(q, &d, [&] {
                    // Announced while the entry is in and the lock is held.
                    if (q.Count() == 0) {
                        entryMissing = true;
                    }
                    announced.fetch_add(1);
                    calls.fetch_add(1);
                });
            }
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0 || calls.load() > 0) {
        if (calls.load() == 0) {
            std::this_thread::yield();
            continue;
        }
        calls.fetch_sub(1);
        model::IntakeSlice slice = model::TakeIntakeSlice(q, rows, 64);
        for (auto& record : slice.accepted) {
            rows.AddDeviceRow(std::move(record));
        }
        if (slice.remaining > 0) {
            calls.fetch_add(1);
        }
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_FALSE(entryMissing);
    EXPECT_GE(announced.load(), 1);
    EXPECT_EQ(rows.size(), 1000u);
    EXPECT_EQ(q.Count(), 0u);
}

// A burst wakes the window once: only an append into an empty queue announces.
TEST(ResultQueue, AnnouncesOnlyAnAppendIntoAnEmptyQueue) {
    ResultQueue q;
    int announced = 0;
    const auto append = [&](const char* serial) {
        const DeviceInfo d = Record("198.18.0.1", serial);
        model::HandOffSearchReply(q, &d, [&] { ++announced; });
    };
    std::vector<std::unique_ptr<DeviceInfo>> out;
    append("A");
    append("B");
    append("C");
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(q.TakeSlice(2, out), 1u);
    append("D");  // one is still there: its taker comes back for it
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(q.TakeSlice(100, out), 0u);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(std::string(out[0]->strSerialNo) + out[1]->strSerialNo + out[2]->strSerialNo +
                  out[3]->strSerialNo,
              "ABCD");
    append("E");
    EXPECT_EQ(announced, 2);
    q.TakeHead();
    append("F");
    EXPECT_EQ(announced, 3);
}

// The window takes a slice at a time; whatever the slice, the list ends the
// same as one drain of everything: each camera once, first reply's data, in
// arrival order, and every reply seen once.
TEST(IntakeSlice, AnySliceListsWhatOneDrainLists) {
    const std::vector<DeviceInfo> replies = {
        Record("198.18.0.1", "A", "first"),  Record("198.18.0.2", "B"),
        Record("198.18.0.9", "A", "second"), Record("198.18.0.256", "C", "bad"),
        Record("198.18.0.3", "C", "good"),   Record("198.18.0.4", "D"),
        Record("198.18.0.3", "C", "late"),   Record("198.18.0.5", "", "x"),
        Record("198.18.0.6", "", "y"),       Record("198.18.0.7", "E"),
    };
    const Texts ips{"198.18.0.1", "198.18.0.2", "198.18.0.3",
                    "198.18.0.4", "198.18.0.5", "198.18.0.7"};
    const Texts names{"first", "", "good", "", "x", ""};
    for (const std::size_t max : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                                  std::size_t{9}, std::size_t{100}}) {
        ResultQueue q;
        DeviceRows rows;
        for (const DeviceInfo& d : replies) {
            Reply(q, d);
        }
        std::size_t seen = 0;
        std::size_t slices = 0;
        while (q.Count() > 0) {
            const std::size_t before = q.Count();
            model::IntakeSlice slice =
                model::TakeIntakeSlice(q, rows, max, [&](const DeviceInfo&) { ++seen; });
            ++slices;
            EXPECT_EQ(slice.taken, std::min(max, before)) << max;
            EXPECT_EQ(slice.remaining, before - slice.taken) << max;
            for (auto& record : slice.accepted) {
                rows.AddDeviceRow(std::move(record));
            }
        }
        EXPECT_EQ(slices, (replies.size() + max - 1) / max) << max;
        EXPECT_EQ(seen, replies.size()) << max;
        EXPECT_EQ(Column(rows, core::kColumnIp), ips) << max;
        EXPECT_EQ(Column(rows, core::kColumnName), names) << max;
        EXPECT_EQ(Column(rows, core::kColumnId), (Texts{"1", "2", "3", "4", "5", "6"})) << max;
    }
}

// A second MAC of a listed serial number marks its row, whichever slice the
// two replies came in.
TEST(IntakeSlice, ARepliesMacIsHeardEvenWhenItIsNotListed) {
    for (const std::size_t max : {std::size_t{1}, std::size_t{2}}) {
        ResultQueue q;
        DeviceRows rows;
        DeviceInfo second = Record("198.18.0.2", "A");
        std::strcpy(second.NetMacAddr, "02:58:3A:00:00:02");
        Reply(q, Record("198.18.0.1", "A"));
        Reply(q, second);
        while (q.Count() > 0) {
            for (auto& record : model::TakeIntakeSlice(q, rows, max).accepted) {
                rows.AddDeviceRow(std::move(record));
            }
        }
        ASSERT_EQ(rows.size(), 1u) << max;
        EXPECT_TRUE(rows.MarksOf(0).Any()) << max;
    }
}

}  // namespace
