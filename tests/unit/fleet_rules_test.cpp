// The rules that keep a fleet's addresses sound: addresses no camera may
// have, texts checked only where the operator changed them, what qdxctl
// refuses instead of altering, and the conflict marks of the list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/batch_plan.h"
#include "core/camera_address.h"
#include "core/csv.h"
#include "core/device_marks.h"
#include "core/device_rows.h"
#include "core/gbk_codec.h"
#include "core/param_rules.h"
#include "core/strict_rules.h"
#include "model/result_queue.h"
#include "wire/device_info.h"

namespace {

using qdx::core::CameraAddressProblem;
using qdx::core::ConfirmParams;
using qdx::core::ParamEdit;
using qdx::wire::SlotText;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

template <std::size_t N>
void Put(char (&slot)[N], const std::string& text) {
    std::memset(slot, 0, N);
    ASSERT_TRUE(qdx::wire::PutSlotText(slot, N, text));
}

DeviceInfo Camera(const std::string& ip = "198.18.1.2", const std::string& serial = "QS1",
                  const std::string& mac = "02:58:3A:00:00:01") {
    DeviceInfo r{};
    Put(r.NetIpAddr, ip);
    Put(r.NetGateway, ip.substr(0, ip.rfind('.') + 1) + "1");
    Put(r.NetMask, "255.255.255.0");
    Put(r.NetMacAddr, mac);
    Put(r.NetDns1, "198.18.0.2");
    Put(r.NetDns2, "198.18.0.3");
    Put(r.strSerialNo, serial);
    return r;
}

template <std::size_t N>
std::string Shown(const char (&slot)[N]) {
    return qdx::core::GbkToUtf8(SlotText(slot));
}

ParamEdit EditOf(const DeviceInfo& r) {
    ParamEdit e;
    e.ip = Shown(r.NetIpAddr);
    e.gateway = Shown(r.NetGateway);
    e.mask = Shown(r.NetMask);
    e.dns1 = Shown(r.NetDns1);
    e.dns2 = Shown(r.NetDns2);
    e.mac = Shown(r.NetMacAddr);
    e.serial = Shown(r.strSerialNo);
    return e;
}

TEST(CameraAddress, RefusesAddressesNoHostReaches) {
    struct {
        const char* ip;
        const char* mask;
        const char* says;  // empty: allowed
    } cases[] = {
        {"198.18.1.2", "255.255.255.0", ""},
        {"0.0.0.0", "255.255.255.0", "0.0.0.0"},
        {"198.18.1.0", "255.255.255.0", "网络地址"},
        {"198.18.1.255", "255.255.255.0", "广播地址"},
        {"198.18.1.127", "255.255.255.128", "广播地址"},
        {"198.18.1.128", "255.255.255.128", "网络地址"},
        {"198.18.1.128", "255.255.255.0", ""},
        {"198.18.0.255", "255.255.0.0", ""},
        {"198.19.255.255", "255.254.0.0", "广播地址"},
        {"127.0.1.5", "255.0.0.0", "回环地址"},
        {"224.0.0.5", "255.255.255.0", "组播"},
        {"239.255.255.250", "255.255.255.0", "组播"},
        {"255.255.255.255", "255.255.255.0", "组播"},
        {"198.18.1.3", "255.255.255.254", ""},  // a /31 has no network address
        {"198.18.1.0", "255.0.255.0", ""},      // not a mask: left to the mask rule
        {"198.18.1", "255.255.255.0", ""},      // not dotted: left to the other rules
    };
    for (const auto& c : cases) {
        const std::string problem = CameraAddressProblem(c.ip, c.mask);
        if (std::string(c.says).empty()) {
            EXPECT_THAT(problem, IsEmpty()) << c.ip << " " << c.mask;
        } else {
            EXPECT_THAT(problem, HasSubstr(c.says)) << c.ip << " " << c.mask;
            EXPECT_THAT(problem, HasSubstr(c.ip)) << "names the address";
        }
    }
}

TEST(CameraAddress, ConfirmRefusesThemBeforeStoringAnything) {
    for (const char* ip : {"198.18.1.0", "198.18.1.255", "224.0.0.5", "0.0.0.0", "127.0.0.9"}) {
        DeviceInfo r = Camera();
        const DeviceInfo before = r;
        ParamEdit e = EditOf(r);
        e.ip = ip;
        e.gateway = std::string(ip).substr(0, std::string(ip).rfind('.') + 1) + "1";
        const auto out = ConfirmParams(r, e);
        EXPECT_FALSE(out.accepted) << ip;
        ASSERT_EQ(out.messages.size(), 1u) << ip;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << ip << ": nothing stored";
    }
    // A mask that makes the camera's own address the broadcast address (the
    // mask as it is stored: its last part 0).
    DeviceInfo r = Camera("198.18.1.255");
    ParamEdit e = EditOf(r);
    e.mask = "255.255.254.0";
    EXPECT_FALSE(ConfirmParams(r, e).accepted);
    // An address the operator left alone is not judged: the camera keeps it.
    DeviceInfo odd = Camera("127.0.1.1");
    ParamEdit keep = EditOf(odd);
    keep.dns2 = "198.18.0.9";
    EXPECT_TRUE(ConfirmParams(odd, keep).accepted);
    EXPECT_EQ(SlotText(odd.NetDns2), "198.18.0.9");
}

TEST(OnlyEditedTexts, AFullSlotPassesAsItCame) {
    DeviceInfo r = Camera();
    std::memset(r.strSerialNo, 'S', sizeof r.strSerialNo);  // 106 bytes, no NUL
    const DeviceInfo before = r;
    for (bool macMode : {false, true}) {
        DeviceInfo w = r;
        ParamEdit e = EditOf(w);
        e.macMode = macMode;
        e.dns1 = "198.18.0.7";
        const auto out = ConfirmParams(w, e);
        EXPECT_TRUE(out.accepted) << macMode;
        EXPECT_THAT(out.messages, IsEmpty());
        EXPECT_EQ(std::memcmp(w.strSerialNo, before.strSerialNo, sizeof w.strSerialNo), 0);
    }
    // An edited text that does not fit is refused as before.
    DeviceInfo w = r;
    ParamEdit e = EditOf(w);
    e.macMode = true;
    e.serial = std::string(106, 'T');
    const auto out = ConfirmParams(w, e);
    EXPECT_FALSE(out.accepted);
    EXPECT_THAT(out.messages, ElementsAre("序列号过长，最多105字节"));
}

TEST(StrictRules, RefuseWhatTheDialogWouldAlterOrRefuse) {
    const DeviceInfo r = Camera();
    struct {
        const char* mask;
        const char* gateway;
        std::vector<std::string> says;
    } cases[] = {
        {"255.255.255.0", "198.18.1.1", {}},
        {"255.255.0.0", "198.18.1.1", {}},
        {"255.255.255.128", "198.18.1.1", {"最后一段不是0", "255.255.255.0"}},
        {"255.0.255.7", "198.18.1.1", {"不是有效的子网掩码"}},
        {"255.255.255.0", "198.18.1.254", {"默认网关设置错误！", "198.18.1.1", "198.18.1.254"}},
    };
    for (const auto& c : cases) {
        ParamEdit e = EditOf(r);
        e.mask = c.mask;
        e.gateway = c.gateway;
        const std::vector<std::string> problems = qdx::core::StrictParamProblems(r, e);
        if (c.says.empty()) {
            EXPECT_THAT(problems, IsEmpty()) << c.mask << " " << c.gateway;
            continue;
        }
        ASSERT_EQ(problems.size(), 1u) << c.mask << " " << c.gateway;
        for (const std::string& s : c.says) {
            EXPECT_THAT(problems[0], HasSubstr(s));
        }
    }
}

TEST(ConflictMarks, SharedAddressesAndSerialsHeardFromOtherMacs) {
    qdx::core::DeviceRows rows;
    qdx::model::ResultQueue q;
    const std::vector<DeviceInfo> replies = {
        Camera("198.18.1.2", "A", "02:58:3A:00:00:01"),
        Camera("198.18.1.3", "B", "02:58:3A:00:00:02"),
        Camera("198.18.1.3", "C", "02:58:3A:00:00:03"),
        Camera("198.18.1.9", "A", "02:58:3A:00:00:09"),  // A again, another MAC
        Camera("198.18.1.2", "A", "02:58:3A:00:00:01"),  // A's own repeat
    };
    for (const DeviceInfo& r : replies) {
        q.Append(std::make_unique<DeviceInfo>(r), [] {});
    }
    EXPECT_EQ(qdx::model::DrainResults(q, rows), 3u) << "one row per serial number";
    const auto a = rows.MarksOf(0);
    EXPECT_THAT(a.sameIp, IsEmpty());
    EXPECT_THAT(a.otherMacs, ElementsAre("02:58:3A:00:00:09"));
    EXPECT_THAT(rows.MarksOf(1).sameIp, ElementsAre("C"));
    EXPECT_THAT(rows.MarksOf(2).sameIp, ElementsAre("B"));
    EXPECT_THAT(rows.MarksOf(2).otherMacs, IsEmpty());
    EXPECT_THAT(qdx::core::MarksTooltip(rows.MarksOf(1)), HasSubstr("C"));
    EXPECT_THAT(qdx::core::MarksTooltip(a), HasSubstr("02:58:3A:00:00:09"));
    EXPECT_THAT(rows.HoldersOf("198.18.1.3", "A"), ElementsAre("B", "C"));
    EXPECT_THAT(rows.HoldersOf("198.18.1.2", "A"), IsEmpty()) << "its own address";
    EXPECT_THAT(qdx::core::ExportedMarks(rows.MarksOf(1)), ElementsAre("C", ""));
    rows.DeleteAllRows();
    q.Append(std::make_unique<DeviceInfo>(replies[0]), [] {});
    qdx::model::DrainResults(q, rows);
    EXPECT_FALSE(rows.MarksOf(0).Any()) << "a new search forgets what the last one heard";
}

}  // namespace

