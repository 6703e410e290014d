// qdxctl verify and qdxctl upgrade, run as processes against the simulated
// cameras of this test's private namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_fleet.h"
#include "cli_run.h"
#include "process.h"
#include "sim/fleet.h"
#include "upgrade_support.h"
#include "wire/device_info.h"

extern char** environ;

namespace {

// Its assertions are in qdxctl's English, but where a test sets Chinese.
const auto* const kLanguage =
    ::testing::AddGlobalTestEnvironment(new qdx::test::QdxctlSpeaks("en_US"));

using qdx::test::FileLines;
using qdx::test::HasCjk;
using qdx::test::ScopedEnv;

using namespace qdx::test;
using qdx::sim::Faults;
using qdx::sim::Fleet;

struct Outcome {
    int exit = -1;
    std::string out;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) {
            lines.push_back(l);
        }
        return lines;
    }
    // The lines that begin with prefix, in order.
    std::vector<std::string> LinesOf(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& l : Lines()) {
            if (l.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(l);
            }
        }
        return found;
    }
};

std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return argv;
}

int Exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ReadAll(int fd, std::string* out) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            return;
        }
        out->append(buf, static_cast<std::size_t>(n));
    }
}

// Runs qdxctl with the arguments, its stdout a pipe (not a terminal).
Outcome Qdxctl(std::vector<std::string> args) {
    args.insert(args.begin(), QDXCTL_PATH);
    const ProcessResult p = RunProcess(args);
    return Outcome{p.exitCode, p.out};
}

// The same on a pseudo-terminal, as an operator would see it.
Outcome QdxctlOnTerminal(std::vector<std::string> args) {
    args.insert(args.begin(), QDXCTL_PATH);
    auto argv = Argv(args);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::setenv("TERM", "xterm", 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome run;
    if (pid > 0) {
        ReadAll(master, &run.out);  // EIO once the child has gone
        run.exit = Exit(pid);
        ::close(master);
    }
    return run;
}

class CliFirmware : public ::testing::Test {
  protected:
    // The journal of every qdxctl of this test goes to a state folder of its
    // own, never the user's; the harness's folder is given back after it.
    void SetUp() override {
        if (const char* was = std::getenv("XDG_STATE_HOME")) {
            stateBefore_ = was;
        }
        ::setenv("XDG_STATE_HOME", dir_.Path("state").c_str(), 1);
    }
    void TearDown() override {
        if (stateBefore_) {
            ::setenv("XDG_STATE_HOME", stateBefore_->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }
    std::string JournalPath() const { return dir_.Path("state/qdx/journal.jsonl"); }
    TempDir dir_;
    std::optional<std::string> stateBefore_;
};

TEST_F(CliFirmware, VerifyTellsTheCheckAndItsMessage) {
    // The verdict in the desktop program's words; what is known of the file
    // follows it (VerifySaysWhatIsKnownOfAPackage).
    const qdx::test::ScopedLanguage chinese("zh_CN");
    const std::string good = dir_.Write("good.bom", ValidPackage(3000));
    Bytes bad = ValidPackage(3000);
    bad[2000] ^= 1;
    const std::string badCrc = dir_.Write("crc.bom", bad);
    const std::string tiny = dir_.Write("tiny.bom", Bytes(159, 0));
    bad = ValidPackage(3000);
    bad.pop_back();
    const std::string cut = dir_.Write("cut.bom", bad);
    const std::string missing = dir_.Path("missing.bom");
    const struct {
        std::vector<std::string> args;
        int exit;
        std::string out;
    } kCases[] = {
        {{"verify", good}, 0, good + ": 有效\n"},
        {{"verify", badCrc}, 1, badCrc + ": CRC不匹配\n"},
        {{"verify", tiny}, 1, tiny + ": 文件错误！\n"},
        {{"verify", cut}, 1, cut + ": 文件长度不符\n"},
        {{"verify", missing},
         1,
         missing +
             ": 打开升级包文件失败，请选择正确的升级文件，*.bom (No such file or directory)\n"},
        {{"verify", "--json", good},
         0,
         "{\"file\":\"" + good +
             "\",\"valid\":true,\"check\":\"valid\",\"message\":\"\",\"size\":3000,\"data_length\":"
             "2840,\"header_crc32\":\"0xFABF6974\",\"data_crc32\":\"0xFABF6974\",\"version\":null}"
             "\n"},
        {{"verify", "--json", badCrc},
         1,
         "{\"file\":\"" + badCrc +
             "\",\"valid\":false,\"check\":\"crc_mismatch\",\"message\":\"CRC不匹配\",\"size\":"
             "3000,"
             "\"data_length\":2840,\"header_crc32\":\"0xFABF6974\",\"data_crc32\":\"0x0B2601E4\","
             "\"version\":null}\n"},
        {{"verify"}, 2, ""},
        {{"verify", good, good}, 2, ""},
    };
    for (const auto& c : kCases) {
        const Outcome r = Qdxctl(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.back();
        const bool json = c.args.size() > 1 && c.args[1] == "--json";
        const std::vector<std::string> lines = r.Lines();
        EXPECT_EQ(json || lines.empty() ? r.out : lines.front() + "\n", c.out) << c.args.back();
    }
}

// The version the simulated cameras take from a package: the text in the
// header's free bytes at 40, else "V" and the data CRC in hex.
std::string VersionOf(const Bytes& package) {
    char v[16];
    std::snprintf(
        v, sizeof v, "V%08X",
        qdx::package::DecodePackageHeader(std::span<const std::uint8_t, 160>(package.data(), 160))
            .dataCrc);
    return v;
}

Bytes WithVersion(Bytes package, const std::string& version) {
    std::memcpy(package.data() + 40, version.c_str(), version.size() + 1);
    return package;
}

// What verify tells of a package beside its verdict: its size, what its
// header gives, the CRC of its data, the version its header names, and why a
// bad one is bad, from what its bytes say.
TEST_F(CliFirmware, VerifySaysWhatIsKnownOfAPackage) {
    const Bytes file = WithVersion(ValidPackage(3000), "V3.1.4 build 261225");
    const std::string good = dir_.Write("v.bom", file);
    Bytes bad = file;
    bad[2000] ^= 1;
    const std::string badCrc = dir_.Write("crc.bom", bad);
    bad = file;
    bad.push_back(0);
    const std::string longer = dir_.Write("long.bom", bad);
    const std::string tiny = dir_.Write("tiny.bom", Bytes(100, 0));
    Bytes noText = ValidPackage(3000);
    noText[40] = 0x07;  // a control byte: no version text
    noText[41] = 0;
    const std::string control = dir_.Write("ctl.bom", noText);
    const std::string crc = "0xFABF6974";
    const struct {
        std::string path;
        int exit;
        std::vector<std::string> lines;
    } kCases[] = {
        {good,
         0,
         {good + ": valid", "  size: 3000 bytes (a 160-byte header and 2840 bytes of data)",
          "  header: data length 2840, CRC-32 " + crc, "  data: CRC-32 " + crc,
          "  version: V3.1.4 build 261225"}},
        {badCrc,
         1,
         {badCrc + ": CRC mismatch",
          "  why: the CRC-32 of the data is 0x0B2601E4, the header gives " + crc,
          "  size: 3000 bytes (a 160-byte header and 2840 bytes of data)",
          "  header: data length 2840, CRC-32 " + crc, "  data: CRC-32 0x0B2601E4",
          "  version: V3.1.4 build 261225"}},
        {longer,
         1,
         {longer + ": the file's length does not match its header",
          "  why: the header gives 2840 bytes of data, the file has 2841 after its header",
          "  size: 3001 bytes (a 160-byte header and 2841 bytes of data)",
          "  header: data length 2840, CRC-32 " + crc, "  data: CRC-32 0x8590E5C1",
          "  version: V3.1.4 build 261225"}},
        {tiny,
         1,
         {tiny + ": not a package file",
          "  why: the file has 100 bytes, fewer than the 160 of a package header",
          "  size: 100 bytes"}},
        {control,
         0,
         {control + ": valid", "  size: 3000 bytes (a 160-byte header and 2840 bytes of data)",
          "  header: data length 2840, CRC-32 " + crc, "  data: CRC-32 " + crc,
          "  version: none in the header"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        const Outcome r = Qdxctl({"verify", c.path});
        EXPECT_EQ(r.exit, c.exit);
        EXPECT_EQ(r.Lines(), c.lines);
    }
    const Outcome j = Qdxctl({"verify", "--json", good});
    EXPECT_NE(j.out.find(",\"size\":3000,\"data_length\":2840,\"header_crc32\":\"" + crc +
                         "\",\"data_crc32\":\"" + crc + "\",\"version\":\"V3.1.4 build 261225\"}"),
              std::string::npos)
        << j.out;
}

const std::string kFactoryVersion = "V2.1.0 build 140101";

TEST_F(CliFirmware, UpgradeFollowsEveryCameraToItsResultAndBack) {
    Fleet fleet(qdx::sim::MakeCameraSetups(3));
    const Bytes file = ValidPackage(5000);
    const std::string path = dir_.Write("a.bom", file);
    const Outcome r = Qdxctl({"upgrade", "--restart-wait", "0", path, fleet.BoundIp(0),
                              fleet.BoundIp(1), fleet.BoundIp(2)});
    EXPECT_EQ(r.exit, 0) << r.out;
    const auto lines = r.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), path + ": valid");
    EXPECT_EQ(lines.back(), "3 of 3 cameras upgraded");
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string ip = fleet.BoundIp(i);
        // Each step once on a pipe, not a line per percentage.
        EXPECT_EQ(
            r.LinesOf(ip + " "),
            (std::vector<std::string>{
                ip + " connected", ip + " sent", ip + " flashing", ip + " upgrade succeeded 13",
                ip + " upgraded: " + kFactoryVersion + " -> " + VersionOf(file)}));
        EXPECT_EQ(fleet.Package(i), file);
    }
}

TEST_F(CliFirmware, UpgradeAllTakesEveryCameraASearchFindsOnce) {
    auto setups = qdx::sim::MakeCameraSetups(3);
    setups[2].faults.duplicates = 3;  // answers four times, upgraded once
    Fleet fleet(setups);
    const Bytes file = ValidPackage(3000);
    const std::string path = dir_.Write("a.bom", file);
    const Outcome r = Qdxctl({"upgrade", "--restart-wait", "0", "--all", path});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(r.Lines().back(), "3 of 3 cameras upgraded");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fleet.Package(i), file);
        EXPECT_EQ(fleet.Stats(i).connections, 1u);
    }
}

TEST_F(CliFirmware, UpgradeFailsWhenAnyCameraFails) {
    auto setups = qdx::sim::MakeCameraSetups(4);
    setups[1].faults.refuseTcp = true;
    setups[2].faults.upgradeStatus = 5;
    setups[3].faults.wrongMagic = true;  // never a result: the time-out ends it
    Fleet fleet(setups);
    const std::string path = dir_.Write("a.bom", ValidPackage(2000));
    const Outcome r =
        Qdxctl({"upgrade", "--restart-wait", "0", "--timeout", "1", path, fleet.BoundIp(0),
                fleet.BoundIp(1), fleet.BoundIp(2), fleet.BoundIp(3)});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(0) + " upgrade ").back(),
              fleet.BoundIp(0) + " upgrade succeeded 13");
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(1) + " "),
              std::vector<std::string>{fleet.BoundIp(1) + " upgrade failed -10"});
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(2) + " upgrade ").back(),
              fleet.BoundIp(2) + " upgrade failed 5");
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(3) + " upgrade ").back(),
              fleet.BoundIp(3) + " upgrade failed: no result");
    EXPECT_EQ(r.Lines().back(), "1 of 4 cameras upgraded");
}

