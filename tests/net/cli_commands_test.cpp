// qdxctl modify, reboot, reset and timesync, run as processes against the
// simulated cameras in this test's private namespace. A modify searches first,
// so each of its cases takes the six seconds of a search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli_fleet.h"
#include "cli_run.h"
#include "process.h"
#include "qdxnet.h"
#include "samples.h"
#include "sim/fleet.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

// Its assertions are in qdxctl's Chinese, but where a test sets English.
const auto* const kLanguage =
    ::testing::AddGlobalTestEnvironment(new qdx::test::QdxctlSpeaks("zh_CN"));

using qdx::test::ModifyRequests;
using qdx::test::Qdxctl;
using qdx::test::SerialOf;

using qdx::sim::Fleet;
using qdx::sim::Receipt;
using qdx::test::ProcessResult;
using qdx::test::RunProcess;
using qdx::wire::SlotText;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;

using qdx::test::Header;

// Keeps the datagrams camera i recorded on one local port with exactly this size, in the order
// Received gives them. The size separates the kinds of request that share a port: 16 bytes for a
// bare header, 404 or 144 for a modify body. Callers poll this and then ask again for the same
// receipts, so the moves below rely on Received handing out a fresh vector for each call; moving
// out of a shared one would leave later answers without bytes.
std::vector<Receipt> ReceivedOn(const Fleet& fleet, std::size_t i, std::uint16_t port,
                                std::size_t size) {
    std::vector<Receipt> out;
    for (Receipt& r : fleet.Received(i)) {
        if (r.localPort == port && r.bytes.size() == size) {
            out.push_back(std::move(r));
        }
    }
    return out;
}

TEST(QdxctlCommands, EveryCommandHasHelp) {
    const qdx::test::ScopedLanguage english("en_US");
    for (const char* name : {"modify", "reboot", "reset", "timesync"}) {
        const ProcessResult r = Qdxctl({name, "--help"});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_THAT(r.out, StartsWith(std::string("usage: qdxctl ") + name)) << name;
    }
    const ProcessResult all = Qdxctl({"--help"});
    for (const char* name : {"modify", "reboot", "reset", "timesync"}) {
        // The two spaces are the indentation of a command in the list, so a name that merely
        // occurs in running text after a single space does not count. ListedCommands below cuts
        // off the same two characters.
        EXPECT_THAT(all.out, HasSubstr(std::string("  ") + name)) << name;
    }
}

// Exit status 0 goes with the camera's answer and 1 with silence, while the requests are the same
// in both: a silent camera still records what reaches it, so two identical 16-byte headers are
// expected in every row.
TEST(QdxctlCommands, RebootAndResetReportTheOutcome) {
    struct Case {
        const char* command;
        bool silent;
        bool json;
        std::string out;
        int exit;
    } cases[] = {
        {"reboot", false, false, "设备重启成功\n", 0},
        {"reboot", true, false, "重启失败\n", 1},
        {"reset", false, false, "恢复出厂设置成功\n", 0},
        {"reset", true, false, "恢复出厂设置失败\n", 1},
        // The search before the request names the camera that answered; a
        // silent one answers no search either.
        {"reboot", false, true,
         "{\"command\":\"reboot\",\"ip\":\"127.0.1.1\",\"serial\":\"QS2130706689\",\"event\":466,"
         "\"event_word\":\"restarted\",\"message\":\"设备重启成功\","
         "\"ok\":true}\n",
         0},
        {"reset", true, true,
         "{\"command\":\"reset\",\"ip\":\"127.0.1.1\",\"event\":483,\"event_word\":"
         "\"reset_failed\",\"message\":\"恢复出厂设置失败\",\"ok\":false}\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.silent ? " silent" : " answered") +
                     (c.json ? " json" : ""));
        // A new fleet for each case starts with no receipts, which is what lets the count below be
        // exactly two rather than a difference. The fault has to be set before the setups are
        // moved into the fleet.
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
        setups[0].faults.silent = c.silent;
        Fleet fleet(std::move(setups));
        std::vector<std::string> args{c.command, "127.0.1.1"};
        if (c.json) {
            args.push_back("--json");
        }
        const ProcessResult r = Qdxctl(args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_EQ(r.out, c.out);
        const Bytes request = Header(std::string(c.command) == "reset" ? MSG_RESET : MSG_REBOOT);
        // The camera records the second datagram on its own thread, maybe after
        // qdxctl has had the answer to the first and exited.
        EXPECT_TRUE(
            fleet.WaitFor([&] { return ReceivedOn(fleet, 0, PORT_DEVICE_CMD, 16).size() >= 2; }));
        // Read again after the wait, which accepts two or more: the exact count then also fails on
        // a third datagram recorded by now. It is an ASSERT because the two lines after it index
        // the vector.
        const auto got = ReceivedOn(fleet, 0, PORT_DEVICE_CMD, 16);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].bytes, request);
        EXPECT_EQ(got[1].bytes, request);
    }
}

