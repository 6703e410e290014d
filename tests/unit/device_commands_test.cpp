// The rules of the main window's device commands: selection by ticks, what an
// edit sends, and the browser's address, command line and argument vector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/device_rows.h"
#include "model/browser_command.h"
#include "model/device_commands.h"
#include "samples.h"
#include "wire/device_info.h"

namespace {

namespace core = qdx::core;
namespace model = qdx::model;
using model::ListCommand;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fields other than the address and the serial number come from SampleRecord, so a test can change
// one byte and know that nothing else differs.
DeviceInfo Record(const std::string& ip, const std::string& serial) {
    return qdx::test::SampleRecord({.ip = ip, .serial = serial});
}

// A list of n rows with the given rows ticked.
core::DeviceRows Rows(std::size_t n, const std::vector<std::size_t>& ticked) {
    core::DeviceRows rows;
    for (std::size_t i = 0; i < n; ++i) {
        rows.AddDeviceRow(std::make_unique<DeviceInfo>(
            Record("198.18.0." + std::to_string(i + 1), "SN" + std::to_string(i))));
    }
    // Ticks are set by row index, so the rows must be in place first. The order of `ticked` is
    // kept here on purpose: {3, 1, 2} ticks row 3 first, yet the expected selections are in row
    // order.
    for (std::size_t i : ticked) {
        rows.SetTick(i, true);
    }
    return rows;
}

TEST(SelectRows, EachCommandByItsTicks) {
    using Rows_ = std::vector<std::size_t>;
    // The literals below pin the exact wording. The edit prompt and the general one differ only in
    // the closing "!", so swapping the two constants would show up here.
    const std::string edit(model::kMsgSelectDeviceToEdit);
    const std::string select(model::kMsgSelectDevice);
    const std::string one(model::kMsgOnlyOneDevice);
    EXPECT_EQ(edit, "请选择设备!");
    EXPECT_EQ(select, "请选择设备");
    EXPECT_EQ(one, "只能勾选一台设备");
    struct Case {
        ListCommand command;
        std::size_t rows;
        Rows_ ticked;
        bool run;
        std::string message;
        Rows_ concerns;
    };
    // The fields run: command, rows in the list, ticked rows, whether it runs, message, rows
    // concerned. A refusal with an empty message is a silent one, which happens only for an empty
    // list. The time sync needs rows in the list but no ticks, and its selection names no rows
    // even when all are ticked.
    const Case cases[] = {
        // An empty list: nothing at all, for every command.
        {ListCommand::kModify, 0, {}, false, "", {}},
        {ListCommand::kRestoreSettings, 0, {}, false, "", {}},
        {ListCommand::kReboot, 0, {}, false, "", {}},
        {ListCommand::kOpenWebPage, 0, {}, false, "", {}},
        {ListCommand::kTimeSync, 0, {}, false, "", {}},
        // No row ticked.
        {ListCommand::kModify, 3, {}, false, edit, {}},
        {ListCommand::kRestoreSettings, 3, {}, false, select, {}},
        {ListCommand::kReboot, 3, {}, false, select, {}},
        {ListCommand::kOpenWebPage, 3, {}, false, select, {}},
        {ListCommand::kTimeSync, 3, {}, true, "", {}},
        // One row ticked.
        {ListCommand::kModify, 3, {1}, true, "", {1}},
        {ListCommand::kRestoreSettings, 3, {2}, true, "", {2}},
        {ListCommand::kReboot, 3, {0}, true, "", {0}},
        {ListCommand::kOpenWebPage, 3, {1}, true, "", {1}},
        {ListCommand::kTimeSync, 3, {1}, true, "", {}},
        // Several: the edit takes the lowest row, the web page every one.
        {ListCommand::kModify, 4, {3, 1, 2}, true, "", {1}},
        {ListCommand::kRestoreSettings, 4, {0, 3}, false, one, {}},
        {ListCommand::kReboot, 4, {1, 2}, false, one, {}},
        {ListCommand::kOpenWebPage, 4, {3, 0, 2}, true, "", {0, 2, 3}},
        {ListCommand::kTimeSync, 4, {0, 1, 2, 3}, true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << static_cast<int>(c.command) << ", "
                                        << c.rows << " rows, " << c.ticked.size() << " ticked");
        const core::DeviceRows rows = Rows(c.rows, c.ticked);
        const model::Selection s = model::SelectRows(rows, c.command);
        EXPECT_EQ(s.run, c.run);
        EXPECT_EQ(std::string(s.message), c.message);
        EXPECT_EQ(s.rows, c.concerns);
    }
}

// The last argument picks the mode: false for network, true for MAC. No result means there is
// nothing to send, which is not the same as a result holding an empty text.
TEST(ModifyTarget, NothingUnchangedMulticastInNetworkModeOldAddressInMacMode) {
    const DeviceInfo before = Record("198.19.1.64", "SN");
    EXPECT_FALSE(model::ModifyTarget(before, before, false));
    EXPECT_FALSE(model::ModifyTarget(before, before, true));

    // Any one of the 404 bytes counts, the reserved ones and the last too.
    for (std::size_t at : {std::size_t{0}, std::size_t{104}, std::size_t{403}}) {
        // A fresh copy for each offset keeps the difference to a single byte; the offsets are the
        // first byte, one in between and the last of the 404.
        DeviceInfo edited = before;
        // Flipping a bit changes the byte whatever it held before, whereas storing a fixed value
        // could happen to match it.
        reinterpret_cast<unsigned char*>(&edited)[at] ^= 0x01;
        const auto network = model::ModifyTarget(before, edited, false);
        ASSERT_TRUE(network) << at;
        // In network mode the target is present but empty, all zeros, and carries no device
        // address.
        EXPECT_EQ(*network, model::TargetText{});
        const auto mac = model::ModifyTarget(before, edited, true);
        // The assertion has to stop the test here, because the next line dereferences the result.
        ASSERT_TRUE(mac) << at;
        EXPECT_STREQ(mac->data(), "198.19.1.64");  // the address from before the edit
    }
}

TEST(ModifyTarget, AFullAddressSlotStillGivesATerminatedText) {
    DeviceInfo r{};
    std::memcpy(r.NetIpAddr, "1234567890123456", 16);  // no NUL in the slot
    // With the gateway not empty, a copy that ran on into it would bring the 'x' along instead of
    // happening to stop at a zero byte.
    r.NetGateway[0] = 'x';
    const model::TargetText t = model::TargetTextOf(r);
    EXPECT_EQ(std::string(t.data()), "1234567890123456");
}

// An address has to be non-empty, pass IsValidIpText and be at most 15 characters long. The
// 16-character case isolates the length rule: its six segments are each in range without leading
// zeros, and the validator does not limit their number.
TEST(WebPage, WhichAddressesQualify) {
    struct {
        const char* ip;
        bool qualifies;
    } cases[] = {
        {"198.19.1.64", true},
        {"198.18.0.1.", true},  // IsValidIpText lets a trailing dot pass
        {"1.2", true},
        {"255.255.255.255", true},    // 15 characters
        {"11.22.33.44.5.66", false},  // 16
        {"", false},
        {"198.18.0.a", false},
        {"198.18.0.1 ", false},
        {"198.18.0.1;x", false},
        {"198.19.01.5", false},  // digits and dots, but IsValidIpText refuses it
        {"198.18.0.256", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model::QualifiesForWebPage(c.ip), c.qualifies) << c.ip;
    }
}

// The text starts with a blank, which BrowserArguments later drops, so comparisons on this value
// must include it.
TEST(WebPage, AddressText) {
    EXPECT_EQ(model::WebAddress("198.19.1.64", 80), " http://198.19.1.64:80");
    EXPECT_EQ(model::WebAddress("198.18.0.2", 8080), " http://198.18.0.2:8080");
    EXPECT_EQ(model::WebAddress("198.18.0.2", -1), " http://198.18.0.2:-1");  // signed
}

// An unset variable (null) and an empty one are treated alike; a set value is returned whole, its
// arguments included.
TEST(WebPage, BrowserFromTheEnvironmentElseXdgOpen) {
    EXPECT_EQ(model::FindBrowserCommand(nullptr), "xdg-open");
    EXPECT_EQ(model::FindBrowserCommand(""), "xdg-open");
    EXPECT_EQ(model::FindBrowserCommand("firefox --new-tab"), "firefox --new-tab");
}

// Windows has no xdg-open: without $BROWSER the page goes to the shell, which
// opens the user's default browser; a set $BROWSER is run there too.
TEST(WebPage, WindowsOpensTheDefaultBrowserUnlessBrowserIsSet) {
#ifdef _WIN32
    constexpr bool kWindows = true;
#else
    constexpr bool kWindows = false;
#endif
    EXPECT_EQ(model::OpensInDefaultBrowser(nullptr), kWindows);
    EXPECT_EQ(model::OpensInDefaultBrowser(""), kWindows);
    EXPECT_FALSE(model::OpensInDefaultBrowser("firefox --new-tab"));
}

// With i the position of the first ".exe" and len the line's length, the line is cut to i + 5
// characters only if i < len - 5. The extra character is the closing quote or the blank. For
// `ab.exe" `, i is 2 and len is 8, so 2 < 3 holds and 7 characters stay; without the final blank
// len is 7, 2 < 2 fails and the line stays whole.
TEST(WebPage, CuttingTheCommandLineAfterExe) {
    struct {
        const char* line;
        const char* cut;
    } cases[] = {
        // A quoted program path keeps its closing quote; the arguments go.
        {"\"C:\\Program Files\\Web\\browser.exe\" -osint -url \"%1\"",
         "\"C:\\Program Files\\Web\\browser.exe\""},
        // Unquoted: the blank after ".exe" stays.
        {"C:\\web\\b.exe -nohome", "C:\\web\\b.exe "},
        {"firefox --new-window", "firefox --new-window"},  // no ".exe": whole
        {"b.exe", "b.exe"},                                // ends 5 before the end: whole
        {"ab.exe\"", "ab.exe\""},                          // one character after: i = len - 5
        {"ab.exe\" ", "ab.exe\""},                         // i = len - 6: cut
        {"a.EXE -x", "a.EXE -x"},                          // lower case only
        {"a.exe.exe -x", "a.exe."},                        // the first one counts
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model::CutBrowserCommand(c.line), c.cut) << c.line;
    }
}