namespace {

TEST(BatchPlan, ConflictsOfTheWholePlan) {
    qdx::core::DeviceRows rows;
    qdx::model::ResultQueue q;
    std::vector<DeviceInfo> cams;
    for (int i = 1; i <= 4; ++i) {
        cams.push_back(Camera("198.18.1." + std::to_string(i), "S" + std::to_string(i),
                              "02:58:3A:00:00:0" + std::to_string(i)));
    }
    cams.push_back(Camera("198.18.1.60", "S9", "02:58:3A:00:00:09"));
    for (const DeviceInfo& c : cams) {
        q.Append(std::make_unique<DeviceInfo>(c), [] {});
    }
    // S4 answers from a second MAC as well.
    q.Append(std::make_unique<DeviceInfo>(Camera("198.18.1.44", "S4", "02:58:3A:00:00:44")), [] {});
    qdx::model::DrainResults(q, rows);
    const auto plan = [&](std::vector<int> which, const std::string& start, std::uint32_t step) {
        std::vector<const DeviceInfo*> picked;
        for (int i : which) {
            picked.push_back(&cams[static_cast<std::size_t>(i)]);
        }
        std::string problem;
        auto out = qdx::core::PlanBatch(picked, {start, step, "", ""}, rows, false, &problem);
        EXPECT_THAT(problem, IsEmpty());
        return out;
    };
    // Onto free addresses, the gateway the rules want: no conflict.
    auto free = plan({0, 1, 2}, "198.18.2.10", 5);
    ASSERT_EQ(free.size(), 3u);
    EXPECT_EQ(free[2].newIp, "198.18.2.20");
    EXPECT_EQ(SlotText(free[2].after.NetGateway), "198.18.2.1");
    for (const auto& c : free) {
        EXPECT_THAT(c.problems, IsEmpty());
    }
    // S1 -> .2 while S2 is still there: S2's change comes later.
    auto shift = plan({0, 1}, "198.18.1.2", 1);
    EXPECT_THAT(qdx::core::JoinTexts(shift[0].problems, ";"), HasSubstr("S2"));
    // A camera's own address, kept: no conflict with itself.
    std::string problem;
    auto stay = qdx::core::PlanBatch({&cams[0]}, {"198.18.1.1", 1, "", ""}, rows, false, &problem);
    EXPECT_THAT(stay[0].problems, IsEmpty());
    EXPECT_TRUE(stay[0].unchanged);
    // An address an unplanned camera holds.
    auto held = plan({0}, "198.18.1.60", 1);
    EXPECT_THAT(qdx::core::JoinTexts(held[0].problems, ";"), HasSubstr("S9"));
    // A serial heard from two MACs: a change keyed by it reaches both.
    auto dup = plan({3}, "198.18.2.40", 1);
    EXPECT_THAT(qdx::core::JoinTexts(dup[0].problems, ";"), HasSubstr("02:58:3A:00:00:44"));
    // An address no camera may have, and the dialog's mask rule kept (stored, not refused).
    auto bcast = plan({0, 1}, "198.18.2.254", 1);
    EXPECT_THAT(qdx::core::JoinTexts(bcast[1].problems, ";"), HasSubstr("广播地址"));
    std::string p2;
    auto masked = qdx::core::PlanBatch({&cams[0]}, {"198.18.2.10", 1, "255.255.255.128", ""}, rows,
                                       false, &p2);
    EXPECT_THAT(masked[0].problems, IsEmpty());
    EXPECT_EQ(SlotText(masked[0].after.NetMask), "255.255.255.0");
    auto strict = qdx::core::PlanBatch({&cams[0]}, {"198.18.2.10", 1, "255.255.255.128", ""}, rows,
                                       true, &p2);
    EXPECT_THAT(qdx::core::JoinTexts(strict[0].problems, ";"), HasSubstr("最后一段不是0"));
    // The confirmation: the serial answers with the planned settings.
    DeviceInfo reply = free[0].after;
    EXPECT_TRUE(qdx::core::ConfirmsChange(free[0], reply));
    reply = cams[0];
    EXPECT_FALSE(qdx::core::ConfirmsChange(free[0], reply));
}

}  // namespace