// Each row must end with status 2, the status for a command line that cannot be carried out as
// written, and explain itself on stderr. The addresses fail for different reasons: five parts,
// three parts, and a part above 255. The fleet takes part only so that the last check can show
// that no datagram went out.
TEST(QdxctlCommands, BadAddressesAreUsageErrors) {
    const qdx::test::ScopedLanguage english("en_US");
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"reboot", "127.0.1.1.5"}, "not an IPv4 address"},
        {{"reset", "127.0.1"}, "not an IPv4 address"},
        {{"reboot"}, "wrong number of arguments"},
        {{"modify", "QS1", "--ip", "127.0.1.300"}, "--ip takes a dotted IPv4 address"},
        {{"modify", "QS1", "--ip", "127.0.1.5", "--mac", "02:58:3A:00:00:01"}, "do not mix"},
        {{"modify", "QS1"}, "nothing to change"},
        {{"search", "--json", "--csv"}, "--json and --csv do not mix"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Qdxctl(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_THAT(r.err, HasSubstr(c.says));
    }
    EXPECT_TRUE(fleet.Received(0).empty()) << "nothing was sent";
}

TEST(QdxctlCommands, TimeSyncSendsTheTime) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2));
    // The two clock readings enclose the whole run of the child process, so the second it sends
    // must lie between them, both ends included. A run that starts at 100 and ends at 101 may send
    // either value.
    const auto before = static_cast<std::int32_t>(std::time(nullptr));
    const ProcessResult r = Qdxctl({"timesync"});
    const auto after = static_cast<std::int32_t>(std::time(nullptr));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "时间同步成功\n");
    for (std::size_t i = 0; i < 2; ++i) {
        // The camera may take in the datagram after qdxctl has exited, hence the wait. It must be
        // an ASSERT: the lines after it dereference the optional, which is empty until a time has
        // arrived.
        ASSERT_TRUE(fleet.WaitFor([&] { return fleet.LastTimeSync(i).has_value(); }));
        EXPECT_GE(*fleet.LastTimeSync(i), before);
        EXPECT_LE(*fleet.LastTimeSync(i), after);
    }
    const ProcessResult j = Qdxctl({"timesync", "--json"});
    EXPECT_EQ(j.out,
              "{\"command\":\"timesync\",\"event\":472,\"event_word\":\"time_sync_sent\","
              "\"message\":\"时间同步成功\",\"ok\":true}\n");
}

