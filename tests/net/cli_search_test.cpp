// qdxctl search, run as a process against simulated cameras: the in-process
// fleet on loopback for the multicast search, cameras in a namespace of their
// own for the broadcast search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "camera_namespace.h"
#include "cli_fleet.h"
#include "cli_run.h"
#include "process.h"
#include "sim/fleet.h"
#include "terminal_text.h"

namespace {

// Its assertions are in qdxctl's English.
const auto* const kLanguage =
    ::testing::AddGlobalTestEnvironment(new qdx::test::QdxctlSpeaks("en_US"));

using qdx::test::Lines;
using qdx::test::Qdxctl;
using qdx::test::SetText;

using qdx::test::ProcessResult;

// Twelve cameras on 127.0.1.1 to .12 with GBK names "摄像机1".."摄像机12"; the
// fourth shares the third's serial number, the sixth has escape codes in its
// name, the seventh reports an address text that is not valid.
std::vector<qdx::sim::CameraSetup> Setups() {
    auto setups = qdx::sim::MakeCameraSetups(12);
    std::memcpy(setups[3].info.strSerialNo, setups[2].info.strSerialNo,
                sizeof setups[2].info.strSerialNo);
    SetText(setups[5].info.DevName, sizeof setups[5].info.DevName, "\x1b[2Jcam\x07");
    SetText(setups[6].info.NetIpAddr, sizeof setups[6].info.NetIpAddr, "127.0.1.999");
    return setups;
}

// The IP addresses listed, in order: 10 of the 12, sorted numerically, and one
// of the two cameras with the same serial number.
void ExpectListed(const std::vector<std::string>& ips) {
    ASSERT_EQ(ips.size(), 10u);
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i) {
        if (i != 7 && i != 4) {
            expected.push_back("127.0.1." + std::to_string(i));
        }
    }
    std::vector<std::string> got = ips;
    // Which of the two shares the serial depends on whose reply came first.
    std::replace(got.begin(), got.end(), std::string("127.0.1.4"), std::string("127.0.1.3"));
    EXPECT_EQ(got, expected);
}

TEST(CliSearch, ListsEachCameraOnceInAnAlignedTableSortedByAddress) {
    qdx::sim::Fleet fleet(Setups());
    const ProcessResult r = Qdxctl({"search"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("IP", 0), 0u);
    std::vector<std::string> ips;
    // Every column starts at the same terminal column in every line: measure
    // where the MAC column starts, by display width.
    const std::size_t macColumn = qdx::cli::DisplayWidth(lines[0].substr(0, lines[0].find("MAC")));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        ips.push_back(l.substr(0, l.find(' ')));
        const std::size_t mac = l.find("02:58:3A:");
        ASSERT_NE(mac, std::string::npos) << l;
        EXPECT_EQ(qdx::cli::DisplayWidth(l.substr(0, mac)), macColumn) << l;
        EXPECT_EQ(l.find('\x1b'), std::string::npos) << "escape codes reach the terminal";
    }
    ExpectListed(ips);
    EXPECT_NE(r.out.find("摄像机12"), std::string::npos) << "GBK names shown as UTF-8";
    EXPECT_NE(r.out.find("?[2Jcam?"), std::string::npos);
    EXPECT_NE(r.err.find("found 10 cameras"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no spinner when stderr is no terminal";
}

TEST(CliSearch, JsonLines) {
    qdx::sim::Fleet fleet(Setups());
    const ProcessResult r = Qdxctl({"search", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> ips;
    for (const std::string& l : Lines(r.out)) {
        ASSERT_EQ(l.rfind("{\"ip\":\"", 0), 0u) << l;
        ASSERT_EQ(l.back(), '}');
        ips.push_back(l.substr(7, l.find('"', 7) - 7));
    }
    ExpectListed(ips);
    const auto first = Lines(r.out).front();
    const auto& info = fleet.Record(0);
    EXPECT_EQ(first,
              std::string("{\"ip\":\"127.0.1.1\",\"name\":\"摄像机1\",\"gateway\":\"127.0.1.1\","
                          "\"mask\":\"255.255.255.0\",\"mac\":\"02:58:3A:00:01:01\","
                          "\"dns1\":\"127.0.1.1\",\"dns2\":\"198.18.0.2\",\"web_port\":80,"
                          "\"serial\":\"") +
                  info.strSerialNo + "\",\"hardware\":\"" + info.strHardVer + "\",\"software\":\"" +
                  info.strSoftVer +
                  "\",\"card\":\"lo\",\"in_local_subnet\":true,\"same_ip\":[],\"other_macs\":[]}");
    EXPECT_NE(r.out.find("\"name\":\"\\u001b[2Jcam\\u0007\""), std::string::npos);
}

TEST(CliSearch, NothingListedIsExitCodeOne) {
    struct Case {
        const char* what;
        bool silent;
        const char* ip;
        const char* says;
    } cases[] = {
        {"silent cameras", true, "1.2.3.4x", "no camera answered"},
        {"only invalid addresses", false, "1.2.3.4x",
         "found 0 cameras (20 replies, 20 left out for an invalid address)"},
        // Orvelle lists no camera without an address either, and an upgrade
        // of every camera found would aim at an empty one.
        {"only empty addresses", false, "",
         "found 0 cameras (20 replies, 20 left out for an invalid address)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto setups = qdx::sim::MakeCameraSetups(2);
        for (auto& s : setups) {
            s.faults.silent = c.silent;
            SetText(s.info.NetIpAddr, sizeof s.info.NetIpAddr, c.ip);
        }
        qdx::sim::Fleet fleet(setups);
        const ProcessResult r = Qdxctl({"search"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(fleet.Received(0).size(), 10u) << "the search was sent";
    }
}

TEST(CliSearch, Usage) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* inOut;
        const char* inErr;
    } cases[] = {
        {{"search", "--help"}, 0, "usage: qdxctl search [--broadcast] [--json]", ""},
        {{"search", "--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"search", "extra"}, 2, "", "unexpected argument 'extra'"},
        {{"search", "--json=1"}, 2, "", "takes no value"},
        {{"--help"}, 0, "search", ""},
        {{}, 2, "", "usage: qdxctl [--interface NAME]... COMMAND"},
        {{"--interface"}, 2, "", "--interface needs the name of a network card"},
        {{"search", "--interface="}, 2, "", "--interface needs the name of a network card"},
        {{"nosuch"}, 2, "", "unknown command 'nosuch'"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Qdxctl(c.args);
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
}

// Runs last: it forks, so no fleet thread of an earlier test may be alive.
TEST(CliSearch, BroadcastListsTheShortRecords) {
    qdx::test::CameraNamespaceOptions options;
    options.fleet.broadcast = true;
    const qdx::test::CameraNamespace cameras(qdx::sim::MakeCameraSetups(3, "198.18.0.2"), options);
    ASSERT_TRUE(cameras.Ready()) << cameras.Error();
    const ProcessResult r = Qdxctl({"search", "--broadcast"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0].find("NAME"), std::string::npos) << "short records carry no name";
    EXPECT_EQ(lines[1].rfind("198.18.0.2 ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("198.18.0.4 ", 0), 0u);
    EXPECT_NE(r.err.find("found 3 cameras"), std::string::npos) << r.err;
}

}  // namespace
