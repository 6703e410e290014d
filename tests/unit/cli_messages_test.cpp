// qdxctl's catalog of texts and the choice of the run's language: every
// message has both forms with the same holes, the language follows the
// variables as gettext reads them, and a failure keeps its English for JSON.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/system.h"
#include "core/camera_address.h"
#include "core/device_marks.h"
#include "core/param_rules.h"
#include "core/utf8_text.h"
#include "core_texts.h"
#include "messages.h"

namespace {

using namespace qdx::cli;

bool HasCjk(std::string_view text) {
    while (!text.empty()) {
        const char32_t cp = qdx::core::NextCodePoint(text);
        if ((cp >= 0x3000 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

std::size_t Holes(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("{}"); at != std::string_view::npos;
         at = text.find("{}", at + 2)) {
        ++n;
    }
    return n;
}

TEST(CliMessages, EveryEntryHasBothFormsWithTheSameHoles) {
    const std::vector<MessageForms>& catalog = Catalog();
    ASSERT_EQ(catalog.size(), static_cast<std::size_t>(Msg::kCount));
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const MessageForms& m = catalog[i];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(static_cast<std::size_t>(m.id), i);
        ASSERT_NE(m.en, nullptr);
        ASSERT_NE(m.zh, nullptr);
        EXPECT_NE(std::string_view(m.en), "");
        EXPECT_NE(std::string_view(m.zh), "");
        EXPECT_FALSE(HasCjk(m.en)) << m.en;
        // A Chinese form is Chinese, but for an option's own name.
        const bool optionName = std::string_view(m.en).substr(0, 2) == "--";
        EXPECT_TRUE(HasCjk(m.zh) || (optionName && std::string_view(m.en) == m.zh)) << m.zh;
        EXPECT_EQ(Holes(m.en), Holes(m.zh)) << m.en << " / " << m.zh;
    }
}

TEST(CliMessages, TheRunsLanguagePicksTheFormAndJsonKeepsEnglish) {
    SetRunLanguage(Language::kChinese);
    EXPECT_STREQ(Tr(Msg::kNothingSent), "未发送任何内容");
    EXPECT_EQ(Tr(Msg::kUnknownOption, {"--x"}), "未知选项“--x”");
    const Said said = Say(Msg::kWantsYes, {Say(Msg::kRefuseResetMany, {"3"})});
    EXPECT_EQ(said.shown, "将 3 台设备恢复出厂设置：没有可询问的终端，须给出 --yes");
    EXPECT_EQ(said.en,
              "resetting 3 cameras to their factory settings without a terminal to ask on "
              "wants --yes");
    // A camera's text is the same in both forms.
    const Said joined = Said("QS1: ") + Say(Msg::kNoCameraAnswered);
    EXPECT_EQ(joined.shown, "QS1: 没有设备应答");
    EXPECT_EQ(joined.en, "QS1: no camera answered");
    SetRunLanguage(Language::kEnglish);
    EXPECT_STREQ(Tr(Msg::kNothingSent), "nothing was sent");
    EXPECT_EQ(Say(Msg::kNoCameraAt, {"198.18.1.2"}).shown, "no camera at 198.18.1.2 answered");
}

TEST(CliMessages, HolesFillInOrderAndSurplusStaysOut) {
    EXPECT_EQ(FillIn("{} of {}", {"1", "2"}), "1 of 2");
    EXPECT_EQ(FillIn("{} of {}", {"1"}), "1 of {}");
    EXPECT_EQ(FillIn("none", {"1"}), "none");
    EXPECT_EQ(FillIn("{}{}", {"{}", "x"}), "{}x");
}

// The variables as gettext reads them: the locale decides whether messages
// are translated at all, LANGUAGE then says into what.
TEST(CliMessages, TheLanguageIsReadAsGettextReadsIt) {
    const struct {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> wanted;
        Language chosen;
    } kCases[] = {
        {nullptr, nullptr, nullptr, nullptr, {}, Language::kEnglish},
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", {"zh"}, Language::kChinese},
        {nullptr, nullptr, nullptr, "zh_TW", {"zh"}, Language::kChinese},
        {nullptr, nullptr, nullptr, "C", {}, Language::kEnglish},
        {nullptr, nullptr, nullptr, "POSIX", {}, Language::kEnglish},
        {nullptr, nullptr, nullptr, "C.UTF-8", {}, Language::kEnglish},
        {"zh_CN", nullptr, nullptr, "C.UTF-8", {}, Language::kEnglish},
        {"zh_CN", nullptr, nullptr, nullptr, {}, Language::kEnglish},
        {"zh_CN:en", nullptr, nullptr, "en_US.UTF-8", {"zh", "en"}, Language::kChinese},
        {"fr:zh", nullptr, nullptr, "de_DE", {"fr", "zh", "de"}, Language::kChinese},
        {"fr", nullptr, nullptr, "de_DE", {"fr", "de"}, Language::kEnglish},
        {"en", nullptr, nullptr, "zh_CN.UTF-8", {"en", "zh"}, Language::kEnglish},
        {"", nullptr, nullptr, "zh_CN.UTF-8", {"zh"}, Language::kChinese},
        {nullptr, "en_GB.UTF-8", "zh_CN", "zh_CN", {"en"}, Language::kEnglish},
        {nullptr, "", "zh_CN.GB18030", "en_US", {"zh"}, Language::kChinese},
        {nullptr, "C", "zh_CN", "zh_CN", {}, Language::kEnglish},
        {nullptr, nullptr, nullptr, "ZH_cn@stroke", {"zh"}, Language::kChinese},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + (c.lcAll ? c.lcAll : "-") +
                     " " + (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-"));
        const std::vector<std::string> wanted =
            qdx::base::MessageLanguagesFrom(c.language, c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(wanted, c.wanted);
        EXPECT_EQ(LanguageFrom(wanted), c.chosen);
    }
}

// The rules' own texts, as the shared rules make them, read back into
// English: a rule whose wording drifts from the catalog's form shows up here
// as Chinese left in an English run.
TEST(CliRuleTexts, TheRulesTextsReadBackIntoEnglish) {
    namespace core = qdx::core;
    const struct {
        std::string chinese;
        std::string english;
    } kCases[] = {
        {core::CameraAddressProblem("0.0.0.0", "255.255.255.0"),
         "the IP address cannot be 0.0.0.0: the camera could not be reached"},
        {core::CameraAddressProblem("127.0.0.5", "255.0.0.0"),
         "the IP address 127.0.0.5 is a loopback address (127.x.x.x) and cannot be a camera's"},
        {core::CameraAddressProblem("198.18.1.255", "255.255.255.0"),
         "the IP address 198.18.1.255 is the broadcast address of the subnet "
         "198.18.1.0/255.255.255.0 and cannot be a camera's"},
        {core::CameraAddressProblem("198.18.1.0", "255.255.255.0"),
         "the IP address 198.18.1.0 is the network address of the subnet "
         "198.18.1.0/255.255.255.0 and cannot be a camera's"},
        {core::AddressOnGatewayProblem("198.18.1.1", "198.18.1.1"),
         "the IP address 198.18.1.1 is the camera's own default gateway 198.18.1.1 and cannot be "
         "its address"},
        {core::OutsideSubnetProblem("198.18.2.1", "198.18.1.250", "255.255.255.0"),
         "the IP address 198.18.2.1 is not in the subnet of the start address 198.18.1.250 "
         "(198.18.1.0/255.255.255.0)"},
        {core::HeldAddressMessage("198.18.1.2", {"QS1", "QS2"}),
         "the IP address 198.18.1.2 is held by QS1, QS2"},
        {core::TooLongMessage("设备名称", 24), "the device name is too long, at most 23 bytes"},
        {core::NotGbkMessage("设备名称"),
         "the device name holds characters the camera cannot store"},
        {std::string(core::kMsgGatewayWrong), "the default gateway is wrong!"},
        {std::string(core::kMsgMacFormat),
         "the MAC address is malformed; a MAC address has the form \"02:58:3A:**:**:**\""},
        {Chinese(Msg::kCoreHeldForce, {"198.18.1.2", "QS1"}),
         "the IP address 198.18.1.2 is held by QS1 (--force takes it all the same)"},
        // A text the catalog has no form of is shown as it is.
        {"别的文字", "别的文字"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.chinese);
        ASSERT_FALSE(c.chinese.empty());
        SetRunLanguage(Language::kEnglish);
        EXPECT_EQ(RuleText(c.chinese), c.english);
        SetRunLanguage(Language::kChinese);
        EXPECT_EQ(RuleText(c.chinese), c.chinese);
    }
    SetRunLanguage(Language::kEnglish);
    const Said refusal = RuleRefusal({std::string(core::kMsgMacEmpty), "别的文字"}, "; ");
    EXPECT_EQ(refusal.shown, "the MAC address cannot be empty; 别的文字");
    EXPECT_EQ(refusal.en, std::string(core::kMsgMacEmpty) + "; 别的文字")
        << "JSON keeps the rule's";
}

// Every form of a rule's text, filled with values, reads back into its own
// English with the same values: no form shadows another.
TEST(CliRuleTexts, EveryFormReadsBackItsOwnValues) {
    SetRunLanguage(Language::kEnglish);
    for (const MessageForms& m : Catalog()) {
        const std::string_view name(m.name);
        if (name.substr(0, 5) != "kCore") {
            continue;
        }
        SCOPED_TRACE(m.name);
        const std::vector<std::string_view> values{"198.18.0.1", "QS7", "255.255.0.0", "V9"};
        const std::string chinese = FillIn(m.zh, values);
        EXPECT_EQ(RuleText(chinese), FillIn(m.en, values));
    }
}

}  // namespace