// A campaign's lines and summary are all in the run's language, the
// desktop program's words for a result in the Chinese one; the JSON form is
// the same in both.
TEST_F(CliFirmware, UpgradeSpeaksTheRunsLanguageLineByLine) {
    const Bytes file = ValidPackage(2000);
    const std::string path = dir_.Write("a.bom", file);
    auto setups = qdx::sim::MakeCameraSetups(3);
    setups[1].faults.refuseTcp = true;
    setups[2].faults.upgradeStatus = 5;
    const auto run = [&](bool json) {
        Fleet fleet(setups);
        std::vector<std::string> args{"upgrade", "--restart-wait", "0", "--parallel", "1"};
        if (json) {
            args.push_back("--json");
        }
        args.push_back(path);
        for (std::size_t i = 0; i < 3; ++i) {
            args.push_back(fleet.BoundIp(i));
        }
        Outcome out = Qdxctl(args);
        // What the cameras themselves recorded, for the lines to answer to:
        // the first holds the package, the refusing one was never connected.
        EXPECT_EQ(fleet.Package(0), file);
        EXPECT_EQ(fleet.Stats(1).connections, 0u);
        return std::make_pair(std::move(out), std::array<std::string, 3>{
                                                  fleet.BoundIp(0) + " ", fleet.BoundIp(1) + " ",
                                                  fleet.BoundIp(2) + " " + SerialOf(fleet, 2)});
    };
    const std::string after = kFactoryVersion + " -> " + VersionOf(file);
    const struct {
        const char* locale;
        std::vector<std::string> first, refused, status5;
        std::string notUpgraded, summary;
    } kCases[] = {
        {"en_US",
         {"connected", "sent", "flashing", "upgrade succeeded 13", "upgraded: " + after},
         {"upgrade failed -10"},
         {"connected", "sent", "flashing", "upgrade failed 5"},
         ": upgrade failed 5 (the camera's status 5)",
         "1 of 3 cameras upgraded"},
        {"zh_CN",
         {"已连接", "已发送", "正在写入闪存", "升级成功 13", "已升级：" + after},
         {"升级失败 -10"},
         {"已连接", "已发送", "正在写入闪存", "升级失败 5"},
         "：升级失败 5（设备的状态 5）",
         "已升级 1 台，共 3 台设备"},
    };
    std::string json[2];
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.locale);
        const bool zh = std::string(c.locale) == "zh_CN";
        const qdx::test::ScopedLanguage language(c.locale);
        const auto [r, who] = run(false);
        EXPECT_EQ(r.exit, 1) << r.out;
        const std::vector<std::pair<std::string, std::vector<std::string>>> steps{
            {who[0], c.first},
            {who[1], c.refused},
            {who[2].substr(0, who[2].find(' ') + 1), c.status5}};
        for (const auto& [prefix, want] : steps) {
            std::vector<std::string> expected;
            for (const std::string& w : want) {
                expected.push_back(prefix + w);
            }
            EXPECT_EQ(r.LinesOf(prefix), expected);
        }
        EXPECT_NE(r.out.find((zh ? "未升级：" : "not upgraded: ") + who[2] + c.notUpgraded + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.Lines().back(), c.summary);
        for (const std::string& line : r.Lines()) {
            EXPECT_EQ(HasCjk(line), zh) << line;
        }
        json[zh ? 1 : 0] = run(true).first.out;
    }
    EXPECT_FALSE(json[0].empty());
    EXPECT_EQ(json[0], json[1]) << "the JSON form changes with the language";
}

