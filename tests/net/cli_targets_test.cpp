// qdxctl's commands as they aim at cameras, checked against what the
// simulated fleet really got: an address two cameras hold, one camera named
// twice, a card limit that names no card, a search port another program
// holds, a camera outside this computer's subnets, and the journal written
// ahead. The cameras live on lo at 198.19.250.x (local to the namespace, yet
// in none of its cards' subnets) and at 127.0.1.x (in lo's subnet).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fleet.h"
#include "cli_run.h"
#include "process.h"
#include "qdxnet.h"
#include "sim/fleet.h"
#include "upgrade_support.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

// Its assertions are in qdxctl's English (the JSON lines keep the desktop
// program's words in any language).
const auto* const kLanguage =
    ::testing::AddGlobalTestEnvironment(new qdx::test::QdxctlSpeaks("en_US"));

using qdx::test::Lines;
using qdx::test::Received;
using qdx::test::RequestsOf;
using qdx::test::ScopedEnv;
using qdx::test::SerialOf;

using qdx::sim::CameraSetup;
using qdx::sim::Fleet;
using qdx::test::ProcessResult;
using qdx::test::RunProcess;
using qdx::wire::SlotText;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kFirst = "198.19.250.1";

// A plan and its confirming searches take longer than the default allows.
ProcessResult Qdxctl(std::vector<std::string> args) {
    return qdx::test::Qdxctl(std::move(args), std::chrono::seconds(120));
}

std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) {
        text += (text.empty() ? "" : " ") + a;
    }
    return text;
}

class QdxctlTargets : public qdx::test::StateFolderTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StateFolderTest::SetUp());
        const qdx::test::Bytes bytes = qdx::test::ValidPackage(4000);
        package_ = state_ + "/IPC_V2.2.0.bom";
        std::ofstream(package_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::string package_;
};

// Camera 1 reports camera 0's address (as after 'modify --ip --force'), while
// its own sockets stay at .2: whatever is sent to .1 reaches camera 0 only.
std::vector<CameraSetup> SharedAddressSetups() {
    std::vector<CameraSetup> setups = qdx::sim::MakeCameraSetups(3, kFirst);
    std::memcpy(setups[1].info.NetIpAddr, setups[0].info.NetIpAddr,
                sizeof setups[1].info.NetIpAddr);
    return setups;
}

TEST_F(QdxctlTargets, AnAddressTwoCamerasHoldIsRefusedNamingThem) {
    Fleet fleet(SharedAddressSetups());
    const std::string a = SerialOf(fleet, 0), b = SerialOf(fleet, 1);
    struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"reboot", "--all"}},
        {{"reboot", "198.19.250.1", "--json"}},
        {{"reset", "--yes", b}},
        {{"modify", a, "--mac", "02:58:3A:AA:BB:CC"}},  // sent to the camera's address
        {{"upgrade", package_, "198.19.250.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const ProcessResult r = Qdxctl(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr("198.19.250.1 is held by 2 cameras"));
        EXPECT_THAT(r.err, HasSubstr(a));
        EXPECT_THAT(r.err, HasSubstr(b));
        EXPECT_THAT(r.err, HasSubstr("--force"));
        EXPECT_THAT(r.out, Not(HasSubstr("成功")));
    }
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        EXPECT_EQ(fleet.Stats(i).reboots, 0u) << i;
        EXPECT_EQ(fleet.Stats(i).resets, 0u) << i;
        EXPECT_EQ(fleet.Stats(i).connections, 0u) << i;
        EXPECT_EQ(RequestsOf(fleet, i, MSG_UC_MODIFY), 0u) << i;
    }
    EXPECT_THAT(JournalLines(), ::testing::IsEmpty()) << "nothing was sent";
}

