// qdxctl over a fleet: conflicts marked and refused, refusals that say what
// the camera's rules require, batch addressing from a plan or a start
// address, several cameras per command, and the journal. The cameras live on
// lo at 198.19.250.x, addresses the namespace treats as local, so that a
// camera given a new address there can bind it and answer from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "qdxnet.h"
#include "sim/fleet.h"
#include "upgrade_support.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

using qdx::sim::Fleet;
using qdx::test::ProcessResult;
using qdx::test::RunProcess;
using qdx::wire::SlotText;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kFirst = "198.19.250.1";

ProcessResult Qdxctl(std::vector<std::string> args) {
    args.insert(args.begin(), QDXCTL_PATH);
    return RunProcess(args, std::chrono::seconds(120));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

std::size_t ModifyRequests(const Fleet& fleet) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        for (const qdx::sim::Receipt& r : fleet.Received(i)) {
            if (r.bytes.size() >= 16) {
                const std::uint32_t code = qdx::wire::ReadCode(r.bytes.data());
                n += (code == MSG_MC_MODIFY || code == MSG_UC_MODIFY) ? 1 : 0;
            }
        }
    }
    return n;
}

std::string SerialOf(const Fleet& fleet, std::size_t i) {
    return std::string(SlotText(fleet.Record(i).strSerialNo));
}

class QdxctlFleet : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/qdx-journal-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        state_ = dir;
        ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
    }
    void TearDown() override {
        std::remove((state_ + "/qdx/journal.jsonl").c_str());
        ::rmdir((state_ + "/qdx").c_str());
        ::rmdir(state_.c_str());
    }
    std::string state_;
};

