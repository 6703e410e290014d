#include <gtest/gtest.h>

#include <cstring>

#include "core/gbk_codec.h"
#include "core/ip_text.h"
#include "samples.h"
#include "wire/device_info.h"

namespace {

using qdx::core::CompareByIp;
using qdx::core::IsValidIpText;

TEST(IsValidIpText, Table) {
    struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"198.19.1.10", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"198.19.01.5", false},   // leading zero in a 2-character segment
        {"198.18.0.010", false},  // and in a 3-character one
        {"1..2", false},
        {".1.2.3", false},
        {"198.18.0.a", false},
        {"198.18.0.256", false},
        {"198.18.0.1.", true},  // the empty last segment gets no test
        {"1.2", true},
        {"1.2.3.4.5", true},
        {"0001", true},  // four characters: no leading-zero test, value 1
        {"4294967296", false},
        {"99999999999999999999999", false},
        {"1.2.3.4 ", false},
        {"-1.2.3.4", false},
        {"00", false},
        {"000", false},
        {"0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidIpText(c.text), c.valid) << '"' << c.text << '"';
    }
    EXPECT_FALSE(IsValidIpText(nullptr));
}

TEST(IsListedCameraAddress, ValidAndNotEmpty) {
    using qdx::core::IsListedCameraAddress;
    EXPECT_TRUE(IsListedCameraAddress("198.18.0.1"));
    EXPECT_FALSE(IsListedCameraAddress(""));  // valid for IsValidIpText, but no address
    EXPECT_FALSE(IsListedCameraAddress("198.18.0.256"));
    // A full slot has no NUL: the view's length is all there is.
    EXPECT_TRUE(IsListedCameraAddress(std::string_view("198.18.0.19xx", 11)));
}

DeviceInfo WithIp(const char* ip) {
    return qdx::test::SampleRecord({.ip = ip});
}

TEST(CompareByIp, NumericOrderAndRefusedTextsLast) {
    struct {
        const char *a, *b;
        int result;
    } cases[] = {
        {"9.255.255.255", "198.18.0.2", -1},  // numeric, not text order
        {"198.18.0.2", "9.255.255.255", 1},
        {"198.18.0.2", "198.18.0.2", 0},
        {"198.18.0.10", "198.18.0.9", 1},
        {"not an ip", "198.18.0.1", 1},
        {"not an ip", "255.255.255.255", 0},  // the same all-ones value
        {"", "198.18.0.1", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareByIp(WithIp(c.a), WithIp(c.b)), c.result) << c.a << " vs " << c.b;
    }
    DeviceInfo full{};
    std::memset(full.NetIpAddr, '1', sizeof full.NetIpAddr);  // no NUL in the slot
    EXPECT_EQ(CompareByIp(full, WithIp("198.18.0.1")), 1);
}

TEST(GbkCodec, RoundTripsChineseAndMarksBadBytes) {
    const std::string gbk = "\xC9\xE3\xCF\xF1\xBB\xFA-01";  // 摄像机-01
    EXPECT_EQ(qdx::core::GbkToUtf8(gbk), "摄像机-01");
    EXPECT_EQ(qdx::core::Utf8ToGbk("摄像机-01").value(), gbk);
    EXPECT_EQ(qdx::core::GbkToUtf8("a\xFF"
                                   "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(qdx::core::GbkToUtf8("ab\xC9"), "ab\xEF\xBF\xBD");         // cut short at the end
    EXPECT_FALSE(qdx::core::Utf8ToGbk("\xF0\x9F\x98\x80").has_value());  // no GBK for it
    EXPECT_FALSE(qdx::core::Utf8ToGbk("\xC3").has_value());              // not UTF-8
    EXPECT_EQ(qdx::core::GbkToUtf8(""), "");
}

}  // namespace