TEST_F(QdxctlTargets, ForcedToASharedAddressTheOutcomeClaimsNoSerial) {
    Fleet fleet(SharedAddressSetups());
    const std::string a = SerialOf(fleet, 0), b = SerialOf(fleet, 1), c = SerialOf(fleet, 2);
    const ProcessResult r = Qdxctl({"reboot", "--all", "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // One request to the shared address, and a line that names both holders
    // without crediting either.
    EXPECT_EQ(r.out, "198.19.250.1 (held by " + a + ", " + b +
                         "): camera restarted\n198.19.250.3 " + c + ": camera restarted\n");
    ASSERT_TRUE(fleet.WaitFor([&] { return fleet.Stats(2).reboots >= 2; }));
    EXPECT_EQ(fleet.Stats(0).reboots, 2u) << "one request (two datagrams) to the address";
    EXPECT_EQ(fleet.Stats(1).reboots, 0u);
    EXPECT_EQ(fleet.Stats(2).reboots, 2u);
    for (const std::string& line : JournalLines()) {
        EXPECT_THAT(line, Not(HasSubstr("\"serial\":\"" + b + "\""))) << line;
        EXPECT_THAT(line, Not(HasSubstr("\"serial\":\"" + a + "\""))) << line;
    }
    const ProcessResult j = Qdxctl({"reboot", "--force", "--json", "198.19.250.1"});
    EXPECT_EQ(j.exitCode, 0) << j.err;
    EXPECT_EQ(j.out,
              "{\"command\":\"reboot\",\"ip\":\"198.19.250.1\",\"event\":466,\"event_word\":"
              "\"restarted\",\"message\":\"设备重启成功\",\"ok\":true,\"held_by\":[\"" +
                  a + "\",\"" + b + "\"]}\n");

    // The package forced to the shared address: one camera gets it, and no
    // line names either holder as the one upgraded.
    std::filesystem::remove(state_ + "/qdx/journal.jsonl");
    const ProcessResult u =
        Qdxctl({"upgrade", "--force", "--json", "--restart-wait", "0", package_, "198.19.250.1"});
    EXPECT_EQ(fleet.Stats(0).upgrades, 1u) << u.out << u.err;
    EXPECT_EQ(fleet.Stats(1).upgrades, 0u);
    EXPECT_THAT(u.out, Not(HasSubstr(a)));
    EXPECT_THAT(u.out, Not(HasSubstr(b)));
    const std::vector<std::string> upgraded = JournalLines();
    EXPECT_FALSE(upgraded.empty());
    for (const std::string& line : upgraded) {
        EXPECT_THAT(line, HasSubstr("\"serial\":\"\"")) << line;
    }
}

TEST_F(QdxctlTargets, OneCameraNamedTwiceGetsOneRequest) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2, kFirst));
    const std::string s0 = SerialOf(fleet, 0), s1 = SerialOf(fleet, 1);
    struct {
        std::vector<std::string> args;
        std::uint32_t code;
        std::string out;
    } cases[] = {
        {{"reboot", "198.19.250.1", "198.19.250.1"}, MSG_REBOOT, "camera restarted\n"},
        // An address is a value: a leading zero names the same camera.
        {{"reboot", "198.19.250.001", "198.19.250.1"}, MSG_REBOOT, "camera restarted\n"},
        {{"reset", "--yes", "198.19.250.1", s0}, MSG_RESET, "factory settings restored\n"},
        {{"reboot", s0, "198.19.250.2", s0},
         MSG_REBOOT,
         "198.19.250.1 " + s0 + ": camera restarted\n198.19.250.2 " + s1 + ": camera restarted\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        fleet.ClearReceived();
        const ProcessResult r = Qdxctl(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_THAT(r.err, HasSubstr("one camera"));
        EXPECT_THAT(r.err, HasSubstr("one request"));
        // The last datagram may be recorded after qdxctl has exited.
        fleet.WaitFor([&] { return RequestsOf(fleet, 0, c.code) >= 2; });
        EXPECT_EQ(RequestsOf(fleet, 0, c.code), 2u) << "one request is two datagrams";
    }
    fleet.ClearReceived();
    const ProcessResult t = Qdxctl({"timesync", "198.19.250.2", s1});
    EXPECT_EQ(t.exitCode, 0) << t.err;
    EXPECT_EQ(t.out, "time sync sent\n");
    fleet.WaitFor([&] { return fleet.LastTimeSync(1).has_value(); });
    EXPECT_EQ(RequestsOf(fleet, 1, MSG_TIME_SYNC), 1u);
}

TEST_F(QdxctlTargets, ACardLimitThatNamesNoCardIsRefusedAndNothingIsSent) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2, kFirst));
    const std::string s0 = SerialOf(fleet, 0);
    const std::vector<std::vector<std::string>> commands{
        {"search"},
        {"search", "--broadcast"},
        {"reboot", "--all"},
        {"reboot", "198.19.250.1"},
        {"reset", "--all", "--yes"},
        {"timesync"},
        {"modify", s0, "--dns1", "198.18.0.7"},
        {"assign", "--start", "198.19.250.60", "--all", "--apply", "--yes"},
        {"upgrade", package_, "--all"},
    };
    for (const bool byOption : {true, false}) {
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE((byOption ? "--interface: " : "QDXNET_INTERFACES: ") + Joined(command));
            std::vector<std::string> args = command;
            std::optional<ScopedEnv> env;
            if (byOption) {
                args.insert(args.begin(), {"--interface", "nosuch"});
            } else {
                env.emplace("QDXNET_INTERFACES", "lo,nosuch");
            }
            const ProcessResult r = Qdxctl(args);
            EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
            EXPECT_THAT(r.err, HasSubstr(byOption ? "--interface names nosuch"
                                                  : "QDXNET_INTERFACES names nosuch"));
            EXPECT_THAT(r.err, HasSubstr("no card here"));
            EXPECT_THAT(r.err, HasSubstr("lo (127.0.0.1)")) << "the cards there are";
            EXPECT_THAT(r.err, HasSubstr("nothing was sent"));
        }
    }
    EXPECT_EQ(Received(fleet), 0u);
    EXPECT_THAT(JournalLines(), ::testing::IsEmpty());
    // A card that is here still works, by the option or the variable.
    const ProcessResult ok = Qdxctl({"--interface", "lo", "reboot", "198.19.250.1"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    // The doctor says which of the two the user used.
    const ProcessResult option = Qdxctl({"--interface", "nosuch", "doctor"});
    EXPECT_THAT(option.out, HasSubstr("PROBLEM --interface names nosuch"));
    EXPECT_THAT(option.out, Not(HasSubstr("QDXNET_INTERFACES")));
    const ScopedEnv env("QDXNET_INTERFACES", "nosuch");
    const ProcessResult variable = Qdxctl({"doctor"});
    EXPECT_THAT(variable.out, HasSubstr("PROBLEM QDXNET_INTERFACES names nosuch"));
}

// Another program holds the port the search's replies come to: every command
// that needs a search says who, before it sends anything.
TEST_F(QdxctlTargets, AHeldSearchPortIsSaidAtOnceByEveryCommand) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2, kFirst));
    const std::string s0 = SerialOf(fleet, 0);
    // Bound without the reuse option: the library cannot share it. Not
    // inherited: qdxctl would count it as a socket of its own.
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(PORT_MC_LOCAL);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    const std::string held = "UDP port 60006 is held by ";
    const std::string pid = "(pid " + std::to_string(::getpid()) + ")";
    const std::vector<std::vector<std::string>> commands{
        {"search"},
        {"modify", s0, "--dns1", "198.18.0.7"},
        {"reboot", s0},
        {"reboot", "198.19.250.1"},
        {"reset", "--all", "--yes"},
        {"assign", "--start", "198.19.250.60", "--all", "--apply", "--yes"},
        {"upgrade", package_, "--all"},
        {"upgrade", package_, "198.19.250.1"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(Joined(args));
        const ProcessResult r = Qdxctl(args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr(held));
        EXPECT_THAT(r.err, HasSubstr(pid));
        EXPECT_THAT(r.err, Not(HasSubstr("no camera")));
    }
    ::close(holder);
    // Said at once: not even the search went out.
    EXPECT_EQ(Received(fleet), 0u);
}

