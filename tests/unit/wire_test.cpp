#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qdxnet.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

using namespace qdx::wire;

TEST(MsgHeader, UpgradeStartOf1025ByteFile) {
    const HeaderBytes h =
        EncodeHeader(MSG_UPGRADE_START, static_cast<std::int32_t>(BlockCount(1025)), 1025);
    const HeaderBytes expected{0x74, 0x6D, 0x76, 0x64, 0xB0, 0x00, 0x00, 0x00,
                               0x02, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00};
    EXPECT_EQ(h, expected);
}

TEST(MsgHeader, RequestsCarryZerosWhereNoValueIsNamed) {
    const HeaderBytes h = EncodeHeader(MSG_MC_SEARCH);
    EXPECT_TRUE(HasMagic(h));
    EXPECT_EQ(LoadLe32(h.data()), MSG_MAGIC);
    for (std::size_t i = 4; i < 16; ++i) {
        EXPECT_EQ(h[i], i == 4 ? 0xC1 : (i == 5 ? 0x01 : 0x00)) << i;  // 449 = 0x1C1
    }
}

TEST(MsgHeader, DecodeRoundTripsNegativeParam) {
    const HeaderBytes h = EncodeHeader(MSG_UPGRADE_RESULT, -5, 0xFFFFFFFFu);
    const MsgHeader d = DecodeHeader(h.data());
    EXPECT_TRUE(d.IsGenuine());
    EXPECT_EQ(d.code, 179u);
    EXPECT_EQ(d.param, -5);
    EXPECT_EQ(d.length, 0xFFFFFFFFu);
}

TEST(MsgHeader, MagicMustMatchExactly) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool genuine;
    } cases[] = {
        {{'t', 'm', 'v', 'd', 0xC2, 1, 0, 0}, true},
        {{'d', 'v', 'm', 't', 0xC2, 1, 0, 0}, false},  // the other byte order
        {{'T', 'm', 'v', 'd'}, false},
        {{'t', 'm', 'v'}, false},  // too short to hold a magic
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasMagic(c.bytes), c.genuine);
    }
}

TEST(MsgHeader, BlockCounts) {
    struct {
        std::uint32_t length, blocks;
    } cases[] = {{0, 0},    {1, 1},        {1023, 1},         {1024, 1},
                 {1025, 2}, {1024 * 7, 7}, {1024 * 7 + 1, 8}, {0xFFFFFFFFu, 0x400000u},
                 {150, 1},  {1000000, 977}};
    for (const auto& c : cases) {
        EXPECT_EQ(BlockCount(c.length), c.blocks) << c.length;
    }
}

TEST(MsgHeader, CodeTable) {
    // The codes as they travel; a typo here would silence a whole operation.
    struct {
        int code, value;
    } cases[] = {{MSG_MC_SEARCH, 449},      {MSG_MC_SEARCH_REPLY, 450},
                 {MSG_BC_SEARCH, 209},      {MSG_BC_SEARCH_REPLY, 210},
                 {MSG_MC_MODIFY, 467},      {MSG_MC_MODIFY_REPLY, 468},
                 {MSG_UC_MODIFY, 225},      {MSG_UC_MODIFY_REPLY, 226},
                 {MSG_REBOOT, 465},         {MSG_REBOOT_REPLY, 466},
                 {MSG_RESET, 469},          {MSG_RESET_REPLY, 470},
                 {MSG_TIME_SYNC, 471},      {MSG_UPGRADE_START, 176},
                 {MSG_UPGRADE_RESULT, 179}, {MSG_FLASH_PROGRESS, 180},
                 {EVT_TIME_SYNC_SENT, 472}, {EVT_TIME_SYNC_FAILED, 484},
                 {EVT_REBOOT_FAILED, 481},  {EVT_MODIFY_FAILED, 482},
                 {EVT_RESET_FAILED, 483},   {PORT_MC_LOCAL, 60006},
                 {PORT_MC_DEVICE, 60007},   {PORT_DEVICE_CMD, 60008},
                 {PORT_BC, 60011},          {PORT_UC_MODIFY, 60022},
                 {PORT_UPGRADE, 60001},     {UPG_DONE, 101},
                 {UPG_FAILED, -1},          {UPG_REBOOTED, 102},
                 {UPG_REBOOT_FAILED, -2},   {UPG_STATUS_OK, 13},
                 {UPG_ERR_CLOSED, -8},      {UPG_ERR_TIMEOUT, -9},
                 {UPG_ERR_CONNECT, -10}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.value);
    }
    EXPECT_STREQ(MC_GROUP, "230.1.1.1");
    EXPECT_STREQ(BC_ADDRESS, "255.255.255.255");
}

