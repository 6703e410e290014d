// qdxctl verify and qdxctl upgrade, run as processes against the simulated
// cameras of this test's private namespace.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "sim/fleet.h"
#include "upgrade_support.h"

extern char** environ;

namespace {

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
    TempDir dir_;
};

TEST_F(CliFirmware, VerifyTellsTheCheckAndItsMessage) {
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
        {{"verify", good}, 0, good + ": valid\n"},
        {{"verify", badCrc}, 1, badCrc + ": CRC不匹配\n"},
        {{"verify", tiny}, 1, tiny + ": 文件错误！\n"},
        {{"verify", cut}, 1, cut + ": 文件长度不符\n"},
        {{"verify", missing},
         1,
         missing +
             ": 打开升级包文件失败，请选择正确的升级文件，*.bom (No such file or directory)\n"},
        {{"verify", "--json", good},
         0,
         "{\"file\":\"" + good + "\",\"valid\":true,\"check\":\"valid\",\"message\":\"\"}\n"},
        {{"verify", "--json", badCrc},
         1,
         "{\"file\":\"" + badCrc +
             "\",\"valid\":false,\"check\":\"crc_mismatch\",\"message\":\"CRC不匹配\"}\n"},
        {{"verify"}, 2, ""},
        {{"verify", good, good}, 2, ""},
    };
    for (const auto& c : kCases) {
        const Outcome r = Qdxctl(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
}

TEST_F(CliFirmware, UpgradeFollowsEveryCameraToItsResult) {
    Fleet fleet(qdx::sim::MakeCameraSpecs(3));
    const Bytes file = ValidPackage(5000);
    const std::string path = dir_.Write("a.bom", file);
    const Outcome r =
        Qdxctl({"upgrade", path, fleet.BoundIp(0), fleet.BoundIp(1), fleet.BoundIp(2)});
    EXPECT_EQ(r.exit, 0) << r.out;
    const auto lines = r.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), path + ": valid");
    EXPECT_EQ(lines.back(), "3 of 3 cameras upgraded");
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string ip = fleet.BoundIp(i);
        EXPECT_EQ(
            r.LinesOf(ip + " "),
            (std::vector<std::string>{ip + " send 20%", ip + " send 40%", ip + " send 61%",
                                      ip + " send 81%", ip + " send 100%", ip + " flash 10",
                                      ip + " flash 60", ip + " flash 100", ip + " 升级成功 13"}));
        EXPECT_EQ(fleet.Package(i), file);
    }
}

TEST_F(CliFirmware, UpgradeAllTakesEveryCameraASearchFindsOnce) {
    auto specs = qdx::sim::MakeCameraSpecs(3);
    specs[2].faults.duplicates = 3;  // answers four times, upgraded once
    Fleet fleet(specs);
    const Bytes file = ValidPackage(3000);
    const std::string path = dir_.Write("a.bom", file);
    const Outcome r = Qdxctl({"upgrade", "--all", path});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(r.Lines().back(), "3 of 3 cameras upgraded");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fleet.Package(i), file);
        EXPECT_EQ(fleet.Stats(i).connections, 1u);
    }
}

TEST_F(CliFirmware, UpgradeFailsWhenAnyCameraFails) {
    auto specs = qdx::sim::MakeCameraSpecs(4);
    specs[1].faults.refuseTcp = true;
    specs[2].faults.upgradeStatus = 5;
    specs[3].faults.wrongMagic = true;  // never a result: the time-out ends it
    Fleet fleet(specs);
    const std::string path = dir_.Write("a.bom", ValidPackage(2000));
    const Outcome r = Qdxctl({"upgrade", "--timeout", "1", path, fleet.BoundIp(0), fleet.BoundIp(1),
                              fleet.BoundIp(2), fleet.BoundIp(3)});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(0) + " 升级").back(), fleet.BoundIp(0) + " 升级成功 13");
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(1) + " "),
              std::vector<std::string>{fleet.BoundIp(1) + " 升级失败 -10"});
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(2) + " 升级").back(), fleet.BoundIp(2) + " 升级失败 5");
    EXPECT_EQ(r.LinesOf(fleet.BoundIp(3) + " 升级").back(),
              fleet.BoundIp(3) + " 升级失败 no result");
    EXPECT_EQ(r.Lines().back(), "1 of 4 cameras upgraded");
}