TEST(QdxctlCommands, ModifyNetworkFormReachesTheCameraByMulticast) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2));
    const std::string serial = SerialOf(fleet, 0);
    // Both records are copied before the command runs. The first shows which fields were left
    // alone, the second that the camera with the other serial number took nothing from a request
    // sent by multicast.
    const DeviceInfo before = fleet.Record(0);
    const DeviceInfo otherBefore = fleet.Record(1);
    const ProcessResult r =
        Qdxctl({"modify", serial, "--ip", "198.19.250.50", "--gateway", "198.19.250.1", "--mask",
                "255.255.255.0", "--dns2", "198.18.0.9"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "参数修改成功\n");

    const DeviceInfo now = fleet.Record(0);
    EXPECT_EQ(SlotText(now.NetIpAddr), "198.19.250.50");
    EXPECT_EQ(SlotText(now.NetGateway), "198.19.250.1");
    EXPECT_EQ(SlotText(now.NetMask), "255.255.255.0");
    EXPECT_EQ(SlotText(now.NetDns2), "198.18.0.9");
    EXPECT_EQ(SlotText(now.DevName), SlotText(before.DevName));
    // Compared as raw bytes, since this part of the record has no text form to compare. The
    // request carries a whole record, so bytes that were not asked to change have to come back as
    // they were.
    EXPECT_EQ(std::memcmp(now.reserved, before.reserved, sizeof now.reserved), 0);
    // It moves after its reply has left.
    EXPECT_TRUE(fleet.WaitFor([&] { return fleet.BoundIp(0) == "198.19.250.50"; }));
    const auto headers = ReceivedOn(fleet, 0, PORT_MC_DEVICE, 16);
    // Other 16-byte datagrams may arrive on this port, so the headers are not simply counted: only
    // one equal to the modify header announcing a 404-byte body adds to the sum. One such header
    // and one 404-byte body mean that an answered request was not repeated.
    std::size_t modifyHeaders = 0;
    for (const Receipt& h : headers) {
        modifyHeaders += h.bytes == Header(MSG_MC_MODIFY, 0, 404) ? 1 : 0;
    }
    EXPECT_EQ(modifyHeaders, 1u);
    EXPECT_EQ(ReceivedOn(fleet, 0, PORT_MC_DEVICE, 404).size(), 1u);
    const DeviceInfo other = fleet.Record(1);
    EXPECT_EQ(std::memcmp(&other, &otherBefore, sizeof other), 0) << "another serial number";
}

