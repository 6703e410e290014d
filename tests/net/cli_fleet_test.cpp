// qdxctl over a fleet: conflicts marked and refused, refusals that say what
// the camera's rules require, batch addressing from a plan or a start
// address, several cameras per command, and the journal. The cameras live on
// lo at 198.19.250.x, addresses the namespace treats as local, so that a
// camera given a new address there can bind it and answer from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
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

// Its assertions are in qdxctl's Chinese, but where a test sets English.
const auto* const kLanguage =
    ::testing::AddGlobalTestEnvironment(new qdx::test::QdxctlSpeaks("zh_CN"));

using qdx::test::Lines;
using qdx::test::ModifyRequests;
using qdx::test::ReadFile;
using qdx::test::ScopedEnv;
using qdx::test::SerialOf;
using qdx::test::WriteFile;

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

// qdxctl with the library's waits at their whole length, for a command whose
// reply wait decides the outcome the test checks. A reboot's or reset's wait
// lasts 34 ms: at the quarter the other commands run at, a camera thread that
// a loaded machine wakes a few milliseconds late answers after the wait has
// ended, and a reboot the camera took is reported as failed.
ProcessResult QdxctlWholeWaits(std::vector<std::string> args) {
    const ScopedEnv wholeWaits("QDXNET_TIME_DIVISOR", "1");
    return Qdxctl(std::move(args));
}

class QdxctlFleet : public qdx::test::StateFolderTest {};

TEST_F(QdxctlFleet, ModifyRefusesWhatTheRulesWouldAlterAndSaysWhy) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2, kFirst));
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
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1, kFirst);
    std::memset(setups[0].info.strSerialNo, 'S', sizeof setups[0].info.strSerialNo);
    Fleet fleet(std::move(setups));
    const std::string full(sizeof(DeviceInfo::strSerialNo), 'S');
    const ProcessResult r = Qdxctl({"modify", full, "--dns2", "198.18.0.9"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "参数修改成功\n");
    EXPECT_EQ(SlotText(fleet.Record(0).NetDns2), "198.18.0.9");
}

TEST_F(QdxctlFleet, SearchMarksSharedAddressesAndDuplicateSerials) {
    qdx::sim::CameraSetupOptions pairs;
    pairs.sameSerialGroup = 1;
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(4, kFirst);
    // Camera 1 reports camera 0's address; camera 3 reports camera 2's serial.
    std::memcpy(setups[1].info.NetIpAddr, setups[0].info.NetIpAddr,
                sizeof setups[1].info.NetIpAddr);
    std::memcpy(setups[3].info.strSerialNo, setups[2].info.strSerialNo,
                sizeof setups[3].info.strSerialNo);
    Fleet fleet(std::move(setups));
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
    EXPECT_THAT(r.err, HasSubstr("搜索到 3 台设备"));
    EXPECT_THAT(r.err, HasSubstr("3 台有标记"));

    const ProcessResult table = Qdxctl({"search"});
    EXPECT_THAT(table.out, HasSubstr("same IP as " + s1));
    // Which of the two replies is listed depends on which came first.
    EXPECT_THAT(table.out, HasSubstr("serial also from 02:58:3A:"));
}

TEST_F(QdxctlFleet, APlanOfTenIsAppliedAndConfirmedCameraByCamera) {
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(10, kFirst);
    // It answers the searches but not the change.
    setups[6].faults.silentTo = {MSG_MC_MODIFY};
    Fleet fleet(std::move(setups));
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
    // Written ahead: "sent" before the change went out, then its outcome.
    const std::vector<std::string> entries = Lines(j.out);
    ASSERT_EQ(entries.size(), 2u) << j.out;
    EXPECT_THAT(entries[0], HasSubstr("\"outcome\":\"sent\""));
    EXPECT_THAT(entries[1], HasSubstr("\"action\":\"assign\""));
    EXPECT_THAT(entries[1], HasSubstr("\"outcome\":\"confirmed\""));
    EXPECT_THAT(entries[1], HasSubstr("\"before\":{\"ip\":\"198.19.250.4\""));
    EXPECT_THAT(entries[1], HasSubstr("\"after\":{\"ip\":\"198.19.250.103\""));
    EXPECT_THAT(entries[1], HasSubstr("\"name\":\"门口3号\""));
    const ProcessResult all = Qdxctl({"journal"});
    EXPECT_EQ(Lines(all.out).size(), 21u) << all.out;
    EXPECT_THAT(all.out, HasSubstr("198.19.250.7 -> 198.19.250.106"));
}

