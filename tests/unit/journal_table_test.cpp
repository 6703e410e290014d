// Orvelle's reading of the journal: which entries the filter by camera and
// by time keeps, and what a change altered, field by field.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "model/journal_table.h"

namespace {

using qdx::core::JournalEntry;
using qdx::core::JournalFields;
using qdx::core::JournalRecord;
using qdx::model::JournalField;
using qdx::model::JournalFilter;

JournalFilter Filter(const char* camera, std::optional<std::time_t> from = {},
                     std::optional<std::time_t> to = {}) {
    JournalFilter f;
    f.camera = camera;
    f.from = from;
    f.to = to;
    return f;
}

JournalRecord Record(std::time_t t, const char* serial, const char* mac, const char* ip,
                     const char* newIp = nullptr) {
    JournalEntry e;
    e.time = t;
    e.program = "orvelle";
    e.action = "modify";
    e.serial = serial;
    e.mac = mac;
    e.ip = ip;
    if (newIp != nullptr) {
        JournalFields f;
        f.ip = ip;
        f.mac = mac;
        f.serial = serial;
        e.before = f;
        f.ip = newIp;
        e.after = f;
    }
    return {"", e};
}

TEST(JournalTable, FilterByCameraAndTime) {
    const std::vector<JournalRecord> records = {
        Record(1000, "QS-A1", "02:58:3A:00:00:01", "198.18.0.1", "198.18.5.1"),
        Record(2000, "QS-B2", "02:58:3A:00:00:02", "198.18.0.2"),
        Record(3000, "QS-A3", "02:58:3A:00:00:03", "198.18.0.3"),
        Record(4000, "", "02:58:3A:00:00:04", "198.19.0.4"),
    };
    struct Case {
        JournalFilter filter;
        std::vector<std::size_t> kept;
    };
    const Case cases[] = {
        {Filter(""), {0, 1, 2, 3}},
        {Filter("qs-a"), {0, 2}},      // a serial's part, in any case
        {Filter("3a:00:00:04"), {3}},  // a MAC's part
        {Filter("198.19."), {3}},      // the address the change went to
        {Filter("198.18.5.1"), {0}},   // the address it moved the camera to
        {Filter("nowhere"), {}},
        {Filter("", 2000), {1, 2, 3}},  // both bounds kept
        {Filter("", std::nullopt, 2000), {0, 1}},
        {Filter("", 2000, 3000), {1, 2}},
        {Filter("QS-A", 1001), {2}},  // both filters at once
        {Filter("", 3001, 2999), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qdx::model::FilterJournal(records, c.filter), c.kept) << c.filter.camera;
    }
}

TEST(JournalTable, ChangesAreTheFieldsThatDiffer) {
    JournalEntry e;
    EXPECT_TRUE(qdx::model::ChangesOf(e).empty());  // a reboot names no settings
    JournalFields before;
    before.ip = "198.18.0.1";
    before.gateway = "198.18.0.254";
    before.mask = "255.255.255.0";
    before.name = "gate";
    e.before = before;
    EXPECT_TRUE(qdx::model::ChangesOf(e).empty());  // nothing sent to compare with
    e.after = e.before;
    EXPECT_TRUE(qdx::model::ChangesOf(e).empty());
    e.after->ip = "198.18.1.1";
    e.after->name = "yard";
    e.after->mask = "255.255.0.0";
    const auto changes = qdx::model::ChangesOf(e);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].field, JournalField::kIp);
    EXPECT_EQ(changes[0].before, "198.18.0.1");
    EXPECT_EQ(changes[0].after, "198.18.1.1");
    EXPECT_EQ(changes[1].field, JournalField::kMask);
    EXPECT_EQ(changes[2].field, JournalField::kName);
    EXPECT_EQ(changes[2].after, "yard");
}

}  // namespace
