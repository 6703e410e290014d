// The helpers every qdxctl command shares.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "args.h"
#include "camera_search.h"
#include "json_line.h"
#include "library_events.h"
#include "progress.h"
#include "terminal_text.h"
#include "upgrade_campaign.h"

namespace {

using namespace qdx::cli;

// What a function writes to stderr.
template <typename Fn>
std::string Stderr(Fn fn) {
    std::FILE* saved = stderr;
    stderr = std::tmpfile();
    fn();
    std::fflush(stderr);
    std::rewind(stderr);
    std::string out;
    for (int c = std::fgetc(stderr); c != EOF; c = std::fgetc(stderr)) {
        out += static_cast<char>(c);
    }
    std::fclose(stderr);
    stderr = saved;
    return out;
}

TEST(CliText, DisplayWidth) {
    struct {
        const char* text;
        std::size_t width;
    } cases[] = {
        {"", 0},
        {"cam-01", 6},
        {"摄像机12", 8},          // CJK ideographs take two columns
        {"ｶﾒﾗ", 3},               // halfwidth katakana take one
        {"ＡＢ", 4},              // fullwidth Latin take two
        {"e\xCC\x81", 1},         // e + combining acute
        {"\xEF\xBF\xBD", 1},      // U+FFFD
        {"\xFF\xFE", 2},          // invalid bytes: one replacement each
        {"\xF0\x9F\x93\xB7", 2},  // camera emoji
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
    }
}

TEST(CliText, ForTerminalDefusesControlCharacters) {
    EXPECT_EQ(ForTerminal("\x1b[2Jcam\x07\t\x7F"), "?[2Jcam???");
    EXPECT_EQ(ForTerminal("\xC2\x9B"
                          "31m"),
              "?31m");  // the C1 control CSI
    EXPECT_EQ(ForTerminal("摄像机"), "摄像机");
    EXPECT_EQ(ForTerminal("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(CliText, JsonStringIsAlwaysValidJson) {
    struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"", "\"\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {"\x1b\x01\x7F", "\"\\u001b\\u0001\\u007f\""},
        {"摄像机", "\"摄像机\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong '/', refused
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.text), c.json) << c.text;
    }
    EXPECT_EQ(
        JsonObject().Text("ip", "1.2.3.4").Number("port", 80).Bool("ok", true).Null("x").Str(),
        "{\"ip\":\"1.2.3.4\",\"port\":80,\"ok\":true,\"x\":null}");
}

TEST(CliText, SlotUtf8DecodesGbkAndStopsAtTheSlotEnd) {
    DeviceInfo info{};
    const char name[] = "\xC9\xE3\xCF\xF1\xBB\xFA";  // 摄像机 in GBK
    std::copy(name, name + 6, info.DevName);
    EXPECT_EQ(SlotUtf8(info.DevName), "摄像机");
    std::fill(std::begin(info.strSoftVer), std::end(info.strSoftVer), 'v');  // no NUL
    EXPECT_EQ(SlotUtf8(info.strSoftVer), std::string(66, 'v'));
}

std::string Printed(const Table& t) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&buf, &size);
    t.Print(f);
    std::fclose(f);
    std::string s(buf, size);
    std::free(buf);
    return s;
}

TEST(CliTable, AlignsByDisplayWidth) {
    Table t({"IP", "NAME", "MAC"});
    t.AddRow({"198.18.0.2", "摄像机1", "aa"});
    t.AddRow({"198.18.0.10", "cam\x1b", "bb"});
    EXPECT_EQ(Printed(t),
              "IP           NAME     MAC\n"
              "198.18.0.2   摄像机1  aa\n"
              "198.18.0.10  cam?     bb\n");
}

struct ParseCase {
    std::vector<std::string> args;
    std::optional<int> exit;
};

std::optional<int> Parse(const CommandSpec& spec, std::vector<std::string> args, Args* out) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    std::optional<int> r;
    Stderr([&] { r = ParseArgs(spec, static_cast<int>(argv.size()), argv.data(), out); });
    return r;
}

TEST(CliArgs, OptionsValuesAndOperands) {
    const CommandSpec spec{
        "reboot",   "IP...",
        "Reboots.", {{"--json", nullptr, "json"}, {"--wait", "SECONDS", "how long"}},
        1,          2};
    Args a;
    EXPECT_EQ(Parse(spec, {"--json", "--wait", "3", "1.2.3.4"}, &a), std::nullopt);
    EXPECT_TRUE(a.Has("--json"));
    EXPECT_EQ(a.Value("--wait"), "3");
    EXPECT_EQ(a.Operands(), std::vector<std::string>{"1.2.3.4"});
    EXPECT_EQ(Parse(spec, {"--wait=5", "--wait=6", "--", "--odd", "x"}, &a), std::nullopt);
    EXPECT_EQ(a.Value("--wait"), "6");
    EXPECT_FALSE(a.Has("--json"));
    EXPECT_EQ(a.Operands(), (std::vector<std::string>{"--odd", "x"}));

    const ParseCase bad[] = {
        {{"--bogus", "ip"}, kExitUsage},  {{"ip", "--wait"}, kExitUsage},
        {{"--json=1", "ip"}, kExitUsage}, {{}, kExitUsage},
        {{"a", "b", "c"}, kExitUsage},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(Parse(spec, c.args, &a), c.exit) << testing::PrintToString(c.args);
    }
}