TEST_F(CliFirmware, UpgradeChecksThePackageAndTheTargetsFirst) {
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    Bytes bad = ValidPackage(2000);
    bad[500] ^= 1;
    const std::string path = dir_.Write("bad.bom", bad);
    Outcome r = Qdxctl({"upgrade", path, fleet.BoundIp(0)});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, path + ": CRC mismatch\n");
    EXPECT_EQ(fleet.Stats(0).connections, 0u) << "no camera is contacted";

    const std::string good = dir_.Write("good.bom", ValidPackage(2000));
    for (const char* notAnAddress : {"127.0.1", "127.0.1.1.5", ""}) {
        r = Qdxctl({"upgrade", good, fleet.BoundIp(0), notAnAddress});
        EXPECT_EQ(r.exit, 2) << notAnAddress;
        EXPECT_EQ(r.out, "") << notAnAddress;
    }
    // Anything else is a serial number, which the search must have heard.
    r = Qdxctl({"upgrade", good, fleet.BoundIp(0), "NO-SUCH-SERIAL"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, good + ": valid\n");
    EXPECT_EQ(Qdxctl({"upgrade", good}).exit, 2);
    EXPECT_EQ(Qdxctl({"upgrade", "--all", good, fleet.BoundIp(0)}).exit, 2);
    EXPECT_EQ(Qdxctl({"upgrade", "--timeout", "0", good, fleet.BoundIp(0)}).exit, 2);
    EXPECT_EQ(Qdxctl({"upgrade", "--parallel", "0", good, fleet.BoundIp(0)}).exit, 2);
    EXPECT_EQ(fleet.Stats(0).connections, 0u);
}

// One camera named twice (by its address and by its serial number), or two
// cameras that share an address: nothing is sent, and the message names them.
TEST_F(CliFirmware, TargetsThatAreOneAddressAreRefusedBeforeAnythingIsSent) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2));
    const std::string path = dir_.Write("a.bom", ValidPackage(2000));
    const std::string ip = fleet.BoundIp(0);
    const std::string serial(qdx::wire::SlotText(fleet.Record(0).strSerialNo));
    const struct {
        std::vector<std::string> targets;
        std::string message;
    } cases[] = {
        {{ip, fleet.BoundIp(1), ip},
         "qdxctl upgrade: '" + ip + "' (serial " + serial + ") and '" + ip + "' (serial " + serial +
             ") are both " + ip + ": one address, nothing was sent\n"},
        {{serial, ip},
         "qdxctl upgrade: '" + serial + "' and '" + ip + "' (serial " + serial + ") are both " +
             ip + ": one address, nothing was sent\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{QDXCTL_PATH, "upgrade", path};
        args.insert(args.end(), c.targets.begin(), c.targets.end());
        const ProcessResult p = RunProcess(args);
        EXPECT_EQ(p.exitCode, 1);
        EXPECT_EQ(p.err, c.message);
    }
    EXPECT_EQ(fleet.Stats(0).connections + fleet.Stats(1).connections, 0u);
}

TEST_F(CliFirmware, UpgradeJsonEvents) {
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    const Bytes file = ValidPackage(1184);  // 1024 + 160
    const std::string path = dir_.Write("a.bom", file);
    const Outcome r = Qdxctl({"upgrade", "--restart-wait", "0", "--json", path, fleet.BoundIp(0)});
    EXPECT_EQ(r.exit, 0);
    const std::string ip = fleet.BoundIp(0);
    const std::string v = VersionOf(file);
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{
                  "{\"file\":\"" + path + "\",\"valid\":true,\"check\":\"valid\",\"message\":\"\"}",
                  "{\"event\":\"send\",\"ip\":\"" + ip + "\",\"row\":0,\"percent\":86}",
                  "{\"event\":\"send\",\"ip\":\"" + ip + "\",\"row\":0,\"percent\":100}",
                  "{\"event\":\"flash\",\"ip\":\"" + ip + "\",\"row\":0,\"value\":10}",
                  "{\"event\":\"flash\",\"ip\":\"" + ip + "\",\"row\":0,\"value\":60}",
                  "{\"event\":\"flash\",\"ip\":\"" + ip + "\",\"row\":0,\"value\":100}",
                  "{\"event\":\"result\",\"ip\":\"" + ip +
                      "\",\"row\":0,\"result\":\"升级成功 13\","
                      "\"code\":13}",
                  "{\"event\":\"end\",\"ip\":\"" + ip +
                      "\",\"row\":0,\"outcome\":\"upgraded\",\"text\":\"upgraded: " +
                      kFactoryVersion + " -> " + v + "\",\"version\":\"" + v + "\"}",
                  "{\"event\":\"summary\",\"upgraded\":1,\"not_upgraded\":0,\"skipped\":0}"}));
}

