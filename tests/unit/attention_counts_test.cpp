// The status line's counts kept as the intake goes: after every slice, a
// sort, a camera answering again after a change and a new search, they are
// what a count over every row's marks gives.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/device_rows.h"
#include "model/attention_counts.h"
#include "model/result_queue.h"
#include "samples.h"

namespace {

namespace core = qdx::core;
namespace model = qdx::model;

struct Reply {
    std::string ip;
    std::string serial;
    std::string mac;
};
using Slice = std::vector<Reply>;
struct Sort {};
struct NewSearch {};
using Step = std::variant<Slice, Sort, NewSearch>;

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::size_t conflicts;  // at the end
};

std::size_t Recount(const core::DeviceRows& rows) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        n += rows.MarksOf(i).Any() ? 1 : 0;
    }
    return n;
}

// Outside this test's one subnet: the addresses not under 198.18.
bool Outside(const core::DeviceRow& row) {
    return row.texts[core::kColumnIp].rfind("198.18.", 0) != 0;
}

std::size_t RecountOutside(const core::DeviceRows& rows) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        n += Outside(rows[i]) ? 1 : 0;
    }
    return n;
}

// The intake as the list model runs it: every reply to the counts first, then
// the slice's rows.
void Take(const Slice& replies, core::DeviceRows& rows, model::AttentionCounts& counts) {
    model::ResultQueue queue;
    for (const Reply& r : replies) {
        const DeviceInfo d =
            qdx::test::SampleRecord({.ip = r.ip, .serial = r.serial, .mac = r.mac});
        model::HandOffSearchReply(queue, &d, [] {});
    }
    model::IntakeSlice slice = model::TakeIntakeSlice(
        queue, rows, replies.size(), [&](const DeviceInfo& record) { counts.Heard(record); });
    for (auto& record : slice.accepted) {
        const std::size_t i = rows.AddDeviceRow(std::move(record));
        counts.Added(rows, i, Outside(rows[i]));
    }
}

class AttentionCountsTest : public testing::TestWithParam<Case> {};

TEST_P(AttentionCountsTest, EqualAFullRecountAfterEveryStep) {
    core::DeviceRows rows;
    model::AttentionCounts counts;
    std::size_t step = 0;
    for (const Step& s : GetParam().steps) {
        if (const auto* slice = std::get_if<Slice>(&s)) {
            Take(*slice, rows, counts);
        } else if (std::holds_alternative<Sort>(s)) {
            rows.SortByIp();
        } else {
            rows.DeleteAllRows();
            counts.Clear();
        }
        EXPECT_EQ(counts.Conflicts(), Recount(rows)) << "after step " << step;
        EXPECT_EQ(counts.Outside(), RecountOutside(rows)) << "after step " << step;
        ++step;
    }
    EXPECT_EQ(counts.Conflicts(), GetParam().conflicts);
}

const char* const kMacA = "02:58:3A:00:00:0A";
const char* const kMacB = "02:58:3A:00:00:0B";
const char* const kMacC = "02:58:3A:00:00:0C";

INSTANTIATE_TEST_SUITE_P(
    Steps, AttentionCountsTest,
    testing::Values(
        Case{"DistinctAddresses",
             {Slice{{"198.18.0.1", "A", kMacA}, {"198.18.0.2", "B", kMacB}},
              Slice{{"198.19.0.3", "C", kMacC}}},
             0},
        // A box of new cameras: one factory address for all. The first row is
        // marked only once a second one lists its address.
        Case{"OneAddressAcrossSlices",
             {Slice{{"198.18.0.64", "A", kMacA}}, Slice{{"198.18.0.64", "B", kMacB}},
              Slice{{"198.18.0.64", "C", kMacC}, {"198.18.0.9", "D", kMacA}}},
             3},
        Case{"OneAddressInOneSlice",
             {Slice{{"198.18.0.64", "A", kMacA},
                    {"198.18.0.64", "B", kMacB},
                    {"198.18.0.64", "C", kMacC}}},
             3},
        // A second camera with a listed serial number is no row of its own:
        // its MAC marks the listed row, before and after the row arrived.
        Case{"SerialFromAnotherMacAfterItsRow",
             {Slice{{"198.18.0.1", "A", kMacA}, {"198.18.0.2", "B", kMacB}},
              Slice{{"198.18.0.3", "A", kMacC}}},
             1},
        Case{"SerialFromTwoMacsInOneSlice",
             {Slice{{"198.18.0.1", "A", kMacA}, {"198.18.0.3", "A", kMacC}}},
             1},
        // The same camera answering again (each request of a search) marks
        // nothing; nor does a reply the list would not take.
        Case{"RepeatsAndUnlistedReplies",
             {Slice{{"198.18.0.1", "A", kMacA}, {"198.18.0.1", "A", kMacA}},
              Slice{{"198.18.0.256", "A", kMacB}, {"", "A", kMacC}, {"198.18.0.1", "A", kMacA}}},
             0},
        // A camera changed onto a listed address answers from there: the
        // list keeps its first reply, so neither row is in conflict; a row
        // that is both at a shared address and of a serial heard twice counts
        // once.
        Case{"AModifyThenAMarkOfBothKinds",
             {Slice{{"198.18.0.1", "A", kMacA}, {"198.18.0.2", "B", kMacB}},
              Slice{{"198.18.0.1", "B", kMacB}},
              Slice{{"198.18.0.2", "C", kMacC}, {"198.18.0.2", "B", kMacC}}},
             2},
        // Rows move when sorted; the marks and later arrivals follow them.
        Case{"SortBetweenSlices",
             {Slice{{"198.18.0.9", "A", kMacA}, {"198.18.0.1", "B", kMacB}}, Sort{},
              Slice{{"198.18.0.9", "C", kMacC}}, Sort{},
              Slice{{"198.18.0.1", "B", kMacC}, {"198.18.0.5", "D", kMacA}}},
             3},
        // A new search forgets what was heard: a MAC heard before the search
        // marks nothing after it.
        Case{"NewSearchForgets",
             {Slice{{"198.18.0.1", "A", kMacA},
                    {"198.18.0.1", "B", kMacB},
                    {"198.18.0.2", "C", kMacA},
                    {"198.18.0.3", "C", kMacB}},
              NewSearch{}, Slice{{"198.18.0.1", "A", kMacA}, {"198.18.0.3", "C", kMacC}},
              Slice{{"198.18.0.7", "B", kMacB}}},
             0}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