TEST_F(CliFirmware, UpgradeChecksThePackageAndTheAddressesFirst) {
    Fleet fleet(qdx::sim::MakeCameraSpecs(1));
    Bytes bad = ValidPackage(2000);
    bad[500] ^= 1;
    const std::string path = dir_.Write("bad.bom", bad);
    Outcome r = Qdxctl({"upgrade", path, fleet.BoundIp(0)});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, path + ": CRC不匹配\n");
    EXPECT_EQ(fleet.Stats(0).connections, 0u) << "no camera is contacted";

    const std::string good = dir_.Write("good.bom", ValidPackage(2000));
    for (const char* notAnAddress : {"127.0.1", "localhost", "127.0.1.1.5", ""}) {
        r = Qdxctl({"upgrade", good, fleet.BoundIp(0), notAnAddress});
        EXPECT_EQ(r.exit, 2) << notAnAddress;
        EXPECT_EQ(r.out, "") << notAnAddress;
    }
    EXPECT_EQ(Qdxctl({"upgrade", good}).exit, 2);
    EXPECT_EQ(Qdxctl({"upgrade", "--all", good, fleet.BoundIp(0)}).exit, 2);
    EXPECT_EQ(Qdxctl({"upgrade", "--timeout", "0", good, fleet.BoundIp(0)}).exit, 2);
    EXPECT_EQ(fleet.Stats(0).connections, 0u);
}

TEST_F(CliFirmware, UpgradeJsonEvents) {
    Fleet fleet(qdx::sim::MakeCameraSpecs(1));
    const std::string path = dir_.Write("a.bom", ValidPackage(1184));  // 1024 + 160
    const Outcome r = Qdxctl({"upgrade", "--json", path, fleet.BoundIp(0)});
    EXPECT_EQ(r.exit, 0);
    const std::string ip = fleet.BoundIp(0);
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{
                  "{\"file\":\"" + path + "\",\"valid\":true,\"check\":\"valid\",\"message\":\"\"}",
                  "{\"event\":\"send\",\"ip\":\"" + ip + "\",\"row\":0,\"percent\":86}",
                  "{\"event\":\"send\",\"ip\":\"" + ip + "\",\"row\":0,\"percent\":100}",
                  "{\"event\":\"flash\",\"ip\":\"" + ip + "\",\"row\":0,\"value\":10}",
                  "{\"event\":\"flash\",\"ip\":\"" + ip + "\",\"row\":0,\"value\":60}",
                  "{\"event\":\"flash\",\"ip\":\"" + ip + "\",\"row\":0,\"value\":100}",
                  "{\"event\":\"done\",\"ip\":\"" + ip + "\",\"row\":0,\"code\":13}",
                  "{\"event\":\"summary\",\"succeeded\":1,\"failed\":0}"}));
}

TEST_F(CliFirmware, UpgradeDrawsABarPerCameraOnATerminal) {
    auto specs = qdx::sim::MakeCameraSpecs(2);
    specs[1].faults.refuseTcp = true;
    Fleet fleet(specs);
    const std::string path = dir_.Write("a.bom", ValidPackage(20000));
    const Outcome r = QdxctlOnTerminal({"upgrade", path, fleet.BoundIp(0), fleet.BoundIp(1)});
    EXPECT_EQ(r.exit, 1);
    // Each redraw goes back up over the two bars and clears each line.
    EXPECT_NE(r.out.find("\x1b[2A"), std::string::npos);
    EXPECT_NE(
        r.out.find("\x1b[2K" + fleet.BoundIp(0) + " [" + std::string(30, '#') + "] 升级成功 13"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(fleet.BoundIp(1) + " [" + std::string(30, 'x') + "] 升级失败 -10"),
              std::string::npos);
    EXPECT_NE(r.out.find("1 of 2 cameras upgraded"), std::string::npos);
    EXPECT_EQ(r.out.find(fleet.BoundIp(0) + " send"), std::string::npos)
        << "no step lines on a terminal";
}

}  // namespace