namespace {

using qdx::core::AddressMove;
using qdx::core::CanonicalDotted;
using qdx::core::PlanRow;

// Every address a user types is read as four decimal parts: leading zeros
// are dropped, never taken for octal, and a part past 255 is refused rather
// than carried into the next one.
TEST(TypedAddresses, ReadAsDecimalValuesOrRefused) {
    const struct {
        const char* typed;
        const char* canonical;  // nullptr: refused
    } cases[] = {
        {"198.18.1.2", "198.18.1.2"},    {"198.18.1.02", "198.18.1.2"},
        {"198.18.1.010", "198.18.1.10"}, {"198.018.001.050", "198.18.1.50"},
        {"000.0.0.0", "0.0.0.0"},        {"255.255.255.255", "255.255.255.255"},
        {"198.18.0.256", nullptr},       {"198.18.256.1", nullptr},
        {"198.18.1.0002", nullptr},      {"198.18.1", nullptr},
        {"198.18.1.2.3", nullptr},       {"198.18..2", nullptr},
        {"198.18.1.2.", nullptr},        {" 198.18.1.2", nullptr},
        {"198.18.1.2 ", nullptr},        {"+198.18.1.2", nullptr},
        {"0x10.18.1.2", nullptr},        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<std::string> got = CanonicalDotted(c.typed);
        if (c.canonical == nullptr) {
            EXPECT_FALSE(got.has_value()) << *got;
            EXPECT_FALSE(qdx::core::ParseDotted(c.typed).has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.canonical);
        }
    }
    EXPECT_EQ(qdx::core::ParseDotted("198.18.1.010"), qdx::core::ParseDotted("198.18.1.10"));
}

// The gateway rule is asked of a change to the address or the gateway only:
// a camera that came on its gateway's address keeps it until one is edited.
TEST(TypedAddresses, OnItsGatewayIsRefusedOnlyWhereTheAddressOrGatewayIsEdited) {
    const struct {
        const char *ipBefore, *gatewayBefore, *ip, *gateway;
        bool refused;
    } cases[] = {
        {"198.18.2.1", "198.18.2.1", "198.18.2.1", "198.18.2.1", false},  // as it came
        {"198.18.2.5", "198.18.2.1", "198.18.2.1", "198.18.2.1", true},   // address edited
        {"198.18.2.1", "198.18.2.9", "198.18.2.1", "198.18.2.1", true},   // gateway edited
        {"198.18.2.1", "198.18.2.1", "198.18.2.01", "198.18.2.1", true},  // retyped: edited
        {"198.18.2.5", "198.18.2.1", "198.18.2.6", "198.18.2.1", false},  // edited, not on it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ipBefore) + " " + c.gatewayBefore + " -> " + c.ip + " " +
                     c.gateway);
        EXPECT_EQ(qdx::core::MovedOntoGatewayProblem(c.ipBefore, c.gatewayBefore, c.ip, c.gateway)
                      .empty(),
                  !c.refused);
    }
}

