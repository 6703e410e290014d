// The rules of the parameter dialog's confirmation, shared by the dialog and
// qdxctl modify.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/event_messages.h"
#include "core/gbk_codec.h"
#include "core/param_rules.h"
#include "samples.h"
#include "wire/device_info.h"

namespace {

using qdx::core::ConfirmOutcome;
using qdx::core::ConfirmParams;
using qdx::core::ParamEdit;
using qdx::wire::SlotText;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kMacEmpty(qdx::core::kMsgMacEmpty);
const std::string kMacFormat(qdx::core::kMsgMacFormat);
const std::string kGateway(qdx::core::kMsgGatewayWrong);

void Put(char* slot, std::size_t width, const std::string& text) {
    std::memset(slot, 0, width);
    ASSERT_TRUE(qdx::wire::PutSlotText(slot, width, text));
}
template <std::size_t N>
void Put(char (&slot)[N], const std::string& text) {
    Put(slot, N, text);
}

DeviceInfo Camera() {
    DeviceInfo r = qdx::test::SampleRecord({.ip = "198.19.1.64",
                                            .serial = "QS0000000001",
                                            .name = "cam",
                                            .gateway = "198.19.1.1",
                                            .mask = "255.255.255.0",
                                            .mac = "02:58:3A:0B:1C:2D",
                                            .dns1 = "198.19.1.1",
                                            .dns2 = "8.8.8.8"});
    r.reserved[3] = 0x77;
    return r;
}

// The dialog's fields as it opens on the record.
ParamEdit FieldsOf(const DeviceInfo& r, bool macMode) {
    ParamEdit e;
    e.macMode = macMode;
    e.ip = SlotText(r.NetIpAddr);
    e.gateway = SlotText(r.NetGateway);
    e.mask = SlotText(r.NetMask);
    e.dns1 = SlotText(r.NetDns1);
    e.dns2 = SlotText(r.NetDns2);
    e.mac = SlotText(r.NetMacAddr);
    e.serial = SlotText(r.strSerialNo);
    return e;
}

std::string Repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += text;
    }
    return out;
}

bool Same(const DeviceInfo& a, const DeviceInfo& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ParamRules, GatewayRule) {
    struct {
        const char* ip;
        const char* gateway;
        bool passes;
    } cases[] = {
        {"198.19.1.64", "198.19.1.1", true},
        {"198.19.1.64", "198.19.1.254", false},
        {"198.19.1.64", "198.19.0.1", false},
        {"198.19.1.64", "198.19.1.10", false},
        {"198.18.0.5", "198.18.0.1", true},
        {"1921681", "1", true},    // no '.': the expected gateway is "1"
        {"AbC.7", "abc.1", true},  // letter case ignored
        {"", "1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " / " + c.gateway);
        EXPECT_EQ(qdx::core::GatewayFitsIp(c.ip, c.gateway), c.passes);
        DeviceInfo r = Camera();
        const DeviceInfo before = r;
        ParamEdit e = FieldsOf(r, false);
        e.ip = c.ip;
        e.gateway = c.gateway;
        const ConfirmOutcome out = ConfirmParams(r, e);
        EXPECT_EQ(out.accepted, c.passes);
        // The address is stored before the rule, so it stays after a failure.
        EXPECT_EQ(SlotText(r.NetIpAddr), c.ip);
        if (!c.passes) {
            EXPECT_THAT(out.messages, ElementsAre(kGateway));
            DeviceInfo expected = before;
            Put(expected.NetIpAddr, c.ip);
            EXPECT_TRUE(Same(r, expected)) << "nothing else stored";
        }
    }
}

TEST(ParamRules, MaskIsStoredWithItsLastPartZero) {
    struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"255.255.255.128", "255.255.255.0"},
        {"255.255.0.0", "255.255.0.0"},
        {"255.255.255.", "255.255.255.0"},
        {"255", "0"},
        {"", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qdx::core::MaskWithLastPartZero(c.typed), c.stored) << c.typed;
        DeviceInfo r = Camera();
        ParamEdit e = FieldsOf(r, false);
        e.mask = c.typed;
        ASSERT_TRUE(ConfirmParams(r, e).accepted) << c.typed;
        EXPECT_EQ(SlotText(r.NetMask), c.stored);
    }
}