TEST(QdxctlCommands, ModifyMacFormGoesToTheCamerasAddress) {
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    // Taken before the command, because the camera's record holds the new serial number
    // afterwards. The JSON line is expected to name the old one, by which the camera was looked
    // up.
    const std::string serial = SerialOf(fleet, 0);
    const ProcessResult r =
        Qdxctl({"modify", serial, "--mac", "02:58:3a:aa:bb:cc", "--serial", "QS-NEW-7", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "{\"command\":\"modify\",\"serial\":\"" + serial +
            "\",\"form\":\"unicast\",\"ip\":\"127.0.1.1\",\"new_ip\":\"127.0.1.1\",\"event\":226,"
            "\"event_word\":\"modified\",\"message\":\"参数修改成功\",\"ok\":true}\n");
    const auto got = ReceivedOn(fleet, 0, PORT_UC_MODIFY, 144);
    ASSERT_EQ(got.size(), 1u);
    // The request must also leave from the port it is sent to, not from one the system picks.
    EXPECT_EQ(got[0].fromPort, PORT_UC_MODIFY);
    // The address was typed with lower-case digits (3a:aa:bb:cc) and has to reach the camera in
    // capitals.
    EXPECT_EQ(SlotText(fleet.Record(0).NetMacAddr), "02:58:3A:AA:BB:CC");
    EXPECT_EQ(SerialOf(fleet, 0), "QS-NEW-7");
}

// Three kinds of ending are told apart by status: 2 when the new values are refused before
// sending, 0 when the camera already has them, 1 when the request went out and nobody answered. In
// all of them the camera's record must stay the same to the byte.
TEST(QdxctlCommands, ModifyRefusedUnchangedOrUnanswered) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool silent;
        int exit;
        const char* out;
        const char* err;
        // Modify requests the camera must have recorded, as ModifyRequests counts them. Refused
        // and needless changes send none; the unanswered one is sent three times before qdxctl
        // gives up.
        std::size_t requests;
    } cases[] = {
        {"the gateway rule", {"--gateway", "127.0.2.1"}, false, 2, "", "默认网关设置错误！", 0},
        {"the MAC format",
         {"--mac", "02-58-3A-0B-1C-2D"},
         false,
         2,
         "",
         "MAC地址格式不合法。正确MAC地址格式为\"02:58:3A:**:**:**\"",
         0},
        {"nothing changes", {"--ip", "127.0.1.1"}, false, 0, "无需修改：设备已是这些参数\n", "", 0},
        {"a camera that does not answer",
         {"--dns1", "198.18.0.7"},
         true,
         1,
         "参数修改失败\n",
         "",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
        if (c.silent) {
            // Silent to the modify request alone. A camera silent to everything would not be found
            // by the search that comes first, and the run would end like the unknown serial number
            // at the end of this test, with no request sent.
            setups[0].faults.silentTo = {MSG_MC_MODIFY};
        }
        Fleet fleet(std::move(setups));
        const DeviceInfo before = fleet.Record(0);
        std::vector<std::string> args{"modify", SerialOf(fleet, 0)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = Qdxctl(args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_EQ(r.out, c.out);
        // An empty string is part of every text, so the rows with an empty err do not check stderr
        // at all. Stdout, in contrast, is compared whole.
        EXPECT_THAT(r.err, HasSubstr(c.err));
        EXPECT_EQ(ModifyRequests(fleet, 0), c.requests);
        const DeviceInfo now = fleet.Record(0);
        EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);
    }
    // The fleets of the loop are gone by now, so no simulated camera is there to answer. A serial
    // number that no camera claims gives status 1, not 2: the command line itself was in order.
    const ProcessResult unknown = Qdxctl({"modify", "NO-SUCH-SERIAL", "--ip", "127.0.1.9"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_THAT(unknown.err, HasSubstr("没有序列号为“NO-SUCH-SERIAL”的设备应答"));
}

}  // namespace

namespace qdx_language {

using qdx::test::HasCjk;

// The commands `qdxctl --help` lists: the lines between "commands:" (or
// "命令：") and the first blank line after it.
std::vector<std::string> ListedCommands() {
    const ProcessResult r = Qdxctl({"--help"});
    std::vector<std::string> names;
    bool in = false;
    for (const std::string& line : qdx::test::Lines(r.out)) {
        if (line == "commands:" || line == "命令：") {
            in = true;
        } else if (in && line.empty()) {
            break;
        } else if (in) {
            // Takes the word after the two-space indentation. In a line that begins "  reboot "
            // the next space is at index 8, so 8 - 2 = 6 characters are taken: "reboot". A line
            // with no further space gives a huge count, which substr cuts to the rest of the line.
            // A line of a single character would make substr throw.
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return names;
}

}  // namespace qdx_language

// The help of the tool and of every command is all in English, or all in
// Chinese: no line of the Chinese help is left without Chinese words.
TEST(QdxctlLanguage, EveryHelpIsInTheUsersLanguage) {
    using qdx_language::HasCjk;
    // Read before the loop sets a language; ListedCommands knows the heading in both, so the names
    // do not depend on which one is in force.
    const std::vector<std::string> names = qdx_language::ListedCommands();
    // Guards against a listing that was not recognised: with no names the loops below would look
    // at the tool's own help alone and still pass.
    ASSERT_GE(names.size(), 10u);
    for (const char* locale : {"en_US", "zh_CN"}) {
        const qdx::test::ScopedLanguage language(locale);
        const bool chinese = std::string(locale) == "zh_CN";
        std::vector<std::vector<std::string>> runs{{"--help"}};
        for (const std::string& n : names) {
            runs.push_back({n, "--help"});
        }
        for (const auto& args : runs) {
            SCOPED_TRACE(std::string(locale) + " " + args[0]);
            const ProcessResult r = Qdxctl(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_THAT(r.out, StartsWith(chinese ? "用法：qdxctl" : "usage: qdxctl"));
            for (const std::string& line : qdx::test::Lines(r.out)) {
                // Lines of nothing but spaces are passed over. For the others one CJK character is
                // enough, so option names and file names may stay as they are in a Chinese line;
                // an English line may hold none at all.
                if (chinese && !line.empty() && line.find_first_not_of(' ') != std::string::npos) {
                    EXPECT_TRUE(HasCjk(line)) << "untranslated: " << line;
                } else if (!chinese) {
                    EXPECT_FALSE(HasCjk(line)) << "not English: " << line;
                }
            }
        }
    }
}

// One case per command family, in both languages: what the user reads
// follows the locale; what a script reads (the JSON line, the exit status)
// does not.
TEST(QdxctlLanguage, EachCommandFamilySpeaksTheUsersLanguage) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2));
    const std::string missing = "/nonexistent/dir/fw.bom";
    const struct {
        std::vector<std::string> args;
        int exit;
        std::string en;  // in stdout or stderr
        std::string zh;
    } kCases[] = {
        {{"reboot", "127.0.1.1"}, 0, "camera restarted\n", "设备重启成功\n"},
        {{"reset", "--all"},
         2,
         "resetting 2 cameras to their factory settings without a "
         "terminal to ask on wants --yes",
         "将 2 台设备恢复出厂设置：没有可询问的终端，须给出 --yes"},
        {{"timesync"}, 0, "time sync sent\n", "时间同步成功\n"},
        {{"reboot", "--all", "--yes"}, 0, ": camera restarted\n", ": 设备重启成功\n"},
        {{"reboot", "--bogus"}, 2, "unknown option '--bogus'", "未知选项“--bogus”"},
        {{"reboot", "QSNOPE"},
         1,
         "no camera with serial number 'QSNOPE' answered",
         "没有序列号为“QSNOPE”的设备应答"},
        {{"verify", missing},
         1,
         ": cannot open the package file; choose a proper upgrade file",
         ": 打开升级包文件失败，请选择正确的升级文件，*.bom"},
        {{"nosuchcommand"},
         2,
         "qdxctl: unknown command 'nosuchcommand'",
         "未知命令“nosuchcommand”"},
#ifndef QDXCTL_FOR_WINDOWS
        // What this namespace's network holds decides the exit: any (-1).
        // (qdxctl.exe has no doctor: it reads Linux's /proc.)
        {{"doctor"}, -1, "ok      net.core.rmem_max is ", "正常  net.core.rmem_max 为 "},
#endif
    };
    // Every case runs qdxctl four times: in each language once for people and once with --json.
    // The commands really act each time, on one fleet that lives through the whole table, so a new
    // row must still give the same result when it is repeated.
    for (const auto& c : kCases) {
        std::string json[2];
        for (int zh = 0; zh < 2; ++zh) {
            SCOPED_TRACE((zh ? "zh: " : "en: ") + c.args[0]);
            const qdx::test::ScopedLanguage language(zh ? "zh_CN" : "en_US");
            const ProcessResult r = Qdxctl(c.args);
            if (c.exit >= 0) {
                EXPECT_EQ(r.exitCode, c.exit) << r.err;
            }
            // Results go to stdout and complaints to stderr, and the table holds rows of both
            // kinds, so the two are searched as one text.
            EXPECT_THAT(r.out + r.err, HasSubstr(zh ? c.zh : c.en));
            if (!zh) {
                EXPECT_FALSE(qdx_language::HasCjk(r.out + r.err)) << r.out << r.err;
            }
            std::vector<std::string> withJson = c.args;
            withJson.push_back("--json");
            // One line a camera, in the order the cameras answered: compared
            // as a set of lines.
            std::vector<std::string> lines = qdx::test::Lines(Qdxctl(withJson).out);
            std::sort(lines.begin(), lines.end());
            for (const std::string& line : lines) {
                json[zh] += line + "\n";
            }
        }
        // Only stdout was collected. A command that fails before it prints any JSON leaves both
        // strings empty, and they count as equal.
        EXPECT_EQ(json[0], json[1]) << "the JSON form changes with the language";
    }
}

// Display columns before byte at of a line: a CJK character takes two.
std::size_t ColumnOf(const std::string& line, std::size_t at) {
    std::size_t col = 0;
    for (std::size_t i = 0; i < at; ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if ((b & 0xC0) == 0x80) {
            continue;  // a continuation byte
        }
        // In UTF-8 the lead bytes E3 to E9 begin the characters U+3000 to U+9FFF, and EF those
        // from U+F000, with the full-width forms among them; these take two columns and any other
        // lead byte one. For "序列号" each character has three bytes, so byte 9, just past it, is at
        // column 6.
        col += (b >= 0xE3 && b <= 0xE9) || b == 0xEF ? 2 : 1;
    }
    return col;
}

// The byte at which display column col begins, or npos.
std::size_t ByteAtColumn(const std::string& line, std::size_t col) {
    // The end of the line is tried too, so a row that stops exactly where an empty last cell would
    // begin still has a byte for that column. The result is npos when the row is shorter than
    // that, or when the column falls in the middle of a double-width character.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
            if (ColumnOf(line, i) == col) {
                return i;
            }
        }
    }
    return std::string::npos;
}