TEST(TypedAddresses, ACameraOnItsGatewayOrOutsideItsRunsSubnet) {
    using qdx::core::AddressOnGatewayProblem;
    EXPECT_THAT(AddressOnGatewayProblem("198.18.2.1", "198.18.2.1"), HasSubstr("默认网关"));
    EXPECT_THAT(AddressOnGatewayProblem("198.18.2.01", "198.18.2.1"), HasSubstr("198.18.2.1"))
        << "compared as values";
    EXPECT_THAT(AddressOnGatewayProblem("198.18.2.2", "198.18.2.1"), IsEmpty());
    EXPECT_THAT(AddressOnGatewayProblem("nonsense", "198.18.2.1"), IsEmpty());

    using qdx::core::OutsideSubnetProblem;
    const struct {
        const char* ip;
        const char* first;
        const char* mask;
        bool outside;
    } cases[] = {
        {"198.18.2.254", "198.18.2.250", "255.255.255.0", false},
        {"198.18.3.0", "198.18.2.250", "255.255.255.0", true},
        {"198.18.3.1", "198.18.2.250", "255.255.255.0", true},
        {"198.18.3.1", "198.18.2.250", "255.255.0.0", false},
        {"198.18.2.130", "198.18.2.120", "255.255.255.128", true},
        {"198.18.2.126", "198.18.2.120", "255.255.255.128", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " " + c.mask);
        EXPECT_EQ(!OutsideSubnetProblem(c.ip, c.first, c.mask).empty(), c.outside);
    }
    EXPECT_THAT(OutsideSubnetProblem("198.18.3.0", "198.18.2.250", "255.255.255.0"),
                HasSubstr("198.18.2.0/255.255.255.0"));
}