TEST(CliEvents, QueueCopiesTheDataAndWaitsByCode) {
    EventQueue q;
    DeviceInfo info{};
    info.NetIpAddr[0] = '1';
    EventQueue::Callback(MSG_MC_SEARCH_REPLY, &info, &q);
    EventQueue::Callback(EVT_MODIFY_FAILED, nullptr, &q);
    std::uint8_t header[16] = {'t', 'm', 'v', 'd'};
    EventQueue::Callback(MSG_REBOOT_REPLY, header, &q);
    info.NetIpAddr[0] = '2';  // the library's buffer is reused at once

    const auto soon = EventQueue::Clock::now() + std::chrono::seconds(1);
    auto reboot = q.WaitForCode({MSG_REBOOT_REPLY, EVT_REBOOT_FAILED}, soon);
    ASSERT_TRUE(reboot);
    EXPECT_EQ(reboot->data.size(), 16u);
    auto first = q.WaitNext(soon);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, MSG_MC_SEARCH_REPLY);
    ASSERT_EQ(first->data.size(), sizeof(DeviceInfo));
    EXPECT_EQ(first->data[0], '1');
    auto rest = q.TakeAll();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(rest[0].data.empty());
    EXPECT_EQ(q.Received(), 3u);
    EXPECT_FALSE(q.WaitNext(EventQueue::Clock::now()));
}

TEST(CliProgress, DrawsOnATerminalOnlyAndErasesItsLine) {
    EXPECT_EQ(Stderr([] {
                  Progress p("searching...", true);
                  p.Update(0);
                  p.Update(3);
              }),
              "\r| searching... 0\r/ searching... 3\r\x1b[K");
    EXPECT_EQ(Stderr([] {
                  Progress p("searching...", false);
                  p.Update(3);
              }),
              "");
}

// The report file a campaign writes is what --resume reads back.
TEST(CampaignReport, ResumeReadsWhatTheReportWrote) {
    JsonObject o;
    o.Text("serial", "S\"1\\x").Text("ip", "198.18.0.1").Text("outcome", "upgraded");
    const std::string line = o.Str();
    EXPECT_EQ(JsonTextMember(line, "serial"), std::optional<std::string>("S\"1\\x"));
    EXPECT_EQ(JsonTextMember(line, "ip"), std::optional<std::string>("198.18.0.1"));
    EXPECT_EQ(JsonTextMember(line, "missing"), std::nullopt);
    // A key's name inside a value is no key.
    EXPECT_EQ(JsonTextMember("{\"text\":\"\\\"ip\\\":x\",\"code\":null}", "ip"), std::nullopt);
    EXPECT_EQ(JsonTextMember("{\"code\":null}", "code"), std::nullopt);

    char tmpl[] = "/tmp/qdx_report_XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    const std::string lines =
        "{\"serial\":\"A\",\"ip\":\"198.18.0.1\",\"outcome\":\"upgraded\"}\n"
        "{\"serial\":\"B\",\"ip\":\"198.18.0.2\",\"outcome\":\"failed\"}\n"
        "{\"serial\":\"\",\"ip\":\"198.18.0.3\",\"outcome\":\"upgraded\"}\n"
        "{\"serial\":\"D\",\"ip\":\"198.18.0.4\",\"outcome\":\"same_version\"}\n"
        "not json at all\n";
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(fd);
    UpgradedBefore before;
    std::string error;
    ASSERT_TRUE(ReadReportFile(tmpl, &before, &error));
    ::unlink(tmpl);
    EXPECT_EQ(before.serials, (std::set<std::string>{"A"}));
    EXPECT_EQ(before.ips, (std::set<std::string>{"198.18.0.3"}));
    EXPECT_TRUE(before.Has({"x", "198.18.0.9", "A", std::nullopt}));
    EXPECT_FALSE(before.Has({"x", "198.18.0.1", "B", std::nullopt})) << "by serial when it has one";
    EXPECT_TRUE(before.Has({"x", "198.18.0.3", "", std::nullopt}));
    UpgradedBefore none;
    EXPECT_TRUE(ReadReportFile("/tmp/qdx_report_that_is_not_there", &none, &error));
    EXPECT_TRUE(none.serials.empty());
}

// Who answered at an address decides whether a request to it may be sent,
// and what its outcome line may claim.
TEST(SharedAddress, HoldersAreEveryCameraHeardAtTheAddress) {
    SearchResult found;
    found.answeredAt = {
        {"198.18.1.4", "QS2", "02:58:3A:00:00:02"},
        {"198.18.1.4", "QS1", "02:58:3A:00:00:01"},
        {"198.18.1.5", "QS3", "02:58:3A:00:00:03"},
        // One serial number from two MACs at one address: two cameras.
        {"198.18.1.6", "QS4", "02:58:3A:00:00:04"},
        {"198.18.1.6", "QS4", "02:58:3A:00:00:05"},
    };
    struct {
        const char* ip;
        const char* holders;  // as a line names them
        bool refused;
    } cases[] = {
        {"198.18.1.4", "QS1, QS2", true},
        {"198.18.1.5", "QS3", false},
        {"198.18.1.6", "QS4 (MAC 02:58:3A:00:00:04), QS4 (MAC 02:58:3A:00:00:05)", true},
        {"198.18.1.7", "", false},  // nobody answered there: sent by address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        EXPECT_EQ(HolderNames(HoldersOf(found, c.ip)), c.holders);
        const std::string why = SharedAddressRefusal(found, c.ip);
        EXPECT_EQ(!why.empty(), c.refused) << why;
        if (c.refused) {
            EXPECT_NE(why.find(std::string(c.ip) + " is held by 2 cameras (" + c.holders + ")"),
                      std::string::npos)
                << why;
            EXPECT_NE(why.find("--force"), std::string::npos) << why;
        }
    }
}

}  // namespace