TEST(DeviceInfo, SlotFilledWithoutNulGivesWholeSlotAndNoMore) {
    // A heap copy of exactly 404 bytes, so that ASan sees any read past it.
    auto* bytes = new std::uint8_t[kDeviceInfoSize];
    std::memset(bytes, 'v', kDeviceInfoSize);
    const auto* info = reinterpret_cast<const DeviceInfo*>(bytes);
    EXPECT_EQ(SlotText(info->strSoftVer).size(), 66u);
    EXPECT_EQ(SlotText(info->NetIpAddr).size(), 16u);
    delete[] bytes;
}

TEST(DeviceInfo, SlotStopsAtFirstNul) {
    DeviceInfo info{};
    std::memcpy(info.DevName, "cam\0junk", 8);
    EXPECT_EQ(SlotText(info.DevName), "cam");
    EXPECT_EQ(SlotText(info.NetMask), "");
}

TEST(DeviceInfo, WebPortIsLittleEndian) {
    DeviceInfo info{};
    auto* raw = reinterpret_cast<std::uint8_t*>(&info);
    raw[100] = 0x50;
    EXPECT_EQ(WebPort(info), 80);
    SetWebPort(info, 8080);
    EXPECT_EQ(raw[100], 0x90);
    EXPECT_EQ(raw[101], 0x1F);
    EXPECT_EQ(raw[102], 0);
}

TEST(DeviceInfo, PutSlotTextRefusesWhatDoesNotFit) {
    DeviceInfo info{};
    EXPECT_TRUE(PutSlotText(info.NetIpAddr, "255.255.255.255"));  // 15 + NUL
    EXPECT_EQ(SlotText(info.NetIpAddr), "255.255.255.255");
    EXPECT_FALSE(PutSlotText(info.NetIpAddr, "255.255.255.2555"));
    EXPECT_EQ(SlotText(info.NetIpAddr), "255.255.255.255");
}

TEST(DeviceInfoBrief, ShortTextsLeaveZerosBehindEachNul) {
    DeviceInfo info;
    std::memset(&info, 0xAA, sizeof info);  // junk behind every NUL
    PutSlotText(info.NetIpAddr, "198.18.12.3");
    PutSlotText(info.NetGateway, "198.18.12.1");
    PutSlotText(info.NetMacAddr, "02:58:3A:0B:1C:2D");
    PutSlotText(info.strSerialNo, "SN0001");
    PutSlotText(info.strSoftVer, "V1.2");
    PutSlotText(info.strHardVer, "H3");
    const DeviceInfoBrief b = MakeBrief(info);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&b);
    struct {
        std::size_t offset, width;
        const char* text;
    } slots[] = {{0, 16, "198.18.12.3"}, {16, 16, "198.18.12.1"}, {32, 24, "02:58:3A:0B:1C:2D"},
                 {56, 24, "SN0001"},     {80, 24, "V1.2"},        {104, 24, "H3"}};
    for (const auto& s : slots) {
        const std::size_t n = std::strlen(s.text);
        EXPECT_EQ(std::memcmp(raw + s.offset, s.text, n), 0) << s.text;
        for (std::size_t i = n; i < s.width; ++i) {
            EXPECT_EQ(raw[s.offset + i], 0) << s.text << " byte " << i;
        }
    }
}