TEST(ParamRules, MacTestsInMacMode) {
    struct {
        const char* typed;
        std::vector<std::string> messages;
        const char* stored;  // null: refused, record unchanged
    } cases[] = {
        {"02:58:3a:0b:1c:2d", {}, "02:58:3A:0B:1C:2D"},
        {"02:58:3A:0B:1C:2D", {}, "02:58:3A:0B:1C:2D"},
        {"02:58:3B:0B:1C:2D", {kMacFormat}, nullptr},
        {"02-58-3A-0B-1C-2D", {kMacFormat}, nullptr},
        {"02:58:3A:0G:1C:2D", {kMacFormat}, nullptr},  // the character test
        {"02:58:3A:0B:1C", {kMacFormat}, nullptr},     // no ':' at 14
        {"12:58:3A:0B:1C:2D", {kMacFormat}, nullptr},
        // Neither the length nor positions 9, 10, 12 and 13 are tested.
        {"02:58:3A:::::::", {}, "02:58:3A:::::::"},
        {"02:58:3A:0B:1C:2D:", {}, "02:58:3A:0B:1C:2D:"},
        {"", {kMacEmpty, kMacFormat}, nullptr},
        // Passes both tests but not its 20-byte slot.
        {"02:58:3A:0B:1C:2D:EE:FF", {"MAC地址过长，最多19字节"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        DeviceInfo r = Camera();
        Put(r.NetMacAddr, "02:58:3A:00:00:01");
        const DeviceInfo before = r;
        ParamEdit e = FieldsOf(r, true);
        e.mac = c.typed;
        const ConfirmOutcome out = ConfirmParams(r, e);
        EXPECT_EQ(out.messages, c.messages);
        EXPECT_EQ(out.accepted, c.stored != nullptr);
        if (c.stored != nullptr) {
            EXPECT_EQ(SlotText(r.NetMacAddr), c.stored);
        } else {
            EXPECT_TRUE(Same(r, before));
        }
    }
    EXPECT_TRUE(qdx::core::MacPositionalTest("02:58:3a:zz:zz:zz"));
    EXPECT_FALSE(qdx::core::MacCharacterTest("02:58:3a:zz:zz:zz"));
}

TEST(ParamRules, AFailedMacTestPutsTheRecordsMacBack) {
    DeviceInfo r = Camera();
    ParamEdit e = FieldsOf(r, true);
    e.mac = "nonsense";
    EXPECT_TRUE(ConfirmParams(r, e).resetMacField);
    e.mac = "02:58:3A:0B:1C:2E";
    const ConfirmOutcome ok = ConfirmParams(r, e);
    EXPECT_TRUE(ok.accepted);
    EXPECT_FALSE(ok.resetMacField);
}

TEST(ParamRules, NetworkModeDiscardsTheMacFieldAndUpperCasesTheRecordsOwn) {
    DeviceInfo r = Camera();
    Put(r.NetMacAddr, "02:58:3a:0b:1c:2d");
    const DeviceInfo before = r;
    ParamEdit e = FieldsOf(r, false);
    e.mac = "anything at all, even empty or far too long for its slot";
    const ConfirmOutcome out = ConfirmParams(r, e);
    EXPECT_TRUE(out.accepted);
    EXPECT_TRUE(out.resetMacField);
    EXPECT_THAT(out.messages, IsEmpty());
    EXPECT_EQ(SlotText(r.NetMacAddr), "02:58:3A:0B:1C:2D");
    EXPECT_FALSE(Same(r, before)) << "so the record differs and is sent";
}

TEST(ParamRules, MacModeAppliesTheGatewayRuleToTheRecordsAddress) {
    DeviceInfo r = Camera();
    ParamEdit e = FieldsOf(r, true);
    e.ip = "198.18.0.5";  // the disabled field is not read
    e.mac = "02:58:3A:0B:1C:2E";
    e.serial = "QS-NEW";
    e.mask = "255.255.255.192";
    EXPECT_TRUE(ConfirmParams(r, e).accepted);
    EXPECT_EQ(SlotText(r.NetIpAddr), "198.19.1.64");
    EXPECT_EQ(SlotText(r.NetMacAddr), "02:58:3A:0B:1C:2E");
    EXPECT_EQ(SlotText(r.strSerialNo), "QS-NEW");
    EXPECT_EQ(SlotText(r.NetMask), "255.255.255.0");

    DeviceInfo other = Camera();
    const DeviceInfo before = other;
    e.gateway = "198.18.0.1";
    EXPECT_THAT(ConfirmParams(other, e).messages, ElementsAre(kGateway));
    EXPECT_TRUE(Same(other, before));
}

TEST(ParamRules, StoresEveryFieldAndLeavesTheRestOfTheRecord) {
    DeviceInfo r = Camera();
    ParamEdit e = FieldsOf(r, false);
    e.ip = "198.18.12.3";
    e.gateway = "198.18.12.1";
    e.mask = "255.0.0.7";
    e.dns1 = "198.18.12.53";
    e.dns2 = "198.18.12.54";
    e.serial = "摄像机-7";
    // Each text goes in with its NUL; the bytes behind it stay as they were.
    DeviceInfo expected = r;
    std::memcpy(expected.NetIpAddr, "198.18.12.3", 11);
    std::memcpy(expected.NetGateway, "198.18.12.1", 11);
    std::memcpy(expected.NetMask, "255.0.0.0", 10);
    std::memcpy(expected.NetDns1, "198.18.12.53", 12);
    std::memcpy(expected.NetDns2, "198.18.12.54", 12);
    std::memcpy(expected.strSerialNo, "\xC9\xE3\xCF\xF1\xBB\xFA-7", 9);  // GBK
    ASSERT_TRUE(ConfirmParams(r, e).accepted);
    EXPECT_TRUE(Same(r, expected));
}

TEST(ParamRules, TextsThatDoNotFitTheirSlotAreRefusedBeforeAnythingIsStored) {
    struct {
        const char* name;
        bool macMode;
        std::string serial;
        std::string ip;
        std::vector<std::string> messages;
    } cases[] = {
        {"105 bytes fit", false, std::string(105, 'S'), "198.19.1.64", {}},
        {"106 do not", false, std::string(106, 'S'), "198.19.1.64", {"序列号过长，最多105字节"}},
        // 52 wide characters: 156 bytes of UTF-8, but 104 of GBK.
        {"counted in GBK bytes", true, Repeat("机", 52), "198.19.1.64", {}},
        {"53 wide characters are 106 GBK bytes",
         true,
         Repeat("机", 53),
         "198.19.1.64",
         {"序列号过长，最多105字节"}},
        {"a character GBK lacks",
         false,
         "cam\xF0\x9F\x98\x80",
         "198.19.1.64",
         {"序列号含有无法保存的字符"}},
        {"an address too long", false, "QS1", "198.19.100.10000", {"IP地址过长，最多15字节"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceInfo r = Camera();
        const DeviceInfo before = r;
        ParamEdit e = FieldsOf(r, c.macMode);
        e.serial = c.serial;
        e.ip = c.ip;
        e.gateway = qdx::core::ExpectedGateway(c.ip);
        const ConfirmOutcome out = ConfirmParams(r, e);
        EXPECT_EQ(out.messages, c.messages);
        EXPECT_EQ(out.accepted, c.messages.empty());
        if (!c.messages.empty()) {
            EXPECT_TRUE(Same(r, before)) << "not even the address is stored";
        }
    }
}

TEST(ParamRules, AnUntouchedTextKeepsTheRecordsOwnBytes) {
    DeviceInfo r = Camera();
    Put(r.strSerialNo, "QS\xFF\xFE\x80");  // not GBK: shows as U+FFFD
    const DeviceInfo before = r;
    ParamEdit e = FieldsOf(r, false);
    e.serial = qdx::core::GbkToUtf8(SlotText(r.strSerialNo));
    ASSERT_TRUE(ConfirmParams(r, e).accepted);
    EXPECT_TRUE(Same(r, before));
}

TEST(ParamRules, GbkUpperLeavesDoubleByteCharactersAlone) {
    // 0x81 0x61 is one GBK character whose second byte is an 'a'.
    EXPECT_EQ(qdx::core::GbkUpper("\x81"
                                  "a-b:c"),
              "\x81"
              "a-B:C");
    EXPECT_EQ(qdx::core::GbkUpper("02:58:3a:0b:1c:2d"), "02:58:3A:0B:1C:2D");
}

TEST(EventMessages, TheProgramsTextForEachOutcome) {
    struct {
        std::int32_t code;
        const char* message;
        bool success;
    } cases[] = {
        {226, "参数修改成功", true},
        {468, "参数修改成功", true},
        {466, "设备重启成功", true},
        {470, "恢复出厂设置成功", true},
        {472, "时间同步成功", true},
        {481, "重启失败", false},
        {482, "参数修改失败", false},
        {483, "恢复出厂设置失败", false},
        {484, "时间同步失败", false},
        {450, "", false},
        {210, "", false},
        {0, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qdx::core::EventMessage(c.code), c.message) << c.code;
        EXPECT_EQ(qdx::core::EventIsSuccess(c.code), c.success) << c.code;
    }
}

TEST(EventMessages, EveryFailureSaysWhyInBothLanguages) {
    struct {
        std::int32_t code;
        bool explained;
    } events[] = {
        {481, true},  {482, true},  {483, true},  {484, true},  {226, false},
        {466, false}, {468, false}, {470, false}, {472, false}, {0, false},
    };
    for (const auto& e : events) {
        const qdx::core::CodeWords w = qdx::core::EventFailureWords(e.code);
        EXPECT_EQ(!w.zh.empty(), e.explained) << e.code;
        EXPECT_EQ(!w.en.empty(), e.explained) << e.code;
        // Only the failures explain themselves.
        EXPECT_EQ(e.explained,
                  !qdx::core::EventIsSuccess(e.code) && !qdx::core::EventMessage(e.code).empty())
            << e.code;
    }
    struct {
        std::int32_t code;
        const char* zh;
        const char* en;
    } upgrades[] = {
        {-8, "设备关闭了连接", "the camera closed the connection"},
        {-9, "60 秒内没有收到设备的数据", "60 s without data from the camera"},
        {-10, "无法连接设备", "no connection"},
        {13, "设备报告升级成功（状态 13）", "the camera reported success (status 13)"},
        {5, "设备报告的升级状态 5（13 为成功）", "the camera's status 5 (13 is success)"},
        {-1, "设备报告的升级状态 -1（13 为成功）", "the camera's status -1 (13 is success)"},
        {0, "", ""},
    };
    for (const auto& u : upgrades) {
        const qdx::core::CodeWords w = qdx::core::UpgradeCodeWords(u.code);
        EXPECT_EQ(w.zh, u.zh) << u.code;
        EXPECT_EQ(w.en, u.en) << u.code;
    }
    // The failure texts of the four events differ from one another.
    EXPECT_NE(qdx::core::EventFailureWords(481).zh, qdx::core::EventFailureWords(483).zh);
}

}  // namespace