TEST_F(QdxctlTargets, AFailureOnACameraOutsideTheSubnetsSaysSo) {
    // Camera 0 in lo's subnet, camera 1 outside every subnet; both deaf to
    // reboots and resets.
    std::vector<CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
    std::vector<CameraSetup> outside = qdx::sim::MakeCameraSetups(1, kFirst);
    setups.push_back(outside[0]);
    for (CameraSetup& s : setups) {
        s.faults.silentTo = {MSG_REBOOT, MSG_RESET};
    }
    Fleet fleet(std::move(setups));
    const std::string hint = "is not in this computer's subnets";
    const ProcessResult in = Qdxctl({"reboot", "127.0.1.1"});
    EXPECT_EQ(in.exitCode, 1);
    EXPECT_EQ(in.out, "restart failed\n");
    EXPECT_THAT(in.err, Not(HasSubstr(hint)));
    const ProcessResult out = Qdxctl({"reset", "--json", SerialOf(fleet, 1)});
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_THAT(out.out, HasSubstr("\"message\":\"恢复出厂设置失败\",\"ok\":false"));
    EXPECT_THAT(out.out, HasSubstr("\"in_local_subnet\":false"));
    EXPECT_THAT(out.err, HasSubstr("198.19.250.1 " + hint));
    EXPECT_THAT(out.err, HasSubstr("qdxctl modify --ip"));
}