TEST_F(QdxctlFleet, APlanWithAnAddressTwiceOrHeldIsRefusedBeforeSending) {
    Fleet fleet(qdx::sim::MakeCameraSetups(4, kFirst));
    struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        // Cameras 1 and 2 planned onto one address.
        {{"--start", "198.19.250.50", "--step", "0", SerialOf(fleet, 1), SerialOf(fleet, 2)},
         "--step 需要"},
        {{"--start", "198.19.250.3", SerialOf(fleet, 0)}, "已被设备 " + SerialOf(fleet, 2)},
        {{"--start", "198.19.250.254", SerialOf(fleet, 0), SerialOf(fleet, 1)}, "广播地址"},
        {{"--start", "198.19.250.60", "--mask", "255.255.255.128", SerialOf(fleet, 0)},
         "最后一段不是0"},
        {{"--start", "198.19.250.60", "NOPE"}, "没有序列号为“NOPE”的设备应答"},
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
    EXPECT_THAT(r.err, HasSubstr("未发送任何内容"));
    // An address a camera of the plan leaves is free once it has left; two
    // cameras that would swap wait on each other and are refused.
    const std::string shift = state_ + "/shift.csv";
    {
        std::ofstream out(shift);
        out << "serial,ip\n"
            << SerialOf(fleet, 1) << ",198.19.250.50\n"
            << SerialOf(fleet, 2) << ",198.19.250.2\n";
    }
    const ProcessResult dry = Qdxctl({"assign", shift});
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    const std::string swap = state_ + "/swap.csv";
    {
        std::ofstream out(swap);
        out << "serial,ip\n"
            << SerialOf(fleet, 1) << ",198.19.250.3\n"
            << SerialOf(fleet, 2) << ",198.19.250.2\n";
    }
    const ProcessResult swapped = Qdxctl({"assign", swap});
    EXPECT_EQ(swapped.exitCode, 2) << swapped.out << swapped.err;
    EXPECT_THAT(swapped.out, HasSubstr("198.19.250.3已被设备 " + SerialOf(fleet, 2)));
    EXPECT_EQ(ModifyRequests(fleet), 0u) << "nothing was sent";
}

// Addresses typed and read back, the order of a plan's moves, the outcome a
// modify may claim and the journal written ahead: registered apart from the
// rest (tests/net/CMakeLists.txt), so that each half stays within its time.
class QdxctlAddresses : public QdxctlFleet {};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The journal's lines for one serial number, in the order written.
std::vector<std::string> JournalOf(const std::string& state, const std::string& serial) {
    std::vector<std::string> out;
    for (const std::string& l : Lines(ReadFile(state + "/qdx/journal.jsonl"))) {
        if (l.find("\"serial\":\"" + serial + "\"") != std::string::npos) {
            out.push_back(l);
        }
    }
    return out;
}