TEST_F(CliFirmware, UpgradeDrawsABarPerCameraOnATerminal) {
    auto setups = qdx::sim::MakeCameraSetups(2);
    setups[1].faults.refuseTcp = true;
    Fleet fleet(setups);
    const std::string path = dir_.Write("a.bom", ValidPackage(20000));
    // --yes: two cameras on a terminal would be asked about first.
    const Outcome r = QdxctlOnTerminal(
        {"upgrade", "--yes", "--restart-wait", "0", path, fleet.BoundIp(0), fleet.BoundIp(1)});
    EXPECT_EQ(r.exit, 1);
    // Each redraw goes back up over the two bars and clears each line.
    EXPECT_NE(r.out.find("\x1b[2A"), std::string::npos);
    EXPECT_NE(r.out.find("\x1b[2K" + fleet.BoundIp(0) + " [" + std::string(30, '#') +
                         "] upgrade succeeded 13"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(fleet.BoundIp(0) + " [" + std::string(30, '#') + "] upgraded: "),
              std::string::npos);
    EXPECT_NE(r.out.find(fleet.BoundIp(1) + " [" + std::string(30, 'x') + "] upgrade failed -10"),
              std::string::npos);
    EXPECT_NE(r.out.find("1 of 2 cameras upgraded"), std::string::npos);
    EXPECT_EQ(r.out.find(fleet.BoundIp(0) + " send"), std::string::npos)
        << "no step lines on a terminal";
}

// A camera that takes the whole file, stays silent 65 s while it writes its
// flash and then succeeds (all of it at a fiftieth of the time): the -9 after
// 60 s is a warning; its final report decides, --timeout 150 being the limit.
TEST_F(CliFirmware, SilenceOfAMinuteIsAWarningAndTheLaterReportDecides) {
    const ScopedEnv fast("QDXNET_TIME_DIVISOR", "50");
    auto setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.flashSilenceMs = 65000 / 50;
    Fleet fleet(setups);
    const Bytes file = ValidPackage(20000);
    const std::string path = dir_.Write("a.bom", file);
    const std::string ip = fleet.BoundIp(0);
    const Outcome r = Qdxctl({"upgrade", "--timeout", "150", path, ip});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(r.LinesOf(ip + " "),
              (std::vector<std::string>{
                  ip + " connected", ip + " sent",
                  ip + " no word from the camera for 60 s (-9), still waiting", ip + " flashing",
                  ip + " upgrade succeeded 13",
                  ip + " upgraded: " + kFactoryVersion + " -> " + VersionOf(file)}));
    EXPECT_EQ(r.Lines().back(), "1 of 1 cameras upgraded");
}

// --parallel 2 over six cameras: never more than two transfers open at once,
// and all six done.
TEST_F(CliFirmware, ParallelBoundsTheTransfersOpenAtOnce) {
    auto setups = qdx::sim::MakeCameraSetups(6);
    for (auto& sp : setups) {
        sp.faults.flashStepMs = 100;  // each transfer lasts a while
    }
    Fleet fleet(setups);
    const Bytes file = ValidPackage(30000);
    const std::string path = dir_.Write("a.bom", file);
    std::vector<std::string> args{"upgrade", "--restart-wait", "0", "--parallel", "2", path};
    for (std::size_t i = 0; i < 6; ++i) {
        args.push_back(fleet.BoundIp(i));
    }
    const Outcome r = Qdxctl(args);
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(fleet.MostTransfersOpen(), 2u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(fleet.Package(i), file) << i;
        EXPECT_EQ(fleet.Stats(i).connections, 1u) << i;
    }
}

// Without --parallel every camera is under way at once: a reachable camera
// behind more unreachable ones than a bound of 128 would hold is connected at
// once, not after the first of them have given up (their -10 comes at the
// end of their connect time, five seconds here).
TEST_F(CliFirmware, UnreachableCamerasAheadHoldUpNoReachableOne) {
    constexpr std::size_t kUnreachable = 130;
    auto setups = qdx::sim::MakeCameraSetups(kUnreachable + 1);
    for (std::size_t i = 0; i < kUnreachable; ++i) {
        setups[i].faults.dropSyn = true;
    }
    Fleet fleet(setups);
    const std::string path = dir_.Write("a.bom", ValidPackage(8000));
    // Its come-back is not what is looked at here.
    std::vector<std::string> args{"upgrade", "--restart-wait", "0", "--back-within", "0", path};
    for (std::size_t i = 0; i <= kUnreachable; ++i) {
        args.push_back(fleet.BoundIp(i));
    }
    const Outcome r = Qdxctl(args);
    EXPECT_EQ(r.exit, 1) << r.out;
    const std::vector<std::string> lines = r.Lines();
    const std::string live = fleet.BoundIp(kUnreachable);
    const auto connected = std::find(lines.begin(), lines.end(), live + " connected");
    const auto gaveUp = [](const std::string& l) { return l.ends_with(" upgrade failed -10"); };
    const auto firstGaveUp = std::find_if(lines.begin(), lines.end(), gaveUp);
    ASSERT_NE(connected, lines.end()) << r.out;
    ASSERT_NE(firstGaveUp, lines.end()) << r.out;
    EXPECT_LT(connected - lines.begin(), firstGaveUp - lines.begin()) << r.out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), gaveUp), static_cast<long>(kUnreachable));
    EXPECT_EQ(fleet.Stats(kUnreachable).upgrades, 1u);
}

// Whether a connect to ip's upgrade port completes now.
bool Accepts(const std::string& ip) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(PORT_UPGRADE);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::poll(&p, 1, 200) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
             err == 0;
    }
    ::close(fd);
    return ok;
}

// A campaign cut short (killed) after two of four cameras: --resume with its
// report upgrades only the other two.
TEST_F(CliFirmware, ResumeAfterAnInterruptedCampaignUpgradesOnlyTheRest) {
    auto setups = qdx::sim::MakeCameraSetups(4);
    setups[2].faults.dropSyn = true;  // the campaign is cut short while it waits
    Fleet fleet(setups);
    const Bytes file = ValidPackage(8000);
    const std::string path = dir_.Write("a.bom", file);
    const std::string report = dir_.Path("report.jsonl");
    std::vector<std::string> args{QDXCTL_PATH, "upgrade",  "--restart-wait", "0", "--parallel",
                                  "1",         "--report", report,           path};
    for (std::size_t i = 0; i < 4; ++i) {
        args.push_back(fleet.BoundIp(i));
    }
    auto argv = Argv(args);
    // In a process group of its own, which the kill takes whole: qdxctl may be
    // a wrapper that runs the program under Wine, with the Wine server beside
    // it. Their scratch files go to this test's directory, removed at its end.
    const ScopedEnv scratch("TMPDIR", dir_.Path("").c_str());
    // The kill must come while the third camera's connect still waits: its
    // whole 20 s, not a share, leave room for that on a busy machine.
    const ScopedEnv wholeWaits("QDXNET_TIME_DIVISOR", "1");
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    // Each camera has a line when its transfer succeeds and one with its
    // verdict: the run is cut short once two cameras have their verdict.
    const auto verdicts = [&] {
        std::vector<std::string> upgraded;
        for (const std::string& l : FileLines(report)) {
            if (l.find("\"outcome\":\"upgraded\"") != std::string::npos) {
                upgraded.push_back(l);
            }
        }
        return upgraded;
    };
    const bool two = WaitUntil([&] { return verdicts().size() == 2; }, std::chrono::seconds(60));
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(two);
    const auto first = verdicts();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(first[i].find("\"ip\":\"" + fleet.BoundIp(i) + "\""), std::string::npos);
        EXPECT_NE(first[i].find("\"outcome\":\"upgraded\""), std::string::npos) << first[i];
        EXPECT_NE(first[i].find("\"version_before\":\"" + kFactoryVersion + "\""),
                  std::string::npos);
        EXPECT_NE(first[i].find("\"version_after\":\"" + VersionOf(file) + "\""),
                  std::string::npos);
    }
    EXPECT_EQ(fleet.Stats(2).upgrades + fleet.Stats(3).upgrades, 0u);

    fleet.SetFaults(2, Faults{});
    ASSERT_TRUE(WaitUntil([&] { return Accepts(fleet.BoundIp(2)); })) << "the port is open again";
    std::vector<std::string> again{"upgrade", "--restart-wait", "0",    "--resume",
                                   report,    "--report",       report, path};
    for (std::size_t i = 0; i < 4; ++i) {
        again.push_back(fleet.BoundIp(i));
    }
    const Outcome r = Qdxctl(again);
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(0) + " skipped").size(), 1u) << r.out;
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(1) + " skipped").size(), 1u);
    EXPECT_EQ(r.Lines().back(), "2 of 2 cameras upgraded");
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fleet.Stats(i).upgrades, 1u) << "camera " << i << " got the package once";
    }
    EXPECT_EQ(fleet.Stats(0).connections + fleet.Stats(1).connections, 2u)
        << "the cameras upgraded before were not contacted again";
    EXPECT_EQ(verdicts().size(), 4u);
}