TEST(TypedAddresses, ANewSubnetTakesTheGatewayItsRuleRequires) {
    EXPECT_EQ(qdx::core::GatewayForAddress("198.18.1.9", "198.18.1.1"), "198.18.1.1");
    EXPECT_EQ(qdx::core::GatewayForAddress("198.18.2.9", "198.18.1.1"), "198.18.2.1");
    EXPECT_EQ(qdx::core::GatewayForAddress("198.18.2.9", ""), "198.18.2.1");
}

TEST(StrictRules, ACameraOnItsOwnGatewaysAddressIsRefusedWhereEdited) {
    const DeviceInfo cam = Camera("198.18.2.5");
    ParamEdit e = EditOf(cam);
    e.ip = "198.18.2.1";
    EXPECT_THAT(qdx::core::JoinTexts(qdx::core::StrictParamProblems(cam, e), ";"),
                HasSubstr("198.18.2.1是设备自己的默认网关"));
    // A camera that came that way is left alone while nothing of it changes.
    const DeviceInfo onGateway = Camera("198.18.2.1");
    ParamEdit dns = EditOf(onGateway);
    dns.dns2 = "198.18.0.9";
    EXPECT_THAT(qdx::core::StrictParamProblems(onGateway, dns), IsEmpty());
}

TEST(Csv, FieldsAreQuotedAndGuardedAsASpreadsheetNeeds) {
    const struct {
        std::string text;
        std::string field;
    } cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"=1+2", "'=1+2"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcmd", "'\tcmd"},
        {"\rcmd", "\"'\rcmd\""},
        {"'=already", "''=already"},
        {"'plain", "'plain"},
        {"a=b", "a=b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qdx::core::CsvField(c.text), c.field);
    }
}