TEST_F(QdxctlAddresses, TheListOfASearchEditedIsAPlan) {
    Fleet fleet(qdx::sim::MakeCameraSetups(3, "198.19.250.2"));
    const std::string name(SlotText(fleet.Record(0).DevName));
    const ProcessResult listed = Qdxctl({"search", "--csv"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // Two addresses edited in the spreadsheet; everything else as listed.
    std::string edited = Replaced(listed.out, "198.19.250.2,", "198.19.250.40,");
    edited = Replaced(edited, "198.19.250.4,", "198.19.250.041,");
    const std::string plan = state_ + "/cameras.csv";
    WriteFile(plan, edited);
    const ProcessResult dry = Qdxctl({"assign", plan});
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    EXPECT_THAT(dry.out, HasSubstr("198.19.250.2  ->  198.19.250.40"));
    EXPECT_THAT(dry.out, HasSubstr("198.19.250.4  ->  198.19.250.41 "));
    EXPECT_THAT(dry.out, HasSubstr("不变"));
    EXPECT_EQ(ModifyRequests(fleet), 0u);
    const ProcessResult r = Qdxctl({"assign", plan, "--apply", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(SlotText(fleet.Record(0).NetIpAddr), "198.19.250.40");
    EXPECT_EQ(SlotText(fleet.Record(1).NetIpAddr), "198.19.250.3");
    EXPECT_EQ(SlotText(fleet.Record(2).NetIpAddr), "198.19.250.41") << "the canonical text";
    EXPECT_EQ(SlotText(fleet.Record(0).DevName), name) << "the name column read back as it was";
    EXPECT_EQ(fleet.Stats(1).modifies, 0u) << "the unchanged camera got nothing";

    // Headers in any order, with a BOM; a file without one is refused, not
    // read from its second camera on.
    struct {
        std::string text;
        int exit;
        std::string says;
    } cases[] = {
        {"\xEF\xBB\xBFip,serial\r\n198.19.250.50," + SerialOf(fleet, 1) + "\r\n", 0,
         "198.19.250.3  ->  198.19.250.50"},
        {SerialOf(fleet, 1) + ",198.19.250.50\n" + SerialOf(fleet, 2) + ",198.19.250.51\n", 2,
         ":1: the first line must name the columns"},
        {"serial,ip,name\n" + SerialOf(fleet, 1) + ",198.19.250.50,\"open\n", 2,
         ":2: a quoted field is not closed"},
    };
    for (const auto& c : cases) {
        WriteFile(plan, c.text);
        const ProcessResult p = Qdxctl({"assign", plan});
        EXPECT_EQ(p.exitCode, c.exit) << c.text << p.err;
        EXPECT_THAT(p.out + p.err, HasSubstr(c.says)) << c.text;
    }
    EXPECT_EQ(fleet.Stats(1).modifies, 0u) << "dry runs send nothing";
}

TEST_F(QdxctlAddresses, LeadingZerosAreOneAddressAndGoOutCanonical) {
    Fleet fleet(qdx::sim::MakeCameraSetups(3, "198.19.250.2"));
    const std::string plan = state_ + "/zeros.csv";
    WriteFile(plan, "serial,ip\n" + SerialOf(fleet, 0) + ",198.19.250.50\n" + SerialOf(fleet, 1) +
                        ",198.19.250.050\n");
    const ProcessResult twice = Qdxctl({"assign", plan});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_THAT(twice.out, HasSubstr("198.19.250.50在计划中出现了2次"));
    // 198.19.250.256 is no address (not 198.19.251.0).
    const ProcessResult past = Qdxctl({"assign", "--start", "198.19.250.256", SerialOf(fleet, 0)});
    EXPECT_EQ(past.exitCode, 2);
    EXPECT_THAT(past.err, HasSubstr("不是IPv4地址：“198.19.250.256”"));
    // A held address typed with zeros is still held.
    const ProcessResult held = Qdxctl({"modify", SerialOf(fleet, 0), "--ip", "198.19.250.003"});
    EXPECT_EQ(held.exitCode, 2);
    EXPECT_THAT(held.err, HasSubstr("198.19.250.3已被设备 " + SerialOf(fleet, 1)));
    EXPECT_EQ(ModifyRequests(fleet), 0u);

    const ProcessResult a = Qdxctl({"assign", "--start", "198.19.250.060", "--mask",
                                    "255.255.255.000", SerialOf(fleet, 0), "--apply", "--yes"});
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(SlotText(fleet.Record(0).NetIpAddr), "198.19.250.60");
    EXPECT_EQ(SlotText(fleet.Record(0).NetMask), "255.255.255.0");
    const ProcessResult m =
        Qdxctl({"modify", SerialOf(fleet, 1), "--ip", "198.19.250.070", "--dns2", "198.18.0.09"});
    EXPECT_EQ(m.exitCode, 0) << m.err;
    EXPECT_EQ(SlotText(fleet.Record(1).NetIpAddr), "198.19.250.70");
    EXPECT_EQ(SlotText(fleet.Record(1).NetDns2), "198.18.0.9");
    // Each still in the list: what it was sent passes the list's own rule.
    const ProcessResult list = Qdxctl({"search", "--csv"});
    EXPECT_THAT(list.out, HasSubstr("198.19.250.60,"));
    EXPECT_THAT(list.out, HasSubstr("198.19.250.70,"));
}

TEST_F(QdxctlAddresses, NoCameraOnItsGatewayNorARunOutOfItsSubnet) {
    Fleet fleet(qdx::sim::MakeCameraSetups(3, "198.19.250.2"));
    const ProcessResult m = Qdxctl({"modify", SerialOf(fleet, 0), "--ip", "198.19.250.1"});
    EXPECT_EQ(m.exitCode, 2) << m.out;
    EXPECT_THAT(m.err, HasSubstr("198.19.250.1是设备自己的默认网关"));
    const ProcessResult a = Qdxctl({"assign", "--start", "198.19.250.1", SerialOf(fleet, 0)});
    EXPECT_EQ(a.exitCode, 2) << a.out;
    EXPECT_THAT(a.out, HasSubstr("198.19.250.1是设备自己的默认网关"));
    // .252, .255 (the broadcast address), then on into 198.19.251.x: the dry
    // run refuses the run.
    const ProcessResult run =
        Qdxctl({"assign", "--start", "198.19.250.252", "--step", "3", "--all"});
    EXPECT_EQ(run.exitCode, 2) << run.out;
    EXPECT_THAT(run.out, HasSubstr("广播地址"));
    EXPECT_THAT(run.out, HasSubstr("198.19.251.2不在起始地址198.19.250.252的子网"));
    EXPECT_EQ(ModifyRequests(fleet), 0u);
}

TEST_F(QdxctlAddresses, ModifyTakesAnAddressOrASerialAndAConfirmingSearch) {
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(4, "198.19.250.2");
    // Camera 3 reports camera 2's address; camera 1 acknowledges and keeps all.
    std::memcpy(setups[3].info.NetIpAddr, setups[2].info.NetIpAddr,
                sizeof setups[3].info.NetIpAddr);
    setups[1].faults.keepsRecord = true;
    Fleet fleet(std::move(setups));

    const ProcessResult byIp =
        Qdxctl({"modify", "198.19.250.02", "--dns2", "198.18.0.9", "--json"});
    EXPECT_EQ(byIp.exitCode, 0) << byIp.err;
    EXPECT_THAT(byIp.out, HasSubstr("\"serial\":\"" + SerialOf(fleet, 0) + "\""));
    EXPECT_THAT(byIp.out, HasSubstr("\"message\":\"参数修改成功\",\"ok\":true"));
    EXPECT_EQ(SlotText(fleet.Record(0).NetDns2), "198.18.0.9");
    std::vector<std::string> journal = JournalOf(state_, SerialOf(fleet, 0));
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_THAT(journal[0], HasSubstr("\"outcome\":\"sent\""));
    EXPECT_THAT(journal[1], HasSubstr("\"outcome\":\"confirmed\""));

    const ProcessResult shared = Qdxctl({"modify", "198.19.250.4", "--dns2", "198.18.0.9"});
    EXPECT_EQ(shared.exitCode, 1);
    EXPECT_THAT(shared.err, HasSubstr(SerialOf(fleet, 2)));
    EXPECT_THAT(shared.err, HasSubstr(SerialOf(fleet, 3)));
    const ProcessResult nobody = Qdxctl({"modify", "198.19.250.99", "--dns2", "198.18.0.9"});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_THAT(nobody.err, HasSubstr("IP地址198.19.250.99上没有设备应答"));
    for (std::size_t i = 1; i < fleet.size(); ++i) {
        EXPECT_EQ(fleet.Stats(i).modifies, 0u) << i;
    }

    // Acknowledged, not taken: not a success.
    for (bool json : {false, true}) {
        std::vector<std::string> args{"modify", SerialOf(fleet, 1), "--ip", "198.19.250.30"};
        if (json) {
            args.push_back("--json");
        }
        const ProcessResult kept = Qdxctl(args);
        EXPECT_EQ(kept.exitCode, 1) << kept.out << kept.err;
        EXPECT_THAT(kept.out, Not(HasSubstr("参数修改成功")));
        EXPECT_THAT(kept.err, HasSubstr("设备已应答修改"));
        if (json) {
            EXPECT_THAT(kept.out, HasSubstr("\"state\":\"acknowledged\",\"ok\":false"));
        }
    }
    EXPECT_EQ(SlotText(fleet.Record(1).NetIpAddr), "198.19.250.3");
    journal = JournalOf(state_, SerialOf(fleet, 1));
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_THAT(journal[0], HasSubstr("\"outcome\":\"sent\""));
    EXPECT_THAT(journal[1], HasSubstr("\"outcome\":\"acknowledged\""));

    // Another subnet without --gateway: the gateway its rule requires there,
    // as assign works it out.
    const ProcessResult moved =
        Qdxctl({"modify", SerialOf(fleet, 0), "--ip", "198.19.251.5", "--json"});
    EXPECT_NE(moved.exitCode, 2) << moved.err;
    EXPECT_EQ(SlotText(fleet.Record(0).NetIpAddr), "198.19.251.5");
    EXPECT_EQ(SlotText(fleet.Record(0).NetGateway), "198.19.251.1");
}

TEST_F(QdxctlAddresses, AShiftedBlockGoesOutTopFirstAndACycleIsRefused) {
    Fleet fleet(qdx::sim::MakeCameraSetups(3, "198.19.250.2"));
    // .2 .3 .4 each up by one, onto the address the next one leaves.
    const std::vector<std::string> block{SerialOf(fleet, 0), SerialOf(fleet, 1),
                                         SerialOf(fleet, 2)};
    std::vector<std::string> args{"assign", "--start", "198.19.250.3"};
    args.insert(args.end(), block.begin(), block.end());
    const ProcessResult dry = Qdxctl(args);
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    EXPECT_THAT(dry.out, HasSubstr("在 " + SerialOf(fleet, 1) + " 让出后发送"));
    args.push_back("--apply");
    args.push_back("--yes");
    const ProcessResult r = Qdxctl(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(SlotText(fleet.Record(i).NetIpAddr), "198.19.250." + std::to_string(3 + i));
    }
    // The top one first: progress on stderr in the order sent.
    EXPECT_LT(r.err.find(SerialOf(fleet, 2) + ": sent"), r.err.find(SerialOf(fleet, 1) + ": sent"));
    EXPECT_LT(r.err.find(SerialOf(fleet, 1) + ": sent"), r.err.find(SerialOf(fleet, 0) + ": sent"));

    // Now at .3 .4 .5: three in a ring cannot be ordered.
    const std::string ring = state_ + "/ring.csv";
    WriteFile(ring, "serial,ip\n" + SerialOf(fleet, 0) + ",198.19.250.4\n" + SerialOf(fleet, 1) +
                        ",198.19.250.5\n" + SerialOf(fleet, 2) + ",198.19.250.3\n");
    const std::size_t before = ModifyRequests(fleet);
    const ProcessResult cycle = Qdxctl({"assign", ring, "--apply", "--yes"});
    EXPECT_EQ(cycle.exitCode, 2) << cycle.out;
    EXPECT_THAT(cycle.out, HasSubstr("成环"));
    EXPECT_EQ(ModifyRequests(fleet), before);
}

TEST_F(QdxctlAddresses, AssignAllGoesByAddressAndForceTakesAHeldOne) {
    // Created out of address order: the search hears them in any order.
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(4, "198.19.250.2");
    std::swap(setups[0], setups[3]);
    Fleet fleet(std::move(setups));
    const ProcessResult all = Qdxctl({"assign", "--start", "198.19.250.100", "--all", "--json"});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    const std::vector<std::string> lines = Lines(all.out);
    ASSERT_EQ(lines.size(), 4u) << all.out;
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_THAT(lines[k],
                    HasSubstr("\"old_ip\":\"198.19.250." + std::to_string(2 + k) +
                              "\",\"new_ip\":\"198.19.250." + std::to_string(100 + k) + "\""));
    }
    // Camera at .2 onto .5, which an unplanned camera holds.
    const std::string atTwo = SerialOf(fleet, 3);
    const ProcessResult refused = Qdxctl({"assign", "--start", "198.19.250.5", atTwo});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.out, HasSubstr("--force"));
    const ProcessResult forced = Qdxctl({"assign", "--start", "198.19.250.5", atTwo, "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.out << forced.err;
    EXPECT_EQ(ModifyRequests(fleet), 0u);
}

TEST_F(QdxctlAddresses, EveryCameraChangedBeforeAKillIsInTheJournal) {
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(10, "198.19.250.2");
    // None takes a change: each ends in the library's failure after its
    // attempts, so the kill comes part way through the sending.
    for (qdx::sim::CameraSetup& s : setups) {
        s.faults.silentTo = {MSG_MC_MODIFY};
    }
    Fleet fleet(std::move(setups));
    // A multicast change reaches every camera; the record it carries names
    // the one it is for.
    const auto changesSent = [&fleet] {
        std::set<std::string> to;
        for (const qdx::sim::Receipt& rc : fleet.Received(0)) {
            if (rc.bytes.size() == sizeof(DeviceInfo)) {
                DeviceInfo record;
                std::memcpy(&record, rc.bytes.data(), sizeof record);
                to.insert(std::string(SlotText(record.strSerialNo)));
            }
        }
        return to;
    };
    // In a process group of its own, which the kill takes whole: qdxctl may be
    // a wrapper that runs the program under Wine. Their scratch files go to
    // this test's state folder.
    qdx::test::ProcessOptions own;
    own.ownGroup = true;
    own.env = {"TMPDIR=" + state_};
    qdx::test::RunningProcess run(
        {QDXCTL_PATH, "assign", "--start", "198.19.250.100", "--all", "--apply", "--yes"}, own);
    ASSERT_TRUE(run.Started());
    // Killed (SIGKILL) part way through the sending: as soon as the third
    // camera has been sent its change, whatever time that took.
    const bool third =
        fleet.WaitFor([&] { return changesSent().size() >= 3; }, std::chrono::seconds(120));
    run.Signal(SIGKILL);
    const ProcessResult r = run.Wait();
    ASSERT_TRUE(third) << r.err;
    EXPECT_EQ(r.signal, SIGKILL) << r.err;
    const std::set<std::string> sentTo = changesSent();
    for (const std::string& serial : sentTo) {
        const std::vector<std::string> j = JournalOf(state_, serial);
        ASSERT_FALSE(j.empty()) << serial << " was sent a change";
        EXPECT_THAT(j[0], HasSubstr("\"outcome\":\"sent\""));
    }
    const std::size_t reached = sentTo.size();
    EXPECT_GT(reached, 0u) << "the kill came before anything was sent";
    EXPECT_LT(reached, 10u) << "the kill came after everything was sent";
}

TEST_F(QdxctlFleet, RebootAndResetTakeSeveralTargets) {
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(3, kFirst);
    // It answers searches, never a reboot or a reset.
    setups[1].faults.silentTo = {MSG_REBOOT, MSG_RESET};
    Fleet fleet(std::move(setups));
    const ProcessResult r =
        QdxctlWholeWaits({"reboot", "198.19.250.1", SerialOf(fleet, 1), "198.19.250.3"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "198.19.250.1 " + SerialOf(fleet, 0) + ": 设备重启成功\n198.19.250.2 " +
                         SerialOf(fleet, 1) + ": 重启失败\n198.19.250.3 " + SerialOf(fleet, 2) +
                         ": 设备重启成功\n");
    // One request each (a request is two datagrams).
    EXPECT_EQ(fleet.Stats(0).reboots, 2u);
    EXPECT_EQ(fleet.Stats(2).reboots, 2u);

    const ProcessResult many = Qdxctl({"reset", "--all"});
    EXPECT_EQ(many.exitCode, 2);
    EXPECT_THAT(many.err, HasSubstr("须给出 --yes"));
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
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(2, kFirst);
    setups[1].faults.refuseTcp = true;
    Fleet fleet(std::move(setups));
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
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(2, kFirst);
    Fleet fleet(std::move(setups));
    // The state directory is a file: nothing can be written below it.
    const std::string blocked = state_ + "/blocked";
    std::ofstream(blocked) << "x";
    ::setenv("XDG_STATE_HOME", blocked.c_str(), 1);
    const ProcessResult r = QdxctlWholeWaits({"reboot", "198.19.250.1", "198.19.250.2"});
    ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
    std::remove(blocked.c_str());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "198.19.250.1 " + SerialOf(fleet, 0) + ": 设备重启成功\n198.19.250.2 " +
                         SerialOf(fleet, 1) + ": 设备重启成功\n");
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
    // The JSON line is the same in either language; the usage line is not.
    for (const char* locale : {"en_US", "zh_CN"}) {
        const qdx::test::ScopedLanguage language(locale);
        const std::string usage =
            std::string(locale) == "zh_CN" ? "用法：qdxctl " : "usage: qdxctl ";
        for (const auto& c : cases) {
            const ProcessResult r = Qdxctl(c.args);
            EXPECT_EQ(r.exitCode, 2) << c.args[0];
            EXPECT_EQ(r.out, c.line);
            EXPECT_THAT(r.err, HasSubstr(usage + c.args[0]));
        }
    }
}

TEST_F(QdxctlFleet, VersionIsPrinted) {
    const ProcessResult r = Qdxctl({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, ::testing::MatchesRegex("qdxctl [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

}  // namespace