// The tables name their columns in the run's language, and every row's
// cells begin where their column's name begins, by display width.
TEST(QdxctlLanguage, TableColumnsAreNamedInTheRunsLanguageAndAligned) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2));
    const struct {
        const char* locale;
        std::vector<std::string> search, journal;
    } kCases[] = {
        {"en_US",
         {"IP", "NAME", "GATEWAY", "MAC", "SERIAL", "HARDWARE", "SOFTWARE"},
         {"TIME", "PROGRAM", "ACTION", "SERIAL", "IP", "OUTCOME", "DETAIL"}},
        {"zh_CN",
         {"IP地址", "设备名称", "默认网关", "MAC地址", "序列号", "硬件版本", "软件版本"},
         {"时间", "程序", "操作", "序列号", "地址", "结果", "说明"}},
    };
    // Without this the journal table might have a header and no row, and the demand for at least
    // two lines would fail.
    ASSERT_EQ(Qdxctl({"reboot", "127.0.1.1"}).exitCode, 0);  // a journal line to show
    for (const auto& c : kCases) {
        const qdx::test::ScopedLanguage language(c.locale);
        for (const auto& [args, names] :
             {std::pair{std::vector<std::string>{"search"}, c.search},
              std::pair{std::vector<std::string>{"journal"}, c.journal}}) {
            SCOPED_TRACE(std::string(c.locale) + " " + args[0]);
            const ProcessResult r = Qdxctl(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            const std::vector<std::string> lines = qdx::test::Lines(r.out);
            ASSERT_GE(lines.size(), 2u) << r.out;
            const std::string& header = lines.front();
            std::size_t from = 0;
            for (const std::string& name : names) {
                // The space after the name makes the match end where the cell ends, so a name that
                // only begins a longer word is not taken; the last column may end the line and is
                // searched without it. Together with the check for a space in front, this finds
                // whole cells. Searching on from the previous match also fixes the order of the
                // columns.
                const std::size_t at =
                    header.find(&name == &names.back() ? name : name + " ", from);
                ASSERT_NE(at, std::string::npos) << name << " in " << header;
                ASSERT_TRUE(at == 0 || header[at - 1] == ' ') << name << " in " << header;
                from = at + name.size();
                const std::size_t col = ColumnOf(header, at);
                for (std::size_t i = 1; i < lines.size(); ++i) {
                    const std::string& row = lines[i];
                    // The header's position is carried over as a display column, not as a byte
                    // index: in a row with Chinese text, or under a Chinese header, the same
                    // column lies at another byte.
                    const std::size_t b = ByteAtColumn(row, col);
                    ASSERT_NE(b, std::string::npos) << name << " / " << row;
                    // A cell begins there, or the cell is empty: none runs over it.
                    EXPECT_TRUE(b == 0 || row[b - 1] == ' ')
                        << name << " does not begin its column in: " << row;
                }
            }
        }
    }
}