// What the version a camera comes back with says, with and without the
// version expected.
TEST_F(CliFirmware, TheVersionAfterTheRestartTellsTheOutcome) {
    auto setups = qdx::sim::MakeCameraSetups(3);
    setups[1].faults.restartMs = 10 * 60 * 1000;  // does not come back in time
    std::memset(setups[2].info.strSoftVer, 0, sizeof setups[2].info.strSoftVer);
    std::memcpy(setups[2].info.strSoftVer, "V9", 2);  // has it already
    Fleet fleet(setups);
    const std::string path = dir_.Write("v9.bom", WithVersion(ValidPackage(3000), "V9"));
    const Outcome r = Qdxctl({"upgrade", "--restart-wait", "0", "--back-within", "1", path,
                              fleet.BoundIp(0), fleet.BoundIp(1), fleet.BoundIp(2)});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(
        r.LinesOf(fleet.BoundIp(0) + " upgraded"),
        std::vector<std::string>{fleet.BoundIp(0) + " upgraded: " + kFactoryVersion + " -> V9"});
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(1) + " did"),
              std::vector<std::string>{fleet.BoundIp(1) + " did not come back"});
    EXPECT_EQ(
        r.LinesOf(fleet.BoundIp(2) + " came"),
        std::vector<std::string>{fleet.BoundIp(2) + " came back with the same version: V9 -> V9"});
    EXPECT_EQ(r.Lines().back(), "1 of 3 cameras upgraded");

    // The package says it installs V9: expecting V10 of it is the wrong file
    // or the wrong version, refused before any camera is contacted.
    const std::size_t connections = fleet.Stats(0).connections;
    const qdx::test::ProcessResult expectOther =
        qdx::test::RunProcess({QDXCTL_PATH, "upgrade", "--restart-wait", "0", "--expect-version",
                               "V10", path, fleet.BoundIp(0)});
    EXPECT_EQ(expectOther.exitCode, 2);
    EXPECT_EQ(expectOther.out, path + ": valid\n");
    EXPECT_EQ(expectOther.err,
              "qdxctl upgrade: the package's header names version V9, --expect-version says "
              "V10: nothing was sent\n");
    EXPECT_EQ(fleet.Stats(0).connections, connections);
    // Expecting the version it names goes ahead.
    const Outcome expectSame = Qdxctl(
        {"upgrade", "--restart-wait", "0", "--expect-version", "V9", path, fleet.BoundIp(0)});
    EXPECT_EQ(expectSame.exit, 0) << expectSame.out;
    EXPECT_EQ(expectSame.LinesOf(fleet.BoundIp(0) + " skipped").size(), 1u) << expectSame.out;
}

// The package swapped for one with a bad CRC once qdxctl has checked it, while
// the camera's connect still hangs: the camera gets the checked bytes.
TEST_F(CliFirmware, WhatWasCheckedIsWhatTheCameraGets) {
    auto setups = qdx::sim::MakeCameraSetups(2);
    setups[0].faults.dropSyn = true;
    Fleet fleet(setups);
    const Bytes good = ValidPackage(40000);
    Bytes bad = good;
    bad[30000] ^= 0xFF;
    const std::string path = dir_.Write("a.bom", good);
    std::vector<std::string> args{QDXCTL_PATH, "upgrade",        "--restart-wait", "0",
                                  path,        fleet.BoundIp(0), fleet.BoundIp(1)};
    auto argv = Argv(args);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string seen;
    char buf[4096];
    while (seen.find(": valid\n") == std::string::npos) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        seen.append(buf, static_cast<std::size_t>(n));
    }
    // Checked: now the file on disk is another.
    const std::string other = dir_.Write("other.bom", bad);
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    ASSERT_TRUE(
        fleet.WaitFor([&] { return fleet.Stats(1).upgrades == 1; }, std::chrono::seconds(30)));
    fleet.SetFaults(0, Faults{});
    ReadAll(out[0], &seen);
    ::close(out[0]);
    EXPECT_EQ(Exit(pid), 0) << seen;
    EXPECT_EQ(fleet.Package(0), good);
    EXPECT_EQ(fleet.Package(1), good);
    EXPECT_NE(seen.find(fleet.BoundIp(0) + " upgrade succeeded 13\n"), std::string::npos) << seen;
}

// --retry tries only the cameras that failed again, each attempt its own.
TEST_F(CliFirmware, RetryTriesTheFailedCamerasOnly) {
    auto setups = qdx::sim::MakeCameraSetups(2);
    setups[1].faults.upgradeStatus = 5;
    Fleet fleet(setups);
    const std::string path = dir_.Write("a.bom", ValidPackage(3000));
    const std::string report = dir_.Path("r.jsonl");
    const Outcome r = Qdxctl({"upgrade", "--restart-wait", "0", "--retry", "2", "--report", report,
                              path, fleet.BoundIp(0), fleet.BoundIp(1)});
    EXPECT_EQ(r.exit, 1);
    const std::string ip = fleet.BoundIp(1);
    EXPECT_EQ(r.LinesOf(ip + " "),
              (std::vector<std::string>{
                  ip + " connected", ip + " sent", ip + " flashing", ip + " upgrade failed 5",
                  ip + " retry 1 of 2", ip + " connected", ip + " sent", ip + " flashing",
                  ip + " upgrade failed 5", ip + " retry 2 of 2", ip + " connected", ip + " sent",
                  ip + " flashing", ip + " upgrade failed 5"}));
    EXPECT_EQ(fleet.Stats(0).connections, 1u);
    EXPECT_EQ(fleet.Stats(1).connections, 3u);
    // The camera upgraded has its success and its verdict; the other one line.
    const auto lines = FileLines(report);
    ASSERT_EQ(lines.size(), 3u);
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find("\"ip\":\"" + ip + "\"") != std::string::npos;
    });
    ASSERT_NE(it, lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                                return l.find("\"ip\":\"" + ip + "\"") != std::string::npos;
                            }),
              1);
    const std::string& failed = *it;
    EXPECT_NE(failed.find("\"outcome\":\"failed\""), std::string::npos) << failed;
    EXPECT_NE(failed.find("\"code\":5"), std::string::npos);
    EXPECT_NE(failed.find("\"attempts\":3"), std::string::npos);
}

// ---- Campaigns cut short, resumed, retried and stalled ----

using Json = nlohmann::json;

// Every line of the file that is a JSON object, in order.
std::vector<Json> JsonLines(const std::string& path) {
    std::vector<Json> out;
    for (const std::string& l : FileLines(path)) {
        Json j = Json::parse(l, nullptr, false);
        if (!j.is_discarded() && j.is_object()) {
            out.push_back(std::move(j));
        }
    }
    return out;
}

// The lines whose member key is value.
std::vector<Json> Where(const std::vector<Json>& lines, const std::string& key,
                        const std::string& value) {
    std::vector<Json> out;
    for (const Json& j : lines) {
        if (j.contains(key) && j[key].is_string() && j[key].get<std::string>() == value) {
            out.push_back(j);
        }
    }
    return out;
}

// Whether qdxctl is the program itself: a wrapper (qdxctl.exe under Wine)
// does not take POSIX signals as the program would.
bool NativeQdxctl() {
    std::ifstream in(QDXCTL_PATH, std::ios::binary);
    char head[2] = {};
    in.read(head, 2);
    return !(head[0] == '#' && head[1] == '!');
}

