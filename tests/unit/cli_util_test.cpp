// The helpers every qdxctl command shares.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "args.h"
#include "base/system.h"
#include "camera_search.h"
#include "heard_index.h"
#include "json_line.h"
#include "library_events.h"
#include "progress.h"
#include "terminal_text.h"
#include "time_scale.h"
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
    EXPECT_EQ(JsonObject().Texts("none", {}).Texts("held_by", {"QS1", "a\"b"}).Str(),
              "{\"none\":[],\"held_by\":[\"QS1\",\"a\\\"b\"]}");
}

TEST(CliText, SlotUtf8DecodesGbkAndStopsAtTheSlotEnd) {
    DeviceInfo info{};
    const char name[] = "\xC9\xE3\xCF\xF1\xBB\xFA";  // 摄像机 in GBK
    std::copy(name, name + 6, info.DevName);
    EXPECT_EQ(SlotUtf8(info.DevName), "摄像机");
    std::fill(std::begin(info.strSoftVer), std::end(info.strSoftVer), 'v');  // no NUL
    EXPECT_EQ(SlotUtf8(info.strSoftVer), std::string(66, 'v'));
}

std::string PrintedBy(const std::function<void(std::FILE*)>& print) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&buf, &size);
    print(f);
    std::fclose(f);
    std::string s(buf, size);
    std::free(buf);
    return s;
}

std::string Printed(const Table& t) {
    return PrintedBy([&](std::FILE* f) { t.Print(f); });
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

// Rows made as the table prints them come out as kept rows do: measured over
// all of them, short rows filled, control characters shown harmless; each row
// is made once to measure and once to print.
TEST(CliTable, RowsMadeOnTheFlyPrintAsKeptOnes) {
    const std::vector<std::vector<std::string>> rows{
        {"198.18.0.2", "摄像机1", "aa"}, {"198.18.0.10", "cam\x1b", "bb"}, {"198.18.0.3"}};
    Table kept({"IP", "NAME", "MAC"});
    for (const auto& r : rows) {
        kept.AddRow(r);
    }
    std::vector<std::size_t> made;
    const std::string printed = PrintedBy([&](std::FILE* f) {
        Table({"IP", "NAME", "MAC"}).PrintMade(f, rows.size(), [&](std::size_t i) {
            made.push_back(i);
            return rows[i];
        });
    });
    EXPECT_EQ(printed, Printed(kept));
    EXPECT_NE(printed.find("198.18.0.10  cam?     bb\n"), std::string::npos) << printed;
    EXPECT_EQ(made, (std::vector<std::size_t>{0, 1, 2, 0, 1, 2}));
}

struct ParseCase {
    std::vector<std::string> args;
    std::optional<int> exit;
};

std::optional<int> Parse(const CommandSyntax& syntax, std::vector<std::string> args, Args* out) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    std::optional<int> r;
    Stderr([&] { r = ParseArgs(syntax, static_cast<int>(argv.size()), argv.data(), out); });
    return r;
}

TEST(CliArgs, OptionsValuesAndOperands) {
    const CommandSyntax syntax{
        "reboot",
        "IP...",
        Msg::kHelpReboot,
        {{"--json", nullptr, Msg::kOptJsonOne}, {"--wait", "SECONDS", Msg::kOptTimeout}},
        1,
        2};
    Args a;
    EXPECT_EQ(Parse(syntax, {"--json", "--wait", "3", "1.2.3.4"}, &a), std::nullopt);
    EXPECT_TRUE(a.Has("--json"));
    EXPECT_EQ(a.Value("--wait"), "3");
    EXPECT_EQ(a.Operands(), std::vector<std::string>{"1.2.3.4"});
    EXPECT_EQ(Parse(syntax, {"--wait=5", "--wait=6", "--", "--odd", "x"}, &a), std::nullopt);
    EXPECT_EQ(a.Value("--wait"), "6");
    EXPECT_FALSE(a.Has("--json"));
    EXPECT_EQ(a.Operands(), (std::vector<std::string>{"--odd", "x"}));

    const ParseCase bad[] = {
        {{"--bogus", "ip"}, kExitUsage},  {{"ip", "--wait"}, kExitUsage},
        {{"--json=1", "ip"}, kExitUsage}, {{}, kExitUsage},
        {{"a", "b", "c"}, kExitUsage},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(Parse(syntax, c.args, &a), c.exit) << testing::PrintToString(c.args);
    }
}