namespace qdx_terminal {

// An exit of -1 stands both for a fork that failed and for a child that did not end by itself,
// such as one killed by a signal.
struct TerminalRun {
    int exit = -1;
    std::string seen;  // stdout and stderr as the terminal shows them
};

// qdxctl on a pseudo-terminal, as an operator runs it: once it asks (its
// question ends in "[y/N] "), answer is typed; a run that never asks just
// ends.
TerminalRun OnTerminal(std::vector<std::string> args, const std::string& answer) {
    args.insert(args.begin(), QDXCTL_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) {
        // The pointers lead into the strings of args, which therefore must not change or grow from
        // here until the child has called execv. The null pointer after them ends the list for it.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    TerminalRun run;
    int master = -1;
    // The child gets the new terminal as its stdin, stdout and stderr, so it finds itself on a
    // terminal, and all it writes arrives mixed on the one master descriptor.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    // If execv fails the child leaves by _exit, so that this copy of the test program does not run
    // the exit handlers or flush the buffers it shares with its parent; the status is then 127.
    if (pid == 0) {
        ::setenv("TERM", "dumb", 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        return run;
    }
    bool answered = false;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) {
            break;  // EIO once the child has gone
        }
        run.seen.append(buf, static_cast<std::size_t>(n));
        // The whole text so far is searched, not only the latest piece, because a read may end in
        // the middle of the question. The flag is needed for the same reason: the question stays
        // in the text, and without the flag every later read would type the answer again.
        if (!answered && run.seen.find("[y/N] ") != std::string::npos) {
            const std::string line = answer + "\n";
            EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            answered = true;
        }
    }
    // Reached once the terminal has nothing more to give. The child still has to be waited for,
    // both for its status and so that it does not stay behind as a zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace qdx_terminal

// On a terminal every command that acts on more than one camera asks the same
// question the same way; only "y" or "yes" sends, --yes does not ask, and one
// camera is not asked about.
TEST(QdxctlAsking, MoreThanOneCameraIsAskedAboutOnATerminal) {
    const qdx::test::ScopedLanguage english("en_US");
    Fleet fleet(qdx::sim::MakeCameraSetups(2));
    const std::string a = "127.0.1.1";
    const std::string b = "127.0.1.2";
    // An empty answer is a bare Enter and counts as no. A refusal ends with status 1 and must say
    // that nothing was sent. The row with a single address shows that the question depends on the
    // number of cameras, not on the command.
    const struct {
        std::vector<std::string> args;
        std::string answer;
        const char* question;  // null: none asked
        int exit;
        std::size_t requests;  // reboots and resets each camera got (two datagrams each)
    } kCases[] = {
        {{"reboot", a, b}, "n", "restart 2 cameras? [y/N] ", 1, 0},
        {{"reboot", a, b}, "", "restart 2 cameras? [y/N] ", 1, 0},
        {{"reboot", a, b}, "y", "restart 2 cameras? [y/N] ", 0, 2},
        {{"reset", a, b}, "yes", "reset 2 cameras to their factory settings? [y/N] ", 0, 2},
        {{"reset", "--yes", a, b}, "", nullptr, 0, 2},
        {{"reboot", "--yes", a, b}, "", nullptr, 0, 2},
        {{"reboot", a}, "", nullptr, 0, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " answered '" + c.answer + "'");
        // The fleet lives through all the rows and its counters only add up, so each row is judged
        // by the difference. After the accepted reboot the sum is 2; the reset that follows brings
        // it to 4, and 4 - 2 gives the 2 expected. Camera 0 is enough to look at, as every row
        // names its address.
        const auto before0 = fleet.Stats(0).reboots + fleet.Stats(0).resets;
        const qdx_terminal::TerminalRun r = qdx_terminal::OnTerminal(c.args, c.answer);
        EXPECT_EQ(r.exit, c.exit) << r.seen;
        if (c.question != nullptr) {
            EXPECT_THAT(r.seen, HasSubstr(c.question));
        } else {
            EXPECT_THAT(r.seen, Not(HasSubstr("[y/N]")));
        }
        if (c.requests == 0) {
            EXPECT_THAT(r.seen, HasSubstr("nothing was sent"));
        }
        // The camera counts the second datagram on its own thread.
        const auto got = [&] { return fleet.Stats(0).reboots + fleet.Stats(0).resets - before0; };
        // There is something to wait for only when requests are expected. The wait ends at the
        // expected number or above, and the exact comparison after it fails if more have been
        // counted by then.
        if (c.requests > 0) {
            EXPECT_TRUE(fleet.WaitFor([&] { return got() >= c.requests; }));
        }
        EXPECT_EQ(got(), c.requests) << r.seen;
    }
}