TEST(DeviceInfoBrief, LongTextsAreCutAtTheSlotsLastByteNeverInsideAGbkCharacter) {
    DeviceInfo info{};
    const std::string serial(40, 'S');
    PutSlotText(info.strSerialNo, serial);
    // 22 ASCII bytes, then a two-byte GBK character (0xD6 0xD0) that would end
    // at byte 24: only 23 bytes fit, so the whole character goes.
    std::string soft(22, 'v');
    soft += "\xD6\xD0tail";
    PutSlotText(info.strSoftVer, soft);
    const DeviceInfoBrief b = MakeBrief(info);
    EXPECT_EQ(SlotText(b.strSerialNo), std::string(23, 'S'));
    EXPECT_EQ(SlotText(b.strSoftVer), std::string(22, 'v'));
}

TEST(DeviceInfoBrief, AppliedToARecordSetsTheSixSlotsAndKeepsEveryOtherByte) {
    DeviceInfo record;
    std::memset(&record, 0xAA, sizeof record);
    DeviceInfoBrief brief;
    std::memset(&brief, 0, sizeof brief);
    PutSlotText(brief.NetIpAddr, "198.18.7.9");
    PutSlotText(brief.NetGateway, "198.18.7.1");
    // A MAC slot filled to its last byte, no NUL: the record's shorter slot
    // takes what fits.
    std::memset(brief.NetMacAddr, 'M', sizeof brief.NetMacAddr);
    PutSlotText(brief.strSerialNo, "SN0042");
    PutSlotText(brief.strSoftVer, "V2.0");
    PutSlotText(brief.strHardVer, "H9");
    DeviceInfo expected = record;
    ApplyBrief(brief, record);

    struct {
        char* slot;
        std::size_t width;
        std::string text;
    } slots[] = {{expected.NetIpAddr, sizeof expected.NetIpAddr, "198.18.7.9"},
                 {expected.NetGateway, sizeof expected.NetGateway, "198.18.7.1"},
                 {expected.NetMacAddr, sizeof expected.NetMacAddr, std::string(19, 'M')},
                 {expected.strSerialNo, sizeof expected.strSerialNo, "SN0042"},
                 {expected.strSoftVer, sizeof expected.strSoftVer, "V2.0"},
                 {expected.strHardVer, sizeof expected.strHardVer, "H9"}};
    for (const auto& s : slots) {
        std::memset(s.slot, 0, s.width);
        std::memcpy(s.slot, s.text.data(), s.text.size());
    }
    const auto* got = reinterpret_cast<const std::uint8_t*>(&record);
    const auto* want = reinterpret_cast<const std::uint8_t*>(&expected);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        EXPECT_EQ(got[i], want[i]) << "byte " << i;
    }
}

TEST(DeviceInfoBrief, AppliedBackItGivesTheBriefItCameFrom) {
    DeviceInfo info{};
    PutSlotText(info.NetIpAddr, "198.18.3.4");
    PutSlotText(info.NetMacAddr, "02:58:3A:00:03:04");
    PutSlotText(info.strSerialNo, std::string(40, 'S'));
    const DeviceInfoBrief brief = MakeBrief(info);
    DeviceInfo other{};
    ApplyBrief(brief, other);
    const DeviceInfoBrief again = MakeBrief(other);
    EXPECT_EQ(std::memcmp(&brief, &again, sizeof brief), 0);
}

TEST(GbkFitLength, Cases) {
    struct {
        std::string text;
        std::size_t max, fit;
    } cases[] = {{"abc", 5, 3},
                 {"abcdef", 3, 3},
                 {"\xD6\xD0\xCE\xC4", 3, 2},
                 {"\xD6\xD0\xCE\xC4", 4, 4},
                 {"a\xD6\xD0", 2, 1},
                 {"\x80z", 1, 1},
                 {"a\xD6", 2, 2}};  // a lone lead byte at the end counts as one byte
    for (const auto& c : cases) {
        EXPECT_EQ(GbkFitLength(c.text, c.max), c.fit) << c.text << " " << c.max;
    }
}
