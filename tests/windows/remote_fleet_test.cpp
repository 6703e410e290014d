// The Windows side of the fleet's control channel, against qdxsim_fleet_host
// running beside it: what a window test sets and reads must be what the
// cameras in the other process hold. A field that did not cross would leave a
// camera well-behaved while the test believes it faulty, and the window test
// would pass without testing what it says.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fleet_json.h"
#include "sim/fleet.h"

namespace qdx::sim {
namespace {

// Every field of Faults, one by one (fleet_json.cpp's size check makes a new
// field fail the build until it is carried there and named here).
bool SameFaults(const Faults& a, const Faults& b) {
    return a.silent == b.silent && a.silentTo == b.silentTo && a.delayMs == b.delayMs &&
           a.jitterMs == b.jitterMs && a.duplicates == b.duplicates && a.lateMs == b.lateMs &&
           a.wrongMagic == b.wrongMagic && a.searchReplySize == b.searchReplySize &&
           a.bcReplySize == b.bcReplySize && a.commandReplySize == b.commandReplySize &&
           a.replyCode == b.replyCode && a.garbage == b.garbage && a.replyFrom == b.replyFrom &&
           a.refuseTcp == b.refuseTcp && a.dropSyn == b.dropSyn && a.keepsRecord == b.keepsRecord &&
           a.stopReadingTcp == b.stopReadingTcp && a.closeAfterBytes == b.closeAfterBytes &&
           a.splitHeaderBytes == b.splitHeaderBytes && a.splitPauseMs == b.splitPauseMs &&
           a.upgradeStatus == b.upgradeStatus && a.noResult == b.noResult &&
           a.flashSteps == b.flashSteps && a.flashSilenceMs == b.flashSilenceMs &&
           a.flashStepMs == b.flashStepMs && a.restartMs == b.restartMs &&
           a.restartDelayMs == b.restartDelayMs;
}

struct FaultCase {
    const char* field;
    std::function<void(Faults&)> set;
};

// Each case moves one field off its default, to a value a lost field would not
// come back as.
const std::vector<FaultCase>& FaultCases() {
    static const std::vector<FaultCase> cases = {
        {"silent", [](Faults& f) { f.silent = true; }},
        {"silentTo",
         [](Faults& f) {
             f.silentTo = {MSG_REBOOT, 176};
         }},
        {"delayMs", [](Faults& f) { f.delayMs = 7; }},
        {"jitterMs", [](Faults& f) { f.jitterMs = 3; }},
        {"duplicates", [](Faults& f) { f.duplicates = 2; }},
        {"lateMs", [](Faults& f) { f.lateMs = 1500; }},
        {"wrongMagic", [](Faults& f) { f.wrongMagic = true; }},
        {"searchReplySize", [](Faults& f) { f.searchReplySize = 300; }},
        {"bcReplySize", [](Faults& f) { f.bcReplySize = 100; }},
        {"commandReplySize", [](Faults& f) { f.commandReplySize = 15; }},
        {"replyCode", [](Faults& f) { f.replyCode = 0xDEADBEEFu; }},
        {"garbage", [](Faults& f) { f.garbage = 4; }},
        {"replyFrom", [](Faults& f) { f.replyFrom = "127.0.0.9"; }},
        {"refuseTcp", [](Faults& f) { f.refuseTcp = true; }},
        {"dropSyn", [](Faults& f) { f.dropSyn = true; }},
        {"keepsRecord", [](Faults& f) { f.keepsRecord = true; }},
        {"stopReadingTcp", [](Faults& f) { f.stopReadingTcp = true; }},
        {"closeAfterBytes", [](Faults& f) { f.closeAfterBytes = 1234567; }},
        {"splitHeaderBytes", [](Faults& f) { f.splitHeaderBytes = 3; }},
        {"splitPauseMs", [](Faults& f) { f.splitPauseMs = 11; }},
        {"upgradeStatus", [](Faults& f) { f.upgradeStatus = -4; }},
        {"noResult", [](Faults& f) { f.noResult = true; }},
        {"flashSteps", [](Faults& f) { f.flashSteps = {}; }},
        {"flashSilenceMs", [](Faults& f) { f.flashSilenceMs = 250; }},
        {"flashStepMs", [](Faults& f) { f.flashStepMs = 9; }},
        {"restartMs", [](Faults& f) { f.restartMs = 120; }},
        {"restartDelayMs", [](Faults& f) { f.restartDelayMs = 80; }},
    };
    return cases;
}

TEST(RemoteFleet, EveryFaultCrossesBothWays) {
    Fleet fleet(MakeCameraSetups(2, "127.0.3.1"));
    for (const FaultCase& c : FaultCases()) {
        Faults f;
        c.set(f);
        ASSERT_FALSE(SameFaults(f, Faults{})) << c.field << ": the case changes nothing";
        fleet.SetFaults(1, f);
        EXPECT_TRUE(SameFaults(fleet.GetFaults(1), f)) << c.field << " did not cross";
        EXPECT_TRUE(SameFaults(fleet.GetFaults(0), Faults{})) << c.field << " reached camera 0";
    }
    Faults all;
    for (const FaultCase& c : FaultCases()) {
        c.set(all);
    }
    fleet.SetAllFaults(all);
    EXPECT_TRUE(SameFaults(fleet.GetFaults(0), all));
    EXPECT_TRUE(SameFaults(fleet.GetFaults(1), all));
}

TEST(RemoteFleet, SetupsCrossWithTheirRecordsAndFaults) {
    std::vector<CameraSetup> setups = MakeCameraSetups(3, "127.0.3.10");
    std::strcpy(setups[1].info.DevName, "\xC9\xE3\xCF\xF1\xBB\xFA\xFF");  // bytes >= 0x80 too
    setups[1].info.reserved[7] = 0xA5;
    setups[2].faults.silentTo = {MSG_REBOOT};
    setups[2].faults.restartMs = 40;
    Fleet fleet(setups);
    ASSERT_EQ(fleet.size(), 3u);
    for (std::size_t i = 0; i < setups.size(); ++i) {
        const DeviceInfo got = fleet.Record(i);
        EXPECT_EQ(std::memcmp(&got, &setups[i].info, sizeof got), 0) << "camera " << i;
        EXPECT_EQ(fleet.BoundIp(i), setups[i].ip);
        EXPECT_TRUE(SameFaults(fleet.GetFaults(i), setups[i].faults)) << "camera " << i;
    }
    EXPECT_EQ(fleet.FindBySerial(setups[2].info.strSerialNo), std::optional<std::size_t>(2));
    EXPECT_EQ(fleet.FindBySerial("no such serial"), std::nullopt);
    EXPECT_FALSE(fleet.Restarting(0));
    EXPECT_TRUE(fleet.Package(0).empty());
    EXPECT_EQ(fleet.LastTimeSync(0), std::nullopt);
}

// A camera that is not there is an error the test sees, not a default record
// or faults that read as a well-behaved camera.
TEST(RemoteFleet, TheHostsRefusalsReachTheTest) {
    Fleet fleet(MakeCameraSetups(1, "127.0.3.20"));
    EXPECT_THROW(fleet.Stats(1), std::runtime_error);
    EXPECT_THROW(fleet.GetFaults(1), std::runtime_error);
    EXPECT_THROW(fleet.Record(5), std::runtime_error);
}

TEST(RemoteFleet, ReceiptBytesAndStatsCross) {
    Receipt r;
    r.via = Via::kTcpPackage;
    r.localPort = 60001;
    r.fromIp = "127.0.0.1";
    r.fromPort = 51234;
    r.toIp = "230.1.1.1";
    r.bytes = {0x00, 0xFF, 0x7F, 0x80, 0x0A};
    r.at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(123456789));
    const Receipt back = ReceiptFromJson(ReceiptToJson(r));
    EXPECT_EQ(back.via, r.via);
    EXPECT_EQ(back.localPort, r.localPort);
    EXPECT_EQ(back.fromIp, r.fromIp);
    EXPECT_EQ(back.fromPort, r.fromPort);
    EXPECT_EQ(back.toIp, r.toIp);
    EXPECT_EQ(back.bytes, r.bytes);
    EXPECT_EQ(back.at, r.at);

    CameraStats s;
    std::uint64_t* fields[] = {&s.replies,
                               &s.reboots,
                               &s.resets,
                               &s.modifies,
                               &s.upgrades,
                               &s.connections,
                               &s.mostTransfersAtOnce,
                               &s.datagrams,
                               &s.handled};
    std::uint64_t v = 1;
    for (std::uint64_t* f : fields) {
        *f = v++ * 1000003u;
    }
    const CameraStats t = StatsFromJson(StatsToJson(s));
    EXPECT_EQ(std::memcmp(&t, &s, sizeof s), 0);
    static_assert(sizeof(CameraStats) == sizeof fields / sizeof fields[0] * sizeof(std::uint64_t),
                  "a new CameraStats field: carry it in fleet_json.cpp and name it here");
}

}  // namespace
}  // namespace qdx::sim