// qdxctl started in a process group of its own (which a signal takes whole),
// its stdout and stderr going to files of the test's folder.
class Running {
  public:
    Running(const TempDir& dir, std::vector<std::string> args, const std::string& tag)
        : out_(dir.Path(tag + ".out")), err_(dir.Path(tag + ".err")) {
        args.insert(args.begin(), QDXCTL_PATH);
        auto argv = Argv(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Running() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int sig) const { ::kill(-pid_, sig); }
    // The exit status, or 128 + the signal that ended it.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Out() const { return Slurp(out_); }
    std::string Err() const { return Slurp(err_); }

  private:
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
};

std::vector<std::string> IpsOf(const Fleet& fleet, std::size_t n) {
    std::vector<std::string> ips;
    for (std::size_t i = 0; i < n; ++i) {
        ips.push_back(fleet.BoundIp(i));
    }
    return ips;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Four cameras all said "升级成功 13" and the run ends before their verdict
// (a long restart wait): by kill -9, SIGINT or SIGTERM. The report and the
// journal hold every success; the resumed run judges the four by a search and
// sends none of them the package again. A fifth camera whose connect hangs
// is in the journal as sent, before anything of it was done.
TEST_F(CliFirmware, ACampaignCutShortAfterTheTransfersIsResumedWithoutSendingAgain) {
    if (!NativeQdxctl()) {
        GTEST_SKIP() << "signals reach a program under Wine otherwise";
    }
    const struct {
        int signal;
        int exit;  // 128 + the signal when it killed
    } kCases[] = {{SIGKILL, 128 + SIGKILL}, {SIGINT, 130}, {SIGTERM, 143}};
    const ScopedEnv fast("QDXNET_TIME_DIVISOR", "20");
    for (const auto& c : kCases) {
        SCOPED_TRACE(strsignal(c.signal));
        auto setups = qdx::sim::MakeCameraSetups(5);
        setups[4].faults.dropSyn = true;
        Fleet fleet(setups);
        const Bytes file = ValidPackage(6000);
        const std::string path = dir_.Write("a.bom", file);
        const std::string report = dir_.Path("cut.jsonl");
        std::remove(report.c_str());
        std::remove(JournalPath().c_str());
        Running run(dir_,
                    Concat({"upgrade", "--restart-wait", "3600", "--report", report, path},
                           IpsOf(fleet, 5)),
                    "cut");
        ASSERT_TRUE(run.Started());
        const bool four =
            WaitUntil([&] { return Where(JsonLines(report), "outcome", "flashed").size() == 4; },
                      std::chrono::seconds(60));
        run.Signal(c.signal);
        EXPECT_EQ(run.Wait(), c.exit) << run.Err();
        ASSERT_TRUE(four) << run.Out();
        const auto lines = JsonLines(report);
        for (std::size_t i = 0; i < 4; ++i) {
            const auto mine = Where(lines, "serial", SerialOf(fleet, i));
            ASSERT_EQ(mine.size(), 1u) << i;
            EXPECT_EQ(mine[0]["outcome"], "flashed");
            EXPECT_EQ(mine[0]["ip"], fleet.BoundIp(i));
            EXPECT_EQ(mine[0]["code"], 13);
            EXPECT_EQ(mine[0]["package"], "a.bom");
            EXPECT_EQ(mine[0]["package_size"], file.size());
            EXPECT_EQ(mine[0]["version_before"], kFactoryVersion);
            EXPECT_EQ(fleet.Stats(i).upgrades, 1u);
        }
        const auto journal = JsonLines(JournalPath());
        for (std::size_t i = 0; i < 5; ++i) {
            const auto mine = Where(journal, "serial", SerialOf(fleet, i));
            std::vector<std::string> outcomes;
            for (const Json& j : mine) {
                outcomes.push_back(j["outcome"]);
                EXPECT_EQ(j["ip"], fleet.BoundIp(i));
                EXPECT_EQ(j["action"], "upgrade");
            }
            ASSERT_FALSE(outcomes.empty()) << i;
            EXPECT_EQ(outcomes[0], "sent") << i;
            if (i < 4) {
                EXPECT_EQ(outcomes[1], "flashed") << i;
            }
        }
        if (c.signal != SIGKILL) {
            // What was known when the signal came: the hung connect was ended
            // and said as such.
            const auto hung = Where(lines, "serial", SerialOf(fleet, 4));
            ASSERT_EQ(hung.size(), 1u);
            EXPECT_EQ(hung[0]["outcome"], "interrupted");
            EXPECT_EQ(run.Out().find("4 of 5"), std::string::npos);
            EXPECT_NE(run.Out().find("0 of 5 cameras upgraded"), std::string::npos) << run.Out();
        }
        fleet.SetFaults(4, Faults{});
        ASSERT_TRUE(WaitUntil([&] { return Accepts(fleet.BoundIp(4)); }));
        const ProcessResult again =
            RunProcess(Concat({QDXCTL_PATH, "upgrade", "--restart-wait", "0", "--resume", report,
                               "--report", report, path},
                              IpsOf(fleet, 5)));
        EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
        EXPECT_NE(again.err.find(": " + std::to_string(lines.size()) + " lines read, " +
                                 std::to_string(lines.size()) + " of this package"),
                  std::string::npos)
            << again.err;
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(fleet.Stats(i).upgrades, 1u) << "camera " << i << " got the package once";
            EXPECT_EQ(fleet.Package(i), file);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(fleet.Stats(i).connections, 1u) << "judged by a search: " << i;
            EXPECT_NE(again.out.find(fleet.BoundIp(i) + " upgraded: " + kFactoryVersion + " -> " +
                                     VersionOf(file) + "\n"),
                      std::string::npos)
                << again.out;
        }
        EXPECT_NE(again.out.find("\n5 of 5 cameras upgraded\n"), std::string::npos) << again.out;
        const auto after = JsonLines(report);
        EXPECT_EQ(Where(after, "outcome", "upgraded").size(), 5u);
    }
}

// SIGINT or SIGTERM in the middle of a --parallel 1 run: the camera whose
// transfer is under way has it ended and on record, the one behind it is
// never contacted, and the exit status tells the signal.
TEST_F(CliFirmware, ASignalStartsNothingNewAndEndsTheTransferUnderWay) {
    if (!NativeQdxctl()) {
        GTEST_SKIP() << "signals reach a program under Wine otherwise";
    }
    const ScopedEnv fast("QDXNET_TIME_DIVISOR", "20");
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        auto setups = qdx::sim::MakeCameraSetups(3);
        setups[1].faults.noResult = true;  // its transfer stays open
        Fleet fleet(setups);
        const std::string path = dir_.Write("a.bom", ValidPackage(4000));
        const std::string report = dir_.Path("sig.jsonl");
        std::remove(report.c_str());
        Running run(dir_,
                    Concat({"upgrade", "--restart-wait", "3600", "--parallel", "1", "--report",
                            report, path},
                           IpsOf(fleet, 3)),
                    "sig");
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(fleet.WaitFor(
            [&] { return fleet.Stats(1).upgrades == 1 && fleet.TransfersOpen() == 1; },
            std::chrono::seconds(60)));
        run.Signal(sig);
        EXPECT_EQ(run.Wait(), 128 + sig);
        EXPECT_EQ(fleet.Stats(2).connections, 0u) << "nothing new after the signal";
        EXPECT_TRUE(fleet.WaitFor([&] { return fleet.TransfersOpen() == 0; }))
            << "the transfer under way was ended";
        const auto lines = JsonLines(report);
        ASSERT_EQ(lines.size(), 2u) << run.Out();
        EXPECT_EQ(lines[0]["ip"], fleet.BoundIp(0));
        EXPECT_EQ(lines[0]["outcome"], "flashed");
        EXPECT_EQ(lines[1]["ip"], fleet.BoundIp(1));
        EXPECT_EQ(lines[1]["outcome"], "interrupted");
        EXPECT_EQ(lines[1]["sent_all"], true);
        const std::string out = run.Out();
        EXPECT_NE(out.find("not upgraded: " + fleet.BoundIp(2) + " " + SerialOf(fleet, 2) +
                           ": not started (the run was stopped before its turn)\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("0 of 3 cameras upgraded\n"), std::string::npos) << out;
        EXPECT_NE(
            run.Err().find(std::string("stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM")),
            std::string::npos);
    }
}

// --resume against report files of every kind: only lines of the very same
// package count, and a file that cannot be trusted is refused before any
// camera is contacted.
TEST_F(CliFirmware, ResumeTrustsOnlyLinesOfTheSamePackage) {
    const ScopedEnv fast("QDXNET_TIME_DIVISOR", "20");
    const Bytes a = ValidPackage(3000, 1);
    const Bytes b = ValidPackage(3000, 2);  // the same size, other bytes
    const std::string pathA = dir_.Write("a.bom", a);
    const std::string pathB = dir_.Write("b.bom", b);
    const std::string copyA = dir_.Write("renamed.bom", a);
    const std::string report = dir_.Path("a.jsonl");
    std::vector<std::string> ips;
    {
        // The report of an earlier run over the first camera. Each case
        // below has fresh cameras at the same addresses (the same serial
        // numbers), at their factory version.
        Fleet fleet(qdx::sim::MakeCameraSetups(2));
        ips = IpsOf(fleet, 2);
        const std::vector<std::string> first{ips[0]};
        ASSERT_EQ(
            Qdxctl(Concat({"upgrade", "--restart-wait", "0", "--report", report, pathA}, first))
                .exit,
            0);
    }
    const auto line0 = FileLines(report).back();  // the verdict
    std::ofstream(dir_.Path("torn.jsonl")) << line0 << "\n"
                                           << line0.substr(0, line0.size() / 2) << "\n";
    std::filesystem::create_directory(dir_.Path("adir"));
    const struct {
        std::string name;
        std::string package;
        std::string resume;
        std::string reportTo;  // empty: none
        int exit;
        std::string err;            // a part of stderr
        std::uint64_t connections;  // of both cameras together
    } kCases[] = {
        {"same package", pathA, report, "", 0,
         ": 2 lines read, 2 of this package (a.bom, 3000 bytes, CRC-32 ", 1},
        {"the same bytes renamed", copyA, report, "", 0, ": 2 lines read, 2 of this package", 1},
        {"another package", pathB, report, "", 1, "holds no line of this package", 0},
        {"missing", pathA, dir_.Path("none.jsonl"), "", 1, "No such file or directory", 0},
        {"missing, the report being started", pathA, dir_.Path("new.jsonl"), dir_.Path("new.jsonl"),
         0, "", 2},
        {"torn", pathA, dir_.Path("torn.jsonl"), "", 0,
         ": 2 lines read, 1 of this package (a.bom, 3000 bytes, CRC-32 ", 1},
        {"a folder", pathA, dir_.Path("adir"), "", 1, "cannot read", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Fleet fleet(qdx::sim::MakeCameraSetups(2));
        std::vector<std::string> args{QDXCTL_PATH, "upgrade",  "--restart-wait",
                                      "0",         "--resume", c.resume};
        if (!c.reportTo.empty()) {
            args.insert(args.end(), {"--report", c.reportTo});
        }
        args.push_back(c.package);
        const ProcessResult r = RunProcess(Concat(args, ips));
        EXPECT_EQ(r.exitCode, c.exit) << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(fleet.Stats(0).connections + fleet.Stats(1).connections, c.connections);
        if (c.name == "torn") {
            EXPECT_NE(r.err.find("1 ignored: 0 of another package, 1 unreadable\n"),
                      std::string::npos)
                << r.err;
        }
        if (c.exit == 1) {
            EXPECT_EQ(r.out.find("skipped"), std::string::npos);
        }
    }
}

// --resume --all while a camera of the report is still restarting, and
// another of it no longer answers: neither is dropped without a word.
TEST_F(CliFirmware, ResumeNamesTheCamerasOfTheReportThatTheSearchMisses) {
    const ScopedEnv fast("QDXNET_TIME_DIVISOR", "20");
    auto setups = qdx::sim::MakeCameraSetups(4);
    setups[2].faults.restartMs = 600000;  // restarts for ten minutes after its upgrade
    setups[3].faults.refuseTcp = true;
    Fleet fleet(setups);
    const std::string path = dir_.Write("a.bom", ValidPackage(3000));
    const std::string report = dir_.Path("all.jsonl");
    // The first run is cut short once every transfer has ended.
    {
        Running run(dir_,
                    Concat({"upgrade", "--restart-wait", "3600", "--report", report, path},
                           IpsOf(fleet, 4)),
                    "first");
        ASSERT_TRUE(
            WaitUntil([&] { return FileLines(report).size() == 4; }, std::chrono::seconds(60)));
        run.Signal(SIGKILL);
        run.Wait();
    }
    Faults silent;
    silent.silent = true;
    fleet.SetFaults(3, silent);  // no longer answers a search
    const ProcessResult r =
        RunProcess({QDXCTL_PATH, "upgrade", "--restart-wait", "0", "--back-within", "20",
                    "--resume", report, "--report", report, "--all", path});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("not upgraded: " + fleet.BoundIp(2) + " " + SerialOf(fleet, 2) +
                         ": did not come back (no search heard it after its restart)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("not upgraded: " + fleet.BoundIp(3) + " " + SerialOf(fleet, 3) +
                         ": not found (in " + report +
                         ", but no search heard it; the package was not sent to it)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n2 of 4 cameras upgraded\n"), std::string::npos) << r.out;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fleet.Stats(i).upgrades, 1u) << i;
    }
}

