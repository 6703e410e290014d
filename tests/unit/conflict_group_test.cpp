// Conflict groups: the rows that list one address. A box of factory-default
// cameras puts a thousand rows on one address; each row names the group and
// its size and only a few of the others, and every output lists the group's
// members once, so that what is kept and printed grows with the rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/device_marks.h"
#include "core/device_rows.h"
#include "model/list_export.h"
#include "wire/device_info.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kBox = 1000;
constexpr const char* kFactoryIp = "198.18.7.7";

template <std::size_t N>
void Put(char (&slot)[N], const std::string& text) {
    std::memset(slot, 0, N);
    ASSERT_TRUE(qdx::wire::PutSlotText(slot, N, text));
}

std::string Serial(std::size_t k) {
    return "QSBOX" + std::to_string(100000 + k);
}

std::string Mac(std::size_t k) {
    char text[20];
    std::snprintf(text, sizeof text, "02:58:3A:00:%02X:%02X", static_cast<unsigned>(k >> 8),
                  static_cast<unsigned>(k & 0xFF));
    return text;
}

DeviceInfo Record(const std::string& ip, std::size_t k) {
    DeviceInfo r{};
    Put(r.NetIpAddr, ip);
    Put(r.NetGateway, "198.18.7.1");
    Put(r.NetMask, "255.255.255.0");
    Put(r.NetMacAddr, Mac(k));
    Put(r.strSerialNo, Serial(k));
    return r;
}

// kBox cameras on the factory address, then two on an address of their own
// pair and one alone.
qdx::core::DeviceRows Box() {
    qdx::core::DeviceRows rows;
    const auto add = [&rows](const std::string& ip, std::size_t k) {
        const DeviceInfo r = Record(ip, k);
        rows.NoteHeard(r);
        rows.AddDeviceRow(std::make_unique<DeviceInfo>(r));
    };
    for (std::size_t k = 0; k < kBox; ++k) {
        add(kFactoryIp, k);
    }
    add("198.18.8.2", kBox);
    add("198.18.8.2", kBox + 1);
    add("198.18.8.3", kBox + 2);
    return rows;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

TEST(ConflictGroup, EveryRowNamesItsGroupAndSizeAndAFewOthers) {
    const qdx::core::DeviceRows rows = Box();
    for (std::size_t i : {std::size_t{0}, std::size_t{3}, kBox / 2, kBox - 1}) {
        SCOPED_TRACE(i);
        const qdx::core::RowMarks m = rows.MarksOf(i);
        EXPECT_EQ(m.group, kFactoryIp);
        EXPECT_EQ(m.groupSize, kBox);
        ASSERT_EQ(m.sameIp.size(), qdx::core::kNamedPeers);
        EXPECT_THAT(m.sameIp, Not(::testing::Contains(Serial(i)))) << "a row is not its own peer";
        EXPECT_EQ(m.UnnamedPeers(), kBox - 1 - qdx::core::kNamedPeers);
        EXPECT_TRUE(m.Any());
    }
    EXPECT_THAT(rows.MarksOf(0).sameIp.front(), Serial(1));
    EXPECT_THAT(rows.MarksOf(kBox).sameIp, ElementsAre(Serial(kBox + 1))) << "a pair, whole";
    EXPECT_EQ(rows.MarksOf(kBox).groupSize, 2u);
    EXPECT_EQ(rows.MarksOf(kBox).UnnamedPeers(), 0u);
    const qdx::core::RowMarks alone = rows.MarksOf(kBox + 2);
    EXPECT_FALSE(alone.Any());
    EXPECT_EQ(alone.group, "");
    EXPECT_EQ(alone.groupSize, 1u);
    // A question about the one address still names everyone there.
    EXPECT_EQ(rows.HoldersOf(kFactoryIp, Serial(7)).size(), kBox - 1);
}

TEST(ConflictGroup, MembersAreListedOnceOnTheGroupsFirstRow) {
    const qdx::core::DeviceRows rows = Box();
    qdx::core::MemberLists lists(rows.Conflicts());
    const std::vector<std::string>* first = lists.Take(rows.MarksOf(kBox / 2));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->size(), kBox);
    EXPECT_EQ((*first)[kBox - 1], Serial(kBox - 1)) << "in the order the rows came";
    EXPECT_EQ(lists.Take(rows.MarksOf(0)), nullptr) << "the group was listed already";
    EXPECT_EQ(lists.Take(rows.MarksOf(kBox + 2)), nullptr) << "a row alone is in no group";
    const std::vector<std::string>* pair = lists.Take(rows.MarksOf(kBox + 1));
    ASSERT_NE(pair, nullptr);
    EXPECT_THAT(*pair, ElementsAre(Serial(kBox), Serial(kBox + 1)));
}

TEST(ConflictGroup, TooltipNamesAFewAndCountsTheRest) {
    const qdx::core::DeviceRows rows = Box();
    const std::string tip = qdx::core::MarksTooltip(rows.MarksOf(0));
    EXPECT_THAT(tip, HasSubstr(Serial(1) + ", " + Serial(2)));
    EXPECT_THAT(tip, HasSubstr("及另外 " + std::to_string(kBox - 1 - qdx::core::kNamedPeers) +
                               " 台设备（共 1000 台）"));
    EXPECT_THAT(tip, Not(HasSubstr(Serial(kBox / 2))));
    EXPECT_LT(tip.size(), 300u);
    EXPECT_EQ(qdx::core::MarksTooltip(rows.MarksOf(kBox)),
              "IP地址冲突：与 " + Serial(kBox + 1) + " 使用同一IP地址")
        << "a small group reads as before";
}

// The export of the list: a camera far down the box appears in its own row
// and in the group's member list, nowhere else; each row carries the group.
TEST(ConflictGroup, ListExportNamesTheGroupOnEveryRowAndItsMembersOnce) {
    const qdx::core::DeviceRows rows = Box();
    const std::string middle = Serial(kBox / 2);
    const std::string csv = qdx::model::ExportCsv(rows);
    EXPECT_EQ(Count(csv, middle), 2u);
    EXPECT_THAT(csv, HasSubstr(",冲突组,冲突组设备数,冲突组成员,IP冲突,序列号重复\r\n"));
    EXPECT_EQ(Count(csv, std::string(",") + kFactoryIp + ",1000,"), kBox);
    EXPECT_THAT(csv, HasSubstr(Serial(0) + " " + Serial(1) + " " + Serial(2)));
    EXPECT_TRUE(csv.ends_with(",,1,,,\r\n")) << "the last row, alone: no group, size 1";

    const std::string json = qdx::model::ExportJson(rows);
    EXPECT_EQ(Count(json, middle), 2u);
    EXPECT_EQ(
        Count(json, std::string("\"conflict_group\":\"") + kFactoryIp + "\",\"group_size\":1000"),
        kBox);
    EXPECT_EQ(Count(json, "\"group_members\":"), 2u) << "the box and the pair, once each";
    EXPECT_LT(json.size(), kBox * 600) << "grows with the rows";
}

}  // namespace