// The command's waits and the library's are divided by one number: the
// variable read with the library's limits (1 to 1000000, else 1).
TEST(CliTimeScale, TheDivisorIsReadAsTheLibraryReadsIt) {
    const struct {
        const char* value;  // null: unset
        long divisor;
    } cases[] = {
        {nullptr, 1},         {"", 1},        {"0", 1},       {"-4", 1},
        {"abc", 1},           {"1", 1},       {"20", 20},     {"20x", 20},
        {"1000000", 1000000}, {"1000001", 1}, {"2000000", 1}, {"99999999999999999999", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        if (c.value != nullptr) {
            qdx::base::SetEnvironment("QDXNET_TIME_DIVISOR", c.value);
        } else {
            unsetenv("QDXNET_TIME_DIVISOR");
        }
        EXPECT_EQ(TimeDivisor(), c.divisor);
        EXPECT_EQ(Scaled(60).count(), 60000 / c.divisor);
    }
    unsetenv("QDXNET_TIME_DIVISOR");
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

// The report file a campaign writes is what --resume reads back: every text
// whole (quotes, backslashes, controls, CJK), and only the lines of the same
// package bytes count.
TEST(CampaignReport, ResumeReadsWhatTheReportWrote) {
    const PackageId pkg{"a.bom", 5000, 0x1A2B3C4Du};
    CampaignRecord r;
    r.serial = "S\"1\\x\n\t\x1b摄像机";
    r.ip = "198.18.0.1";
    r.outcome = "flashed";
    r.text = "升级成功 13";
    r.code = 13;
    r.versionBefore = "V2.1.0 \"b\"\x07";
    r.attempts = 2;
    r.sentAll = true;
    const std::string written = ReportLineText(r, pkg, 1766642400, 1766642461);
    const auto back = ParseReportLine(written);
    ASSERT_TRUE(back) << written;
    EXPECT_EQ(back->serial, r.serial);
    EXPECT_EQ(back->ip, r.ip);
    EXPECT_EQ(back->outcome, "flashed");
    EXPECT_EQ(back->versionBefore, r.versionBefore);
    EXPECT_EQ(back->attempts, 2);
    EXPECT_TRUE(back->sentAll);
    EXPECT_EQ(back->ended, std::optional<std::time_t>(1766642461));
    ASSERT_TRUE(back->package);
    EXPECT_EQ(back->package->name, "a.bom");
    EXPECT_TRUE(back->package->SameBytes(pkg));

    auto line = [&](const std::string& serial, const std::string& ip, const std::string& outcome,
                    const PackageId& p, bool sentAll = false) {
        CampaignRecord x;
        x.serial = serial;
        x.ip = ip;
        x.outcome = outcome;
        x.sentAll = sentAll;
        return ReportLineText(x, p, 1766642400, 1766642400) + "\n";
    };
    const PackageId renamed{"b.bom", 5000, 0x1A2B3C4Du};  // the same bytes
    const PackageId other{"a.bom", 5000, 0x1A2B3C4Eu};
    const std::string content =
        line("A", "198.18.0.1", "failed", pkg) + line("A", "198.18.0.1", "upgraded", renamed) +
        line("B", "198.18.0.2", "upgraded", pkg) + line("B", "198.18.0.2", "flashed", pkg) +
        line("", "198.18.0.3", "interrupted", pkg, true) +
        line("D", "198.18.0.4", "upgraded", other) +
        // Written before lines named their package: not trusted.
        "{\"serial\":\"E\",\"ip\":\"198.18.0.5\",\"outcome\":\"upgraded\"}\n"
        // By hand, with spaces: read as JSON is read.
        "{ \"serial\" : \"F\", \"ip\" : \"198.18.0.6\", \"outcome\" : \"not_back\", "
        "\"package\" : \"a.bom\", \"package_size\" : 5000, \"package_crc32\" : \"1a2b3c4d\" }\n"
        "\n"
        "not json at all\n" +
        line("G", "198.18.0.7", "failed", pkg) +
        // Torn: the last line of a run cut short mid-write.
        line("H", "198.18.0.8", "upgraded", pkg).substr(0, 40) + "\n";
    char tmpl[] = "/tmp/qdx_report_XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    EarlierRun run;
    std::string error;
    ASSERT_TRUE(ReadEarlierRun(tmpl, pkg, &run, &error));
    ::unlink(tmpl);
    EXPECT_TRUE(run.exists);
    EXPECT_EQ(run.lines, 11u);
    EXPECT_EQ(run.matched, 7u);
    EXPECT_EQ(run.otherPackage, 2u);
    EXPECT_EQ(run.unreadable, 2u);
    const struct {
        std::string serial, ip;
        std::optional<Resume> resume;  // none: no line of this package
    } kCases[] = {
        {"A", "198.18.0.9", Resume::kDone},   // its last line, whatever the address now
        {"B", "198.18.0.2", Resume::kJudge},  // flashed after an earlier success
        {"", "198.18.0.3", Resume::kJudgeThenSend},
        {"Q", "198.18.0.3", Resume::kJudgeThenSend},  // its line has no serial: by address
        {"D", "198.18.0.4", std::nullopt},            // another package's line
        {"E", "198.18.0.5", std::nullopt},
        {"F", "198.18.0.6", Resume::kJudge},
        {"G", "198.18.0.7", Resume::kSend},
        {"H", "198.18.0.8", std::nullopt},
        {"", "198.18.0.1", Resume::kDone},  // unheard: its address tells
        {"Z", "198.18.0.1", std::nullopt},  // another camera at A's address
    };
    for (const auto& c : kCases) {
        const ReportLine* l = run.For(c.serial, c.ip);
        EXPECT_EQ(l != nullptr, c.resume.has_value()) << c.serial << " " << c.ip;
        if (l != nullptr && c.resume) {
            EXPECT_EQ(ResumeFor(*l), *c.resume) << c.serial << " " << c.ip;
        }
    }

    EarlierRun none;
    EXPECT_TRUE(ReadEarlierRun("/tmp/qdx_report_that_is_not_there", pkg, &none, &error));
    EXPECT_FALSE(none.exists);
    for (const char* bad :
         {"", "[]", "{}", "{\"outcome\":\"upgraded\"}", "{\"ip\":1,\"outcome\":\"x\"}",
          "{\"ip\":\"198.18.0.1\",\"outcome\":3}", "{\"ip\":\"198.18.0.1\"", "\"x\""}) {
        EXPECT_FALSE(ParseReportLine(bad)) << bad;
    }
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
        const std::string why = SharedAddressRefusal(found, c.ip).shown;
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

// The index of a search answers what a scan of the list in order would: the
// first camera heard with the text, and how many were; texts are matched
// exactly, an empty one like any other.
TEST(HeardIndex, FirstHeardAndHowManyBySerialAndByAddress) {
    using qdx::cli::HeardCamera;
    using qdx::cli::HeardIndex;
    const std::vector<HeardCamera> heard{
        {"198.18.0.1", "A", "v1"}, {"198.18.0.2", "B", "v1"}, {"198.18.0.1", "C", "v2"},
        {"198.18.0.3", "A", "v3"}, {"198.18.0.4", "", "v1"},  {"198.18.0.5", "", "v4"},
    };
    const HeardIndex index(heard);
    struct Case {
        bool bySerial;
        std::string text;
        int first;  // index into heard, -1: none
        std::size_t count;
    } cases[] = {
        {true, "A", 0, 2},
        {true, "B", 1, 1},
        {true, "C", 2, 1},
        {true, "", 4, 2},
        {true, "a", -1, 0},
        {false, "198.18.0.1", 0, 2},
        {false, "198.18.0.5", 5, 1},
        {false, "198.18.0.6", -1, 0},
        {false, "198.18.0.01", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const HeardIndex::Hits hits = c.bySerial ? index.BySerial(c.text) : index.ByIp(c.text);
        EXPECT_EQ(hits.first, c.first < 0 ? nullptr : &heard[static_cast<std::size_t>(c.first)]);
        EXPECT_EQ(hits.count, c.count);
    }
}