TEST_F(QdxctlTargets, TheJournalIsWrittenAheadWithTheSerialAKnownAddressHas) {
    std::vector<CameraSetup> setups = qdx::sim::MakeCameraSetups(2, kFirst);
    setups[1].faults.silentTo = {MSG_REBOOT};
    Fleet fleet(std::move(setups));
    const std::string s0 = SerialOf(fleet, 0), s1 = SerialOf(fleet, 1);
    const ProcessResult r = Qdxctl({"reboot", "198.19.250.1", "198.19.250.2"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> lines = JournalLines();
    ASSERT_EQ(lines.size(), 4u);
    const auto is = [](const std::string& line, const std::string& ip, const std::string& serial,
                       const std::string& outcome) {
        return line.find("\"action\":\"reboot\"") != std::string::npos &&
               line.find("\"serial\":\"" + serial + "\"") != std::string::npos &&
               line.find("\"ip\":\"" + ip + "\"") != std::string::npos &&
               line.find("\"outcome\":\"" + outcome + "\"") != std::string::npos;
    };
    EXPECT_TRUE(is(lines[0], "198.19.250.1", s0, "sent")) << lines[0];
    EXPECT_TRUE(is(lines[1], "198.19.250.1", s0, "acknowledged")) << lines[1];
    EXPECT_TRUE(is(lines[2], "198.19.250.2", s1, "sent")) << lines[2];
    EXPECT_TRUE(is(lines[3], "198.19.250.2", s1, "failed")) << lines[3];
    const ProcessResult bySerial = Qdxctl({"journal", "--serial", s0, "--json"});
    EXPECT_EQ(Lines(bySerial.out).size(), 2u) << bySerial.out;

    // A time sync is sent, never acknowledged: nobody answers it.
    std::filesystem::remove(state_ + "/qdx/journal.jsonl");
    const ProcessResult t = Qdxctl({"timesync", "198.19.250.1", s1});
    EXPECT_EQ(t.exitCode, 0) << t.err;
    EXPECT_EQ(t.out,
              "198.19.250.1 " + s0 + ": time sync sent\n198.19.250.2 " + s1 + ": time sync sent\n");
    const std::vector<std::string> synced = JournalLines();
    ASSERT_EQ(synced.size(), 4u);
    for (const std::string& line : synced) {
        EXPECT_THAT(line, HasSubstr("\"action\":\"timesync\""));
        EXPECT_THAT(line, HasSubstr("\"outcome\":\"sent\"")) << line;
    }
    EXPECT_THAT(synced[0], HasSubstr("\"serial\":\"" + s0 + "\""));
    EXPECT_THAT(synced[1], HasSubstr("\"serial\":\"" + s1 + "\""));
}

}  // namespace