TEST_F(QdxctlFleet, ModifyRefusesWhatTheRulesWouldAlterAndSaysWhy) {
    Fleet fleet(qdx::sim::MakeCameraSpecs(2, kFirst));
    const std::string serial = SerialOf(fleet, 0);
    struct {
        std::vector<std::string> options;
        std::vector<std::string> says;
    } cases[] = {
        {{"--ip", "198.19.250.2"}, {"198.19.250.2", "已被设备", SerialOf(fleet, 1), "--force"}},
        {{"--mask", "255.255.255.128"}, {"最后一段不是0", "255.255.255.0"}},
        {{"--mask", "255.0.255.7"}, {"不是有效的子网掩码"}},
        {{"--gateway", "198.19.250.254"}, {"默认网关设置错误！", "198.19.250.1"}},
        {{"--ip", "198.19.250.0"}, {"网络地址"}},
        {{"--ip", "198.19.250.255"}, {"广播地址"}},
        {{"--ip", "224.0.0.5", "--gateway", "224.0.0.1"}, {"组播"}},
        {{"--ip", "127.0.1.9", "--gateway", "127.0.1.1"}, {"回环地址"}},
        {{"--ip", "0.0.0.0", "--gateway", "0.0.0.1"}, {"0.0.0.0"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"modify", serial, "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = Qdxctl(args);
        SCOPED_TRACE(c.options[1]);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        for (const std::string& s : c.says) {
            EXPECT_THAT(r.err, HasSubstr(s));
            EXPECT_THAT(r.out, HasSubstr(s)) << "the JSON line carries the message";
        }
        EXPECT_THAT(r.out, HasSubstr("\"ok\":false,\"error\":"));
        EXPECT_THAT(r.out, Not(HasSubstr("参数修改成功")));
    }
    EXPECT_EQ(ModifyRequests(fleet), 0u) << "nothing was sent";

    // --force takes the held address; the answer names old and new address.
    const ProcessResult forced =
        Qdxctl({"modify", serial, "--ip", "198.19.250.2", "--force", "--json"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_THAT(forced.out,
                HasSubstr("\"ip\":\"198.19.250.1\",\"new_ip\":\"198.19.250.2\",\"event\":468"));
    EXPECT_EQ(SlotText(fleet.Record(0).NetIpAddr), "198.19.250.2");
}

TEST_F(QdxctlFleet, AnUntouchedFullSerialSlotDoesNotStopAChange) {
    std::vector<qdx::sim::CameraSpec> specs = qdx::sim::MakeCameraSpecs(1, kFirst);
    std::memset(specs[0].info.strSerialNo, 'S', sizeof specs[0].info.strSerialNo);
    Fleet fleet(std::move(specs));
    const std::string full(sizeof(DeviceInfo::strSerialNo), 'S');
    const ProcessResult r = Qdxctl({"modify", full, "--dns2", "198.18.0.9"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "参数修改成功\n");
    EXPECT_EQ(SlotText(fleet.Record(0).NetDns2), "198.18.0.9");
}

TEST_F(QdxctlFleet, SearchMarksSharedAddressesAndDuplicateSerials) {
    qdx::sim::SpecOptions pairs;
    pairs.sameSerialGroup = 1;
    std::vector<qdx::sim::CameraSpec> specs = qdx::sim::MakeCameraSpecs(4, kFirst);
    // Camera 1 reports camera 0's address; camera 3 reports camera 2's serial.
    std::memcpy(specs[1].info.NetIpAddr, specs[0].info.NetIpAddr, sizeof specs[1].info.NetIpAddr);
    std::memcpy(specs[3].info.strSerialNo, specs[2].info.strSerialNo,
                sizeof specs[3].info.strSerialNo);
    Fleet fleet(std::move(specs));
    const std::string s0 = SerialOf(fleet, 0), s1 = SerialOf(fleet, 1), s2 = SerialOf(fleet, 2);
    const std::string mac2(SlotText(fleet.Record(2).NetMacAddr));
    const std::string mac3(SlotText(fleet.Record(3).NetMacAddr));

    const ProcessResult r = Qdxctl({"search", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << "one row per serial number:\n" << r.out;
    const auto lineOf = [&](const std::string& serial) {
        for (const std::string& l : lines) {
            if (l.find("\"serial\":\"" + serial + "\"") != std::string::npos) {
                return l;
            }
        }
        return std::string();
    };
    EXPECT_THAT(lineOf(s0), HasSubstr("\"same_ip\":[\"" + s1 + "\"]"));
    EXPECT_THAT(lineOf(s1), HasSubstr("\"same_ip\":[\"" + s0 + "\"]"));
    const std::string row2 = lineOf(s2);
    const std::string other =
        row2.find("\"mac\":\"" + mac2 + "\"") != std::string::npos ? mac3 : mac2;
    EXPECT_THAT(row2, HasSubstr("\"other_macs\":[\"" + other + "\"]"));
    EXPECT_THAT(row2, HasSubstr("\"same_ip\":[]"));
    EXPECT_THAT(r.err, HasSubstr("found 3 cameras"));
    EXPECT_THAT(r.err, HasSubstr("3 marked"));

    const ProcessResult table = Qdxctl({"search"});
    EXPECT_THAT(table.out, HasSubstr("same IP as " + s1));
    // Which of the two replies is listed depends on which came first.
    EXPECT_THAT(table.out, HasSubstr("serial also from 02:58:3A:"));
}

TEST_F(QdxctlFleet, APlanOfTenIsAppliedAndConfirmedCameraByCamera) {
    std::vector<qdx::sim::CameraSpec> specs = qdx::sim::MakeCameraSpecs(10, kFirst);
    // It answers the searches but not the change.
    specs[6].faults.silentTo = {MSG_MC_MODIFY};
    Fleet fleet(std::move(specs));
    const std::string plan = state_ + "/plan.csv";
    {
        std::ofstream out(plan);
        out << "serial,ip,mask,gateway,name\n";
        for (std::size_t i = 0; i < 10; ++i) {
            out << SerialOf(fleet, i) << ",198.19.250." << 100 + i << ",255.255.255.0,,"
                << "门口" << i << "号\n";
        }
    }
    const ProcessResult dry = Qdxctl({"assign", plan});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_THAT(dry.out, HasSubstr("198.19.250.1   ->  198.19.250.100"));
    EXPECT_THAT(dry.out, HasSubstr("门口0号"));
    EXPECT_EQ(ModifyRequests(fleet), 0u) << "a dry run sends nothing";

    const ProcessResult r = Qdxctl({"assign", plan, "--apply", "--yes"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // The plan table, then the result as CSV: a header and one line a camera.
    std::vector<std::string> csv;
    bool inCsv = false;
    for (const std::string& l : lines) {
        inCsv = inCsv || l == "serial,old_ip,new_ip,state,detail";
        if (inCsv) {
            csv.push_back(l);
        }
    }
    ASSERT_EQ(csv.size(), 11u) << r.out;
    for (std::size_t i = 0; i < 10; ++i) {
        const std::string prefix = SerialOf(fleet, i) + ",198.19.250." + std::to_string(1 + i) +
                                   ",198.19.250." + std::to_string(100 + i) + ",";
        EXPECT_EQ(csv[1 + i].rfind(prefix, 0), 0u) << csv[1 + i];
        if (i == 6) {
            EXPECT_THAT(csv[1 + i], HasSubstr(",failed,"));
            EXPECT_EQ(SlotText(fleet.Record(i).NetIpAddr), "198.19.250.7");
        } else {
            EXPECT_THAT(csv[1 + i], HasSubstr(",confirmed,"));
            EXPECT_EQ(SlotText(fleet.Record(i).NetIpAddr), "198.19.250." + std::to_string(100 + i));
            EXPECT_EQ(SlotText(fleet.Record(i).NetGateway), "198.19.250.1");
            EXPECT_EQ(fleet.BoundIp(i), "198.19.250." + std::to_string(100 + i));
        }
    }
    // Progress through the three states on stderr.
    EXPECT_THAT(r.err, HasSubstr(SerialOf(fleet, 0) + ": sent\n"));
    EXPECT_THAT(r.err, HasSubstr(SerialOf(fleet, 0) + ": acknowledged\n"));
    EXPECT_THAT(r.err, HasSubstr(SerialOf(fleet, 0) + ": confirmed\n"));

    // The journal has every change, read back by serial number.
    const ProcessResult j = Qdxctl({"journal", "--serial", SerialOf(fleet, 3), "--json"});
    EXPECT_EQ(j.exitCode, 0) << j.err;
    const std::vector<std::string> entries = Lines(j.out);
    ASSERT_EQ(entries.size(), 1u) << j.out;
    EXPECT_THAT(entries[0], HasSubstr("\"action\":\"assign\""));
    EXPECT_THAT(entries[0], HasSubstr("\"outcome\":\"confirmed\""));
    EXPECT_THAT(entries[0], HasSubstr("\"before\":{\"ip\":\"198.19.250.4\""));
    EXPECT_THAT(entries[0], HasSubstr("\"after\":{\"ip\":\"198.19.250.103\""));
    EXPECT_THAT(entries[0], HasSubstr("\"name\":\"门口3号\""));
    const ProcessResult all = Qdxctl({"journal"});
    EXPECT_EQ(Lines(all.out).size(), 11u) << all.out;
    EXPECT_THAT(all.out, HasSubstr("198.19.250.7 -> 198.19.250.106"));
}

TEST_F(QdxctlFleet, APlanWithAnAddressTwiceOrHeldIsRefusedBeforeSending) {
    Fleet fleet(qdx::sim::MakeCameraSpecs(4, kFirst));
    struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        // Cameras 1 and 2 planned onto one address.
        {{"--start", "198.19.250.50", "--step", "0", SerialOf(fleet, 1), SerialOf(fleet, 2)},
         "--step takes"},
        {{"--start", "198.19.250.3", SerialOf(fleet, 0)}, "已被设备 " + SerialOf(fleet, 2)},
        {{"--start", "198.19.250.254", SerialOf(fleet, 0), SerialOf(fleet, 1)}, "广播地址"},
        {{"--start", "198.19.250.60", "--mask", "255.255.255.128", SerialOf(fleet, 0)},
         "最后一段不是0"},
        {{"--start", "198.19.250.60", "NOPE"}, "no camera with serial number 'NOPE' answered"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"assign", "--apply", "--yes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Qdxctl(args);
        EXPECT_EQ(r.exitCode, 2) << c.says << "\n" << r.err;
        EXPECT_THAT(r.out + r.err, HasSubstr(c.says));
    }
    const std::string plan = state_ + "/twice.csv";
    {
        std::ofstream out(plan);
        out << "serial,ip\n"
            << SerialOf(fleet, 0) << ",198.19.250.70\n"
            << SerialOf(fleet, 1) << ",198.19.250.71\n"
            << SerialOf(fleet, 2) << ",198.19.250.70\n";
    }
    const ProcessResult r = Qdxctl({"assign", plan, "--apply", "--yes", "--json"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, HasSubstr("198.19.250.70在计划中出现了2次"));
    EXPECT_THAT(r.err, HasSubstr("nothing was sent"));
    // An address a camera of the plan has left before is free; one it leaves
    // only later is not (both would answer there meanwhile).
    const std::string shift = state_ + "/shift.csv";
    {
        std::ofstream out(shift);
        out << "serial,ip\n"
            << SerialOf(fleet, 0) << ",198.19.250.50\n"
            << SerialOf(fleet, 1) << ",198.19.250.1\n";
    }
    const ProcessResult dry = Qdxctl({"assign", shift});
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    const std::string swap = state_ + "/swap.csv";
    {
        std::ofstream out(swap);
        out << "serial,ip\n"
            << SerialOf(fleet, 0) << ",198.19.250.2\n"
            << SerialOf(fleet, 1) << ",198.19.250.1\n";
    }
    const ProcessResult swapped = Qdxctl({"assign", swap});
    EXPECT_EQ(swapped.exitCode, 2) << swapped.out << swapped.err;
    EXPECT_THAT(swapped.out, HasSubstr("198.19.250.2已被设备 " + SerialOf(fleet, 1)));
    EXPECT_EQ(ModifyRequests(fleet), 0u) << "nothing was sent";
}

TEST_F(QdxctlFleet, RebootAndResetTakeSeveralTargets) {
    std::vector<qdx::sim::CameraSpec> specs = qdx::sim::MakeCameraSpecs(3, kFirst);
    // It answers searches, never a reboot or a reset.
    specs[1].faults.silentTo = {MSG_REBOOT, MSG_RESET};
    Fleet fleet(std::move(specs));
    const ProcessResult r = Qdxctl({"reboot", "198.19.250.1", SerialOf(fleet, 1), "198.19.250.3"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "198.19.250.1: 设备重启成功\n198.19.250.2 " + SerialOf(fleet, 1) +
                         ": 重启失败\n198.19.250.3: 设备重启成功\n");
    // One request each (a request is two datagrams).
    EXPECT_EQ(fleet.Stats(0).reboots, 2u);
    EXPECT_EQ(fleet.Stats(2).reboots, 2u);

    const ProcessResult many = Qdxctl({"reset", "--all"});
    EXPECT_EQ(many.exitCode, 2);
    EXPECT_THAT(many.err, HasSubstr("wants --yes"));
    EXPECT_EQ(fleet.Stats(0).resets, 0u);
    const ProcessResult yes = Qdxctl({"reset", "--all", "--yes", "--json"});
    EXPECT_EQ(yes.exitCode, 1);
    EXPECT_EQ(Lines(yes.out).size(), 3u) << yes.out;
    EXPECT_EQ(fleet.Stats(0).resets, 2u);
    EXPECT_EQ(fleet.Stats(2).resets, 2u);

    const ProcessResult unknown = Qdxctl({"reboot", "NOPE", "--json"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.out,
              "{\"command\":\"reboot\",\"serial\":\"NOPE\",\"ok\":false,\"error\":"
              "\"no camera with serial number 'NOPE' answered\"}\n");
}

TEST_F(QdxctlFleet, TheJournalHasEveryUpgradedCamera) {
    std::vector<qdx::sim::CameraSpec> specs = qdx::sim::MakeCameraSpecs(2, kFirst);
    specs[1].faults.refuseTcp = true;
    Fleet fleet(std::move(specs));
    const std::string path = state_ + "/IPC_V2.2.0.bom";
    {
        const std::vector<std::uint8_t> bytes = qdx::test::ValidPackage(4000);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    const ProcessResult r =
        Qdxctl({"upgrade", "--restart-wait", "0", path, "198.19.250.1", "198.19.250.2"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const ProcessResult j = Qdxctl({"journal", "--json"});
    const std::vector<std::string> lines = Lines(j.out);
    // Each camera's steps in order, written as they happen: "sent" before its
    // transfer, then its outcome (the two cameras' lines may interleave).
    ASSERT_EQ(lines.size(), 5u) << j.out;
    auto stepsOf = [&](const std::string& ip) {
        std::vector<std::string> mine;
        for (const std::string& l : lines) {
            if (l.find("\"ip\":\"" + ip + "\"") != std::string::npos) {
                EXPECT_THAT(l, HasSubstr("\"action\":\"upgrade\""));
                EXPECT_THAT(l, HasSubstr("IPC_V2.2.0.bom"));
                mine.push_back(l);
            }
        }
        return mine;
    };
    const auto upgraded = stepsOf("198.19.250.1");
    ASSERT_EQ(upgraded.size(), 3u) << j.out;
    EXPECT_THAT(upgraded[0], HasSubstr("\"ip\":\"198.19.250.1\",\"outcome\":\"sent\""));
    EXPECT_THAT(upgraded[1], HasSubstr("\"ip\":\"198.19.250.1\",\"outcome\":\"flashed\""));
    EXPECT_THAT(upgraded[2], HasSubstr("\"ip\":\"198.19.250.1\",\"outcome\":\"upgraded\""));
    const auto failed = stepsOf("198.19.250.2");
    ASSERT_EQ(failed.size(), 2u) << j.out;
    EXPECT_THAT(failed[0], HasSubstr("\"ip\":\"198.19.250.2\",\"outcome\":\"sent\""));
    EXPECT_THAT(failed[1], HasSubstr("\"ip\":\"198.19.250.2\",\"outcome\":\"failed\""));
    // Filters by time: nothing before 2000, everything since.
    EXPECT_EQ(Qdxctl({"journal", "--until", "2000"}).out, "");
    EXPECT_EQ(Lines(Qdxctl({"journal", "--json", "--since", "2000-01-01"}).out).size(), 5u);
}

TEST_F(QdxctlFleet, AJournalThatCannotBeWrittenIsSaidOnceAndTheWorkGoesOn) {
    std::vector<qdx::sim::CameraSpec> specs = qdx::sim::MakeCameraSpecs(2, kFirst);
    Fleet fleet(std::move(specs));
    // The state directory is a file: nothing can be written below it.
    const std::string blocked = state_ + "/blocked";
    std::ofstream(blocked) << "x";
    ::setenv("XDG_STATE_HOME", blocked.c_str(), 1);
    const ProcessResult r = Qdxctl({"reboot", "198.19.250.1", "198.19.250.2"});
    ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
    std::remove(blocked.c_str());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "198.19.250.1: 设备重启成功\n198.19.250.2: 设备重启成功\n");
    std::size_t said = 0;
    for (std::size_t at = r.err.find("cannot be written"); at != std::string::npos;
         at = r.err.find("cannot be written", at + 1)) {
        ++said;
    }
    EXPECT_EQ(said, 1u) << r.err;
}

TEST_F(QdxctlFleet, UsageErrorsHaveTheJsonFormToo) {
    struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"reboot", "--json", "198.19.250.1.5"},
         "{\"command\":\"reboot\",\"ok\":false,\"error\":\"not an IPv4 address: "
         "'198.19.250.1.5'\"}\n"},
        {{"modify", "QS1", "--json"},
         "{\"command\":\"modify\",\"ok\":false,\"error\":\"nothing to change: give --ip, "
         "--gateway, --mask, --dns1, --dns2, or --mac/--serial\"}\n"},
        {{"assign", "--json", "--start", "198.19.250.300", "--all"},
         "{\"command\":\"assign\",\"ok\":false,\"error\":\"not an IPv4 address: "
         "'198.19.250.300'\"}\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Qdxctl(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_EQ(r.out, c.line);
        EXPECT_THAT(r.err, HasSubstr("usage: qdxctl " + c.args[0]));
    }
}

TEST_F(QdxctlFleet, VersionIsPrinted) {
    const ProcessResult r = Qdxctl({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, ::testing::MatchesRegex("qdxctl [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

}  // namespace
