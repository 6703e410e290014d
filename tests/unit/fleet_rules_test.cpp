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
#include "core/device_marks.h"
#include "core/device_rows.h"
#include "core/gbk_codec.h"
#include "core/param_rules.h"
#include "core/result_queue.h"
#include "core/strict_rules.h"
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
    qdx::core::ResultQueue q;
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
    EXPECT_EQ(qdx::core::DrainResults(q, rows), 3u) << "one row per serial number";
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
    qdx::core::DrainResults(q, rows);
    EXPECT_FALSE(rows.MarksOf(0).Any()) << "a new search forgets what the last one heard";
}

}  // namespace

namespace {

TEST(BatchPlan, ConflictsOfTheWholePlan) {
    qdx::core::DeviceRows rows;
    qdx::core::ResultQueue q;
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
    qdx::core::DrainResults(q, rows);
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