// Blanks and tabs separate words, and either kind of quote protects them. Quotes are removed
// without ending a word, so `a"b c"d` is the one word `ab cd`. Backslashes are ordinary
// characters, which keeps Windows paths intact. An empty pair of quotes gives one empty word,
// while a blank line gives none.
TEST(WebPage, SplittingIntoWordsWithoutExpansion) {
    using Words = std::vector<std::string>;
    struct {
        const char* line;
        Words words;
    } cases[] = {
        {"firefox", {"firefox"}},
        {"  firefox \t --new-tab  ", {"firefox", "--new-tab"}},
        {"\"C:\\Program Files\\b.exe\"", {"C:\\Program Files\\b.exe"}},
        {"'/opt/my browser/run' -x", {"/opt/my browser/run", "-x"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"$HOME/b `id` *;rm", {"$HOME/b", "`id`", "*;rm"}},  // nothing is expanded
        {"\"\"", {""}},
        {"\"open to the end", {"open to the end"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model::SplitCommandWords(c.line), c.words) << c.line;
    }
}

TEST(WebPage, ArgumentVectorEndsWithTheAddressAsOneArgument) {
    // The address is built with its leading blank, and the expected vectors show it gone. In the
    // first case the cut after ".exe" also removes `-osint -url "%1"`, so only the program and the
    // address remain.
    const std::string address = model::WebAddress("198.18.0.2", 8080);
    EXPECT_THAT(
        model::BrowserArguments("\"/opt/Web Browser/browser.exe\" -osint -url \"%1\"", address),
        ElementsAre("/opt/Web Browser/browser.exe", "http://198.18.0.2:8080"));
    EXPECT_THAT(model::BrowserArguments("firefox --new-window", address),
                ElementsAre("firefox", "--new-window", "http://198.18.0.2:8080"));
    EXPECT_THAT(model::BrowserArguments("xdg-open", address),
                ElementsAre("xdg-open", "http://198.18.0.2:8080"));
    // Without a program there is nothing to run, so the vector is empty rather than holding the
    // address alone. That covers a blank line and one whose first word is an empty pair of quotes.
    EXPECT_THAT(model::BrowserArguments("  ", address), IsEmpty());
    EXPECT_THAT(model::BrowserArguments("\"\" -x", address), IsEmpty());
}

// The entries keep their quotes, since splitting into words happens later and still needs them.
// Quoting is also what saves the colon of a drive letter: `"C:\Web\b.exe" -url` stays one entry.
TEST(WebPage, BrowserListIsColonSeparatedOutsideQuotes) {
    using Entries = std::vector<std::string>;
    struct {
        const char* list;
        Entries entries;
    } cases[] = {
        {"firefox", {"firefox"}},
        {"firefox:chromium --new-window:xdg-open",
         {"firefox", "chromium --new-window", "xdg-open"}},
        {"::firefox::", {"firefox"}},  // empty entries dropped
        {"'/opt/a:b/run' -x:lynx", {"'/opt/a:b/run' -x", "lynx"}},
        {"\"C:\\Web\\b.exe\" -url", {"\"C:\\Web\\b.exe\" -url"}},
        {":", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model::SplitBrowserList(c.list), c.entries) << c.list;
    }
}

TEST(WebPage, PlaceholderTakesTheAddressWhereItStands) {
    const std::string address = model::WebAddress("198.18.0.2", 8080);
    // The placeholder is replaced inside its word, and the address is then not added at the end as
    // well.
    EXPECT_THAT(model::BrowserArguments("browser --url=%s --new-tab", address),
                ElementsAre("browser", "--url=http://198.18.0.2:8080", "--new-tab"));
    EXPECT_THAT(model::BrowserArguments("browser %s %s", address),
                ElementsAre("browser", "http://198.18.0.2:8080", "http://198.18.0.2:8080"));
    // An address is never searched again for a placeholder.
    EXPECT_THAT(model::BrowserArguments("b %s", " %s%s"), ElementsAre("b", "%s%s"));
    // "%1" is no placeholder: the address goes last.
    EXPECT_THAT(model::BrowserArguments("b -url %1", address),
                ElementsAre("b", "-url", "%1", "http://198.18.0.2:8080"));
}

TEST(WebPage, CandidatesOfAListInOrder) {
    const std::string address = model::WebAddress("198.18.0.2", 80);
    // The list has four entries. The second has an empty program word and the last is only blanks,
    // so both drop out and the remaining two keep their order. Each candidate handles the address
    // by itself: the first gets it appended, the other has it in place of %s.
    EXPECT_THAT(model::BrowserCandidates("/no/such:'' -x:lynx %s -dump:  ", address),
                ElementsAre(ElementsAre("/no/such", "http://198.18.0.2:80"),
                            ElementsAre("lynx", "http://198.18.0.2:80", "-dump")));
    EXPECT_THAT(model::BrowserCandidates(":  :", address), IsEmpty());
}

}  // namespace
