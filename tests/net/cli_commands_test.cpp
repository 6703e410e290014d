// qdxctl modify, reboot, reset and timesync, run as processes against the
// simulated cameras in this test's private namespace. A modify searches first,
// so each of its cases takes the six seconds of a search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

using qdx::test::ModifyRequests;
using qdx::test::Qdxctl;
using qdx::test::SerialOf;

using qdx::sim::Fleet;
using qdx::sim::Receipt;
using qdx::test::ProcessResult;
using qdx::test::RunProcess;
using qdx::wire::SlotText;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;

using qdx::test::Header;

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
    for (const char* name : {"modify", "reboot", "reset", "timesync"}) {
        const ProcessResult r = Qdxctl({name, "--help"});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_THAT(r.out, StartsWith(std::string("usage: qdxctl ") + name)) << name;
    }
    const ProcessResult all = Qdxctl({"--help"});
    for (const char* name : {"modify", "reboot", "reset", "timesync"}) {
        EXPECT_THAT(all.out, HasSubstr(std::string("  ") + name)) << name;
    }
}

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
         "\"message\":\"设备重启成功\","
         "\"ok\":true}\n",
         0},
        {"reset", true, true,
         "{\"command\":\"reset\",\"ip\":\"127.0.1.1\",\"event\":483,\"message\":"
         "\"恢复出厂设置失败\",\"ok\":false}\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.silent ? " silent" : " answered") +
                     (c.json ? " json" : ""));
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
        const auto got = ReceivedOn(fleet, 0, PORT_DEVICE_CMD, 16);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].bytes, request);
        EXPECT_EQ(got[1].bytes, request);
    }
}

TEST(QdxctlCommands, BadAddressesAreUsageErrors) {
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
    const auto before = static_cast<std::int32_t>(std::time(nullptr));
    const ProcessResult r = Qdxctl({"timesync"});
    const auto after = static_cast<std::int32_t>(std::time(nullptr));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "时间同步成功\n");
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(fleet.WaitFor([&] { return fleet.LastTimeSync(i).has_value(); }));
        EXPECT_GE(*fleet.LastTimeSync(i), before);
        EXPECT_LE(*fleet.LastTimeSync(i), after);
    }
    const ProcessResult j = Qdxctl({"timesync", "--json"});
    EXPECT_EQ(
        j.out,
        "{\"command\":\"timesync\",\"event\":472,\"message\":\"时间同步成功\",\"ok\":true}\n");
}

TEST(QdxctlCommands, ModifyNetworkFormReachesTheCameraByMulticast) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2));
    const std::string serial = SerialOf(fleet, 0);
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
    EXPECT_EQ(std::memcmp(now.reserved, before.reserved, sizeof now.reserved), 0);
    // It moves after its reply has left.
    EXPECT_TRUE(fleet.WaitFor([&] { return fleet.BoundIp(0) == "198.19.250.50"; }));
    const auto headers = ReceivedOn(fleet, 0, PORT_MC_DEVICE, 16);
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
    const std::string serial = SerialOf(fleet, 0);
    const ProcessResult r =
        Qdxctl({"modify", serial, "--mac", "02:58:3a:aa:bb:cc", "--serial", "QS-NEW-7", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "{\"command\":\"modify\",\"serial\":\"" + serial +
            "\",\"form\":\"unicast\",\"ip\":\"127.0.1.1\",\"new_ip\":\"127.0.1.1\",\"event\":226,"
            "\"message\":\"参数修改成功\",\"ok\":true}\n");
    const auto got = ReceivedOn(fleet, 0, PORT_UC_MODIFY, 144);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].fromPort, PORT_UC_MODIFY);
    EXPECT_EQ(SlotText(fleet.Record(0).NetMacAddr), "02:58:3A:AA:BB:CC");
    EXPECT_EQ(SerialOf(fleet, 0), "QS-NEW-7");
}

TEST(QdxctlCommands, ModifyRefusedUnchangedOrUnanswered) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool silent;
        int exit;
        const char* out;
        const char* err;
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
        {"nothing changes",
         {"--ip", "127.0.1.1"},
         false,
         0,
         "nothing to change: the camera already has these settings\n",
         "",
         0},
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
            setups[0].faults.silentTo = {MSG_MC_MODIFY};
        }
        Fleet fleet(std::move(setups));
        const DeviceInfo before = fleet.Record(0);
        std::vector<std::string> args{"modify", SerialOf(fleet, 0)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = Qdxctl(args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_THAT(r.err, HasSubstr(c.err));
        EXPECT_EQ(ModifyRequests(fleet, 0), c.requests);
        const DeviceInfo now = fleet.Record(0);
        EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);
    }
    const ProcessResult unknown = Qdxctl({"modify", "NO-SUCH-SERIAL", "--ip", "127.0.1.9"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_THAT(unknown.err, HasSubstr("no camera with serial number 'NO-SUCH-SERIAL'"));
}

}  // namespace