TEST(Csv, RecordsReadBackWhatWasWrittenLineBreaksAndGuardsIncluded) {
    const std::vector<std::vector<std::string>> rows{
        {"serial", "name"},
        {"QS1", "门口\n二号"},
        {"QS2", "=HYPERLINK(\"x\")"},
        {"QS3", "a,\"b\"\r\nc"},
        {"QS4", "'-x"},
        {"QS5", "\ttab"},
        {"QS6", ""},
    };
    std::string text;
    for (const auto& r : rows) {
        text += qdx::core::CsvLine(r) + "\r\n";
    }
    std::size_t unclosed = 0;
    const auto records = qdx::core::ReadCsvRecords(text, &unclosed);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ((*records)[i].fields.size(), rows[i].size()) << i;
        for (std::size_t k = 0; k < rows[i].size(); ++k) {
            EXPECT_EQ(qdx::core::CsvUnguard((*records)[i].fields[k]), rows[i][k]);
        }
    }
    EXPECT_EQ((*records)[2].line, 4u) << "the line a record begins on, past a quoted line break";
    // LF, CRLF and a lone CR all end a record; a quote never closed is said.
    const auto ends = qdx::core::ReadCsvRecords("a,b\nc\r\nd\re", &unclosed);
    ASSERT_TRUE(ends.has_value());
    EXPECT_EQ(ends->size(), 4u);
    EXPECT_FALSE(qdx::core::ReadCsvRecords("a,b\n\"open\nc", &unclosed).has_value());
    EXPECT_EQ(unclosed, 2u);
}

std::string Rows(const qdx::core::PlanFile& f) {
    std::string out;
    for (const PlanRow& r : f.rows) {
        out += r.serial + "|" + r.ip + "|" + r.mask + "|" + r.gateway + "|" + r.name + ";";
    }
    return out;
}