// Connections to the upgrade port open at once, as the kernel of this
// namespace saw them, sampled while the run lasts.
class ConnectionWatch {
  public:
    ConnectionWatch()
        : thread_([this] {
              // The kernel's table is read in pieces, not at one instant: a
              // read that spans the moment one connection is shut down and
              // the next one opens sees both. A count holds when the next read
              // agrees; two connections really open at once show in both.
              int before = OpenUpgradeConnections();
              while (!stop_) {
                  const int now = OpenUpgradeConnections();
                  most_ = std::max(most_.load(), std::min(before, now));
                  before = now;
                  std::this_thread::sleep_for(std::chrono::microseconds(300));
              }
          }) {}
    ~ConnectionWatch() { Stop(); }
    int Most() {
        Stop();
        return most_;
    }

  private:
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<int> most_{0};
    std::thread thread_;
};

// A camera that stalls its transfer (no result; or never reading, so the
// window fills) under --parallel 1: its connection is ended at --timeout
// before the next camera's opens, and the others get theirs.
TEST_F(CliFirmware, ParallelOneNeverHoldsAStalledConnectionBesideTheNext) {
    const ScopedEnv fast("QDXNET_TIME_DIVISOR", "20");
    const struct {
        const char* name;
        bool Faults::*stall;
    } kCases[] = {{"no result", &Faults::noResult}, {"never reads", &Faults::stopReadingTcp}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto setups = qdx::sim::MakeCameraSetups(3);
        setups[0].faults.*c.stall = true;
        for (std::size_t i = 1; i < 3; ++i) {
            setups[i].faults.flashStepMs = 50;
        }
        Fleet fleet(setups);
        const Bytes file = ValidPackage(300000);
        const std::string path = dir_.Write("a.bom", file);
        ConnectionWatch watch;
        const Outcome r = Qdxctl(
            Concat({"upgrade", "--restart-wait", "0", "--parallel", "1", "--timeout", "20", path},
                   IpsOf(fleet, 3)));
        EXPECT_EQ(watch.Most(), 1);
        EXPECT_EQ(fleet.MostTransfersOpen(), 1u);
        EXPECT_EQ(r.exit, 1) << r.out;
        EXPECT_EQ(fleet.Stats(0).connections, 1u);
        for (std::size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(fleet.Package(i), file) << i;
        }
        EXPECT_NE(r.out.find("not upgraded: " + fleet.BoundIp(0) + " " + SerialOf(fleet, 0) +
                             ": upgrade failed: no result (no final report from the camera within "
                             "--timeout)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\n2 of 3 cameras upgraded\n"), std::string::npos) << r.out;
    }
}