TEST(PlanFile, ReadByItsHeaderNames) {
    const struct {
        std::string text;
        std::string rows;  // empty: refused
        std::string error;
    } cases[] = {
        {"serial,ip\nQS1,198.18.1.5\n", "QS1|198.18.1.5|||;", ""},
        {"ip,serial\n198.18.1.5,QS1\n", "QS1|198.18.1.5|||;", ""},
        {"\xEF\xBB\xBFserial,ip\r\nQS1,198.18.1.5\r\n", "QS1|198.18.1.5|||;", ""},
        {"Serial , IP ,Name\nQS1, 198.18.1.05 ,\" 门口 \"\n", "QS1|198.18.1.5||| 门口 ;", ""},
        // What 'qdxctl search --csv' writes, edited.
        {"ip,name,gateway,mask,mac,dns1,dns2,web_port,serial,hardware,software,card,same_ip,"
         "other_macs\n198.18.2.7,门口,198.18.1.1,255.255.255.0,02:58:3A:00:00:01,,,80,QS1,h,s,"
         "lo,,\n",
         "QS1|198.18.2.7|255.255.255.0|198.18.1.1|门口;", ""},
        // The desktop program's export.
        {"\xEF\xBB\xBFID,IP地址,设备名称,默认网关,MAC地址,序列号,硬件版本,软件版本,子网掩码\r\n"
         "1,198.18.1.9,'=x,198.18.1.1,02:58:3A:00:00:01,QS1,h,s,255.255.255.0\r\n",
         "QS1|198.18.1.9|255.255.255.0|198.18.1.1|=x;", ""},
        // assign's own result.
        {"serial,old_ip,new_ip,state,detail\nQS1,198.18.1.2,198.18.1.3,confirmed,\n",
         "QS1|198.18.1.3|||;", ""},
        {"serial,ip,name\nQS1,198.18.1.5,\"two\nlines\"\nQS2,198.18.1.6,\n",
         "QS1|198.18.1.5|||two\nlines;QS2|198.18.1.6|||;", ""},
        {"serial,ip\n\n  \nQS1,198.18.1.5\n\n", "QS1|198.18.1.5|||;", ""},
        {"serial,ip\nQS1,not.an.address\n", "QS1|not.an.address|||;", ""},
        // No header: the first camera is refused, never dropped.
        {"QS1,198.18.1.5\nQS2,198.18.1.6\n", "", "1: the first line must name the columns"},
        {"serial,mask\nQS1,255.255.255.0\n", "", "1: the first line must name"},
        {"serial,ip,IP地址\nQS1,198.18.1.5,198.18.1.6\n", "", "twice"},
        {"serial,ip\nQS1,198.18.1.5\n,198.18.1.6\n", "", "3: every camera wants"},
        {"serial,ip\nQS1,\"198.18.1.5\n", "", "2: a quoted field is not closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const qdx::core::PlanFile f = qdx::core::ReadPlanCsv(c.text);
        EXPECT_EQ(Rows(f), c.rows);
        if (c.error.empty()) {
            EXPECT_THAT(f.error, IsEmpty());
        } else {
            EXPECT_THAT(f.error, HasSubstr(c.error));
        }
    }
    // Leading zeros are no second address: one plan, one value.
    const qdx::core::PlanFile z =
        qdx::core::ReadPlanCsv("serial,ip\nQS1,198.18.1.50\nQS2,198.18.1.050\n");
    ASSERT_EQ(z.rows.size(), 2u);
    EXPECT_EQ(z.rows[0].ip, z.rows[1].ip);
    EXPECT_EQ(z.rows[1].line, 3u);
}

TEST(PlanFile, WrittenPlansReadBackTheSame) {
    std::vector<PlanRow> rows(4);
    rows[0].serial = "QS1";
    rows[0].ip = "198.18.1.5";
    rows[1].serial = "QS,2";
    rows[1].ip = "198.18.1.6";
    rows[1].mask = "255.255.0.0";
    rows[1].gateway = "198.18.0.1";
    rows[1].name = "=cmd|' /C calc'!A0";
    rows[2].serial = "QS3";
    rows[2].ip = "198.18.1.7";
    rows[2].name = "two\r\nlines \"quoted\"";
    rows[3].serial = "QS4";
    rows[3].ip = "198.18.1.8";
    rows[3].name = "'+guarded already";
    const qdx::core::PlanFile back = qdx::core::ReadPlanCsv(qdx::core::WritePlanCsv(rows));
    EXPECT_THAT(back.error, IsEmpty());
    EXPECT_EQ(back.rows, rows);
}

std::vector<std::size_t> Order(const std::vector<AddressMove>& moves,
                               std::vector<std::size_t>* blocked = nullptr) {
    const qdx::core::MoveOrder o = qdx::core::OrderMoves(moves);
    if (blocked != nullptr) {
        *blocked = o.blocked;
    }
    return o.order;
}

TEST(MoveOrder, EachMoveLandsOnAnAddressAlreadyLeft) {
    // A block shifted up by one: the top camera first.
    EXPECT_THAT(Order({{"198.18.1.10", "198.18.1.11"},
                       {"198.18.1.11", "198.18.1.12"},
                       {"198.18.1.12", "198.18.1.13"}}),
                ElementsAre(2, 1, 0));
    // Shifted down: the plan's own order already works.
    EXPECT_THAT(Order({{"198.18.1.11", "198.18.1.10"}, {"198.18.1.12", "198.18.1.11"}}),
                ElementsAre(0, 1));
    // Independent moves keep the plan's order; leading zeros are the same address.
    EXPECT_THAT(Order({{"198.18.1.20", "198.18.1.30"},
                       {"198.18.1.5", "198.18.1.020"},
                       {"198.18.1.40", "198.18.1.41"}}),
                ElementsAre(0, 1, 2));
    EXPECT_THAT(Order({{"198.18.1.5", "198.18.1.020"}, {"198.18.1.20", "198.18.1.30"}}),
                ElementsAre(1, 0));
    // A swap, and a move that waits on it, cannot be ordered; the rest can.
    std::vector<std::size_t> blocked;
    EXPECT_THAT(Order({{"198.18.1.1", "198.18.1.2"},
                       {"198.18.1.2", "198.18.1.1"},
                       {"198.18.1.9", "198.18.1.10"},
                       {"198.18.1.7", "198.18.1.1"}},
                      &blocked),
                ElementsAre(2));
    EXPECT_THAT(blocked, ElementsAre(0, 1, 3));
    // A camera staying where it is holds its address for good.
    EXPECT_THAT(Order({{"198.18.1.3", "198.18.1.3"}, {"198.18.1.4", "198.18.1.3"}}, &blocked),
                ElementsAre(0, 1));
}

TEST(BatchPlan, ARunStaysInItsSubnetAndOffItsGateway) {
    qdx::core::DeviceRows rows;
    std::vector<DeviceInfo> cams;
    for (int i = 1; i <= 8; ++i) {
        cams.push_back(Camera("198.18.1." + std::to_string(i + 10), "S" + std::to_string(i),
                              "02:58:3A:00:00:0" + std::to_string(i)));
    }
    std::vector<const DeviceInfo*> picked;
    for (const DeviceInfo& c : cams) {
        picked.push_back(&c);
    }
    std::string problem;
    // 198.18.2.250 .. .256 would run on into 198.18.3.0 .. .2 and give
    // 198.18.3.1 the gateway 198.18.3.1.
    const auto run =
        qdx::core::PlanBatch(picked, {"198.18.2.250", 1, "", ""}, rows, true, &problem);
    ASSERT_EQ(run.size(), 8u);
    EXPECT_THAT(run[0].problems, IsEmpty());
    EXPECT_THAT(run[4].problems, IsEmpty());
    EXPECT_THAT(qdx::core::JoinTexts(run[5].problems, ";"), HasSubstr("广播地址"));
    EXPECT_THAT(qdx::core::JoinTexts(run[6].problems, ";"), HasSubstr("网络地址"));
    EXPECT_THAT(qdx::core::JoinTexts(run[7].problems, ";"),
                HasSubstr("198.18.3.1是设备自己的默认网关"));
    const auto stepped =
        qdx::core::PlanBatch(picked, {"198.18.2.250", 2, "", ""}, rows, false, &problem);
    EXPECT_THAT(stepped[1].problems, IsEmpty());
    EXPECT_THAT(qdx::core::JoinTexts(stepped[4].problems, ";"),
                HasSubstr("198.18.3.2不在起始地址198.18.2.250的子网"));
    const auto onGateway =
        qdx::core::PlanBatch({picked[0]}, {"198.18.5.1", 1, "", ""}, rows, false, &problem);
    EXPECT_THAT(qdx::core::JoinTexts(onGateway[0].problems, ";"), HasSubstr("默认网关"));
    // The start is read like every other address.
    qdx::core::PlanBatch({picked[0]}, {"198.18.0.256", 1, "", ""}, rows, false, &problem);
    EXPECT_THAT(problem, HasSubstr("198.18.0.256"));
    const auto zeros = qdx::core::PlanBatch({picked[0]}, {"198.18.5.010", 1, "255.255.255.000", ""},
                                            rows, true, &problem);
    EXPECT_THAT(problem, IsEmpty());
    EXPECT_EQ(zeros[0].newIp, "198.18.5.10");
    EXPECT_EQ(SlotText(zeros[0].after.NetMask), "255.255.255.0");
}

TEST(BatchPlan, TheConfirmationComparesAddressMaskAndGateway) {
    qdx::core::DeviceRows rows;
    const DeviceInfo cam = Camera("198.18.1.11", "S1");
    std::string problem;
    const auto plan =
        qdx::core::PlanBatch({&cam}, {"198.18.2.20", 1, "255.255.0.0", ""}, rows, true, &problem);
    ASSERT_EQ(plan.size(), 1u);
    ASSERT_THAT(plan[0].problems, IsEmpty());
    const DeviceInfo& want = plan[0].after;
    const struct {
        const char* what;
        void (*spoil)(DeviceInfo&);
    } cases[] = {
        {"the old address", [](DeviceInfo& r) { Put(r.NetIpAddr, "198.18.1.11"); }},
        {"the old mask", [](DeviceInfo& r) { Put(r.NetMask, "255.255.255.0"); }},
        {"the old gateway", [](DeviceInfo& r) { Put(r.NetGateway, "198.18.1.1"); }},
        {"another serial", [](DeviceInfo& r) { Put(r.strSerialNo, "S2"); }},
    };
    EXPECT_TRUE(qdx::core::ConfirmsChange(plan[0], want));
    for (const auto& c : cases) {
        DeviceInfo reply = want;
        c.spoil(reply);
        EXPECT_FALSE(qdx::core::ConfirmsChange(plan[0], reply)) << c.what;
    }
}

}  // namespace