// --retry after a time-out while the camera still writes its flash: the
// retry's connection opens only once the first one has been ended.
TEST_F(CliFirmware, ARetryWaitsForTheEarlierAttemptToEnd) {
    const ScopedEnv fast("QDXNET_TIME_DIVISOR", "20");
    auto setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.flashSilenceMs = 4000;  // writes its flash past the time-out
    Fleet fleet(setups);
    const std::string path = dir_.Write("a.bom", ValidPackage(5000));
    ConnectionWatch watch;
    const Outcome r = Qdxctl({"upgrade", "--restart-wait", "0", "--timeout", "20", "--retry", "1",
                              path, fleet.BoundIp(0)});
    EXPECT_EQ(watch.Most(), 1);
    EXPECT_EQ(fleet.MostTransfersOpen(), 1u) << "never two transfers to the camera at once";
    EXPECT_EQ(fleet.Stats(0).connections, 2u);
    EXPECT_EQ(r.exit, 1);
    const std::string ip = fleet.BoundIp(0);
    EXPECT_EQ(r.LinesOf(ip + " upgrade failed"),
              (std::vector<std::string>{ip + " upgrade failed: no result",
                                        ip + " upgrade failed: no result"}));
}

// Every camera not upgraded is named in the summary with the reason in words;
// a camera already at --expect-version is skipped, not flashed again.
TEST_F(CliFirmware, TheSummaryNamesEveryCameraNotUpgradedAndWhy) {
    const ScopedEnv fast("QDXNET_TIME_DIVISOR", "20");
    auto setups = qdx::sim::MakeCameraSetups(7);
    setups[1].faults.refuseTcp = true;
    setups[2].faults.closeAfterBytes = 100;
    setups[3].faults.upgradeStatus = 7;
    setups[4].faults.wrongMagic = true;
    setups[5].faults.restartMs = 600000;
    std::memset(setups[6].info.strSoftVer, 0, sizeof setups[6].info.strSoftVer);
    std::memcpy(setups[6].info.strSoftVer, "V9", 2);
    Fleet fleet(setups);
    const std::string path = dir_.Write("v9.bom", WithVersion(ValidPackage(3000), "V9"));
    const Outcome r = Qdxctl(Concat({"upgrade", "--restart-wait", "0", "--back-within", "20",
                                     "--timeout", "20", "--expect-version", "V9", path},
                                    IpsOf(fleet, 7)));
    EXPECT_EQ(r.exit, 1);
    auto named = [&](std::size_t i) { return fleet.BoundIp(i) + " " + SerialOf(fleet, i); };
    EXPECT_EQ(
        r.LinesOf("not upgraded: "),
        (std::vector<std::string>{
            "not upgraded: " + named(1) + ": upgrade failed -10 (no connection)",
            "not upgraded: " + named(2) + ": upgrade failed -8 (the camera closed the connection)",
            "not upgraded: " + named(3) + ": upgrade failed 7 (the camera's status 7)",
            // Its replies have the wrong magic: no search heard its serial.
            "not upgraded: " + fleet.BoundIp(4) +
                ": upgrade failed: no result (no final report from the camera within --timeout)",
            "not upgraded: " + named(5) +
                ": did not come back (no search heard it after its restart)"}));
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(6) + " "),
              std::vector<std::string>{fleet.BoundIp(6) + " skipped: already at V9"});
    EXPECT_EQ(fleet.Stats(6).connections, 0u);
    EXPECT_EQ(r.Lines().back(), "1 of 6 cameras upgraded");

    const Outcome json = Qdxctl(
        {"upgrade", "--json", "--restart-wait", "0", "--timeout", "20", path, fleet.BoundIp(1)});
    const auto lines = json.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Json::parse(lines[lines.size() - 2]),
              Json::parse("{\"event\":\"not_upgraded\",\"ip\":\"" + fleet.BoundIp(1) +
                          "\",\"serial\":\"" + SerialOf(fleet, 1) +
                          "\",\"outcome\":\"failed\",\"text\":\"升级失败 -10\",\"code\":-10,"
                          "\"why\":\"no connection\"}"));
}

// A camera that goes on with its old firmware for a while after its result
// and only then restarts: the first search comes after the restart wait, so
// the camera is judged on the version it restarted into.
TEST_F(CliFirmware, TheComeBackSearchWaitsForTheRestart) {
    const ScopedEnv fast("QDXNET_TIME_DIVISOR", "40");  // 60 s: 1.5 s
    auto setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.restartDelayMs = 500;
    setups[0].faults.restartMs = 200;
    Fleet fleet(setups);
    const Bytes file = ValidPackage(3000);
    const std::string path = dir_.Write("a.bom", file);
    const std::string ip = fleet.BoundIp(0);
    const Outcome r = Qdxctl({"upgrade", "--restart-wait", "60", path, ip});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(
        r.LinesOf(ip + " upgraded"),
        std::vector<std::string>{ip + " upgraded: " + kFactoryVersion + " -> " + VersionOf(file)})
        << r.out;
}

// Camera texts on the campaign's lines are shown harmless: no ESC or BEL of a
// camera's version reaches the terminal.
TEST_F(CliFirmware, CameraTextsOnTheLinesCannotSteerTheTerminal) {
    auto setups = qdx::sim::MakeCameraSetups(1);
    const char hostile[] = "V\x1b]0;owned\x07\x1b[31m";
    std::memset(setups[0].info.strSoftVer, 0, sizeof setups[0].info.strSoftVer);
    std::memcpy(setups[0].info.strSoftVer, hostile, sizeof hostile - 1);
    Fleet fleet(setups);
    const std::string path = dir_.Write("a.bom", WithVersion(ValidPackage(3000), hostile));
    const Outcome r = Qdxctl({"upgrade", "--restart-wait", "0", path, fleet.BoundIp(0)});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(fleet.BoundIp(0) + " came back with the same version: V?]0;owned??[31m -> "
                                            "V?]0;owned??[31m\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
