// Every fault mode of the simulated cameras crossed with every operation. Each
// row of the table names a fault and what each operation must then report,
// exactly: search replies per camera (and every camera listed once by the
// program's own rule when any came), the one outcome event of each command and
// whether the camera acted on it, and the reports, delivery and final outcome
// of an upgrade to three cameras at once. One context per cell, cleaned up with
// every worker waited for.
//
// The library runs faster through its time divisor (20 for searches and
// commands, 100 for upgrades, so 60 s of silence is 0.6 s); the search's quiet
// end reads a clock that runs as fast. A command's reply wait begins only once
// the camera has had the request and, when it answers in time, has answered:
// silence is then really silence, and a reply really came in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "campaign_support.h"
#include "commands_internal.h"
#include "core/device_rows.h"
#include "model/result_queue.h"
#include "seams.h"
#include "upgrade_support.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace qdx::camp {
namespace {

using sim::Faults;
using sim::Fleet;

constexpr std::size_t kCameras = 3;
constexpr std::uint32_t kCommandPace = 20;
constexpr std::uint32_t kUpgradePace = 100;
constexpr std::size_t kPackageSize = 102400;  // 100 chunks

// ---- The table ----

struct Cmd {
    std::int32_t event;  // the one event the command raises
    bool applied;        // the camera acts on the request
};

enum class Final { kNone, kDone, kStatus5, kClosed, kConnect };
enum class Delivery { kWhole, kPrefix, kNothing };

struct Upg {
    Final final;
    bool timeouts;      // at least one (-1, -9) before the clean-up, else none
    Delivery delivery;  // of the package bytes to the camera
    int flash;          // the camera's flash steps that are reported
};

struct MatrixRow {
    const char* fault;  // a name of FaultCatalogue()
    int search;         // replies reported per camera, multicast
    int broadcast;      // the same, broadcast
    Cmd modifyMc, modifyUc, reboot, reset, timeSync;
    Upg upgrade;
};

constexpr bool Y = true;
constexpr bool N = false;
constexpr Cmd kMcOk{MSG_MC_MODIFY_REPLY, Y};
constexpr Cmd kUcOk{MSG_UC_MODIFY_REPLY, Y};
constexpr Cmd kRebootOk{MSG_REBOOT_REPLY, Y};
constexpr Cmd kResetOk{MSG_RESET_REPLY, Y};
constexpr Cmd kSynced{EVT_TIME_SYNC_SENT, Y};
constexpr Cmd kModifyUnanswered{EVT_MODIFY_FAILED, Y};
constexpr Cmd kRebootUnanswered{EVT_REBOOT_FAILED, Y};
constexpr Cmd kResetUnanswered{EVT_RESET_FAILED, Y};
constexpr Upg kDone{Final::kDone, N, Delivery::kWhole, 3};
constexpr Upg kNoFinal{Final::kNone, Y, Delivery::kWhole, 0};

// clang-format off
const MatrixRow kRows[] = {
//   fault                           mc  bc  modify mc           modify uc           reboot              reset               time sync          upgrade
    {"none",                         10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"silent",                        0, 0, {482, N},           {482, N},           {481, N},           {483, N},           {472, N},          kNoFinal},
    {"silent to reboots",            10, 1, kMcOk,              kUcOk,              {481, N},           kResetOk,           kSynced,           kDone},
    {"replies 5 ms late",            10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"jitter 0-40 ms",               10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"2 duplicates",                 30, 3, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"replies 1 s late",              0, 0, kModifyUnanswered,  kModifyUnanswered,  kRebootUnanswered,  kResetUnanswered,   kSynced,           {Final::kDone, Y, Delivery::kWhole, 3}},
    {"wrong magic",                   0, 0, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           {Final::kNone, N, Delivery::kWhole, 0}},
    {"search replies 300 bytes",     10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"search replies 421 bytes",      0, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"broadcast replies 100 bytes",  10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"broadcast replies 145 bytes",  10, 0, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"command replies 10 bytes",     10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"command replies 6 bytes",      10, 1, kModifyUnanswered,  kModifyUnanswered,  kRebootUnanswered,  kResetUnanswered,   kSynced,           kDone},
    {"command replies 300 bytes",    10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"reply code 999",                0, 0, kModifyUnanswered,  kModifyUnanswered,  kRebootUnanswered,  kResetUnanswered,   kSynced,           kNoFinal},
    {"reply code 470",                0, 0, kModifyUnanswered,  kModifyUnanswered,  kRebootUnanswered,  kResetOk,           kSynced,           kNoFinal},
    {"3 garbage datagrams a reply",  10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"replies from another address", 10, 1, kMcOk,              kModifyUnanswered,  kRebootUnanswered,  kResetUnanswered,   kSynced,           kDone},
    {"refuses TCP",                  10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           {Final::kConnect, N, Delivery::kNothing, 0}},
    {"stops reading TCP",            10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           {Final::kNone, Y, Delivery::kNothing, 0}},
    {"closes after 50000 bytes",     10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           {Final::kClosed, N, Delivery::kPrefix, 0}},
    {"TCP headers 3 bytes a segment",10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
    {"upgrade status 5",             10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           {Final::kStatus5, N, Delivery::kWhole, 3}},
    {"flash steps, no result",       10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           {Final::kNone, Y, Delivery::kWhole, 3}},
    {"restarts for 200 ms",          10, 1, kMcOk,              kUcOk,              kRebootOk,          kResetOk,           kSynced,           kDone},
};
// clang-format on

enum class Op { kSearch, kBroadcast, kModifyMc, kModifyUc, kReboot, kReset, kTimeSync, kUpgrade };
constexpr Op kOps[] = {Op::kSearch, Op::kBroadcast, Op::kModifyMc, Op::kModifyUc,
                       Op::kReboot, Op::kReset,     Op::kTimeSync, Op::kUpgrade};

const char* OpName(Op op) {
    switch (op) {
        case Op::kSearch:
            return "search";
        case Op::kBroadcast:
            return "broadcast search";
        case Op::kModifyMc:
            return "modify (multicast)";
        case Op::kModifyUc:
            return "modify (unicast)";
        case Op::kReboot:
            return "reboot";
        case Op::kReset:
            return "reset";
        case Op::kTimeSync:
            return "time sync";
        case Op::kUpgrade:
            return "upgrade";
    }
    return "?";
}

std::size_t CatalogueIndex(const std::string& name) {
    const auto& c = FaultCatalogue();
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i].name == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no fault named " << name;
    return 0;
}

// Time after an operation's end in which its camera may still send something:
// each cell waits it out before its context ends, so that an event too many
// shows, and the next cell gets nothing of this one.
std::chrono::milliseconds Settle(const Faults& f) {
    return std::chrono::milliseconds(f.delayMs + f.jitterMs + f.lateMs + f.restartMs + 20);
}

// What one cell ran into, summed over its iterations.
struct Tally {
    std::map<std::string, long> expected;
    std::map<std::string, long> seen;
    long lost = 0;
    bool ok = true;
    void Expect(const std::string& what, long n) { expected[what] += n; }
    void See(const std::string& what, long n = 1) { seen[what] += n; }
};

std::string Code(std::int32_t code) {
    return std::to_string(code);
}

// ---- The cells ----

class FaultMatrix {
  public:
    FaultMatrix() : fleet_(LoopbackCameras(kCameras)) {
        package_ = test::ValidPackage(kPackageSize, 7);
        packagePath_ = dir_.Write("campaign.bom", package_);
        for (std::size_t i = 0; i < kCameras; ++i) {
            serials_.insert(std::string(wire::SlotText(fleet_.Record(i).strSerialNo)));
        }
        for (const auto& setup : BroadcastCameras::Setups()) {
            bcSerials_.insert(std::string(wire::SlotText(setup.info.strSerialNo)));
        }
    }

    void Run(const MatrixRow& row, Op op, int iteration, Tally& t) {
        const std::size_t index = CatalogueIndex(row.fault);
        const Faults& f = FaultCatalogue()[index].faults;
        fleet_.SetAllFaults(f);
        switch (op) {
            case Op::kSearch:
                Search(row.search, f, t);
                break;
            case Op::kBroadcast:
                Broadcast(row.broadcast, index, f, t);
                break;
            case Op::kModifyMc:
                Modify(row.modifyMc, ModifyForm::kMulticast, f, iteration, t);
                break;
            case Op::kModifyUc:
                Modify(row.modifyUc, ModifyForm::kUnicast, f, iteration, t);
                break;
            case Op::kReboot:
                Command(row.reboot, DeviceCommand::kReboot, f, t);
                break;
            case Op::kReset:
                Command(row.reset, DeviceCommand::kReset, f, t);
                break;
            case Op::kTimeSync:
                TimeSync(row.timeSync, t);
                break;
            case Op::kUpgrade:
                Upgrade(row.upgrade, f, t);
                break;
        }
    }

  private:
    // The context's workers have all let go of it (only ours and the live
    // set's references are left).
    static bool Idle(const Context& c) { return c.state().use_count() <= 2; }

    static void EndContext(Context& c, Tally& t, EventLog& log, UpgradeLog* upgrades = nullptr) {
        if (!c.End(upgrades)) {
            t.See("worker left running");
            t.ok = false;
        }
        if (log.Late() != 0 || (upgrades != nullptr && upgrades->Late() != 0)) {
            t.See("event after Cleanup");
            t.ok = false;
        }
    }

    void Search(int perCamera, const Faults& f, Tally& t) {
        SetPace(kCommandPace);
        EventLog log;
        Context c(&log);
        QdxDeviceCamSearchMulticast(c.handle());
        const bool ended = WaitUntil([&] { return c.state()->multicastBusy.load() == 0; });
        std::this_thread::sleep_for(Settle(f));
        EndContext(c, t, log);
        if (!ended) {
            t.See("search did not end");
            t.ok = false;
        }
        // Listed as the program lists them: the queue, then the rows.
        model::ResultQueue queue;
        core::DeviceRows rows;
        std::map<std::string, long> perSerial;
        for (const Event& e : log.Events()) {
            t.See(Code(e.code));
            if (e.code == MSG_MC_SEARCH_REPLY) {
                model::HandOffSearchReply(queue, e.data.data(), [] {});
                perSerial[std::string(wire::SlotText(
                    reinterpret_cast<const DeviceInfo*>(e.data.data())->strSerialNo))]++;
            }
        }
        model::DrainResults(queue, rows);
        t.Expect(Code(MSG_MC_SEARCH_REPLY), perCamera * static_cast<long>(kCameras));
        CheckListing(
            perCamera, serials_, perSerial,
            [&] {
                std::vector<std::string> listed;
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    listed.emplace_back(wire::SlotText(rows[i].record->strSerialNo));
                }
                return listed;
            }(),
            t);
    }

    void Broadcast(int perCamera, std::size_t index, const Faults& f, Tally& t) {
        const BroadcastCameras* cams = TheBroadcastCameras();
        if (cams == nullptr || !cams->SetFaults(index)) {
            t.See("no cameras for the broadcast search");
            t.ok = false;
            return;
        }
        SetPace(kCommandPace);
        EventLog log;
        Context c(&log);
        QdxDeviceCamSearchBroadCast(c.handle());
        const bool ended = WaitUntil([&] { return Idle(c); });
        std::this_thread::sleep_for(Settle(f));
        EndContext(c, t, log);
        if (!ended) {
            t.See("search did not end");
            t.ok = false;
        }
        std::map<std::string, long> perSerial;
        std::vector<std::string> listed;
        for (const Event& e : log.Events()) {
            t.See(Code(e.code));
            if (e.code == MSG_BC_SEARCH_REPLY) {
                const std::string serial(wire::SlotText(
                    reinterpret_cast<const DeviceInfoBrief*>(e.data.data())->strSerialNo));
                if (perSerial[serial]++ == 0) {
                    listed.push_back(serial);
                }
            }
        }
        t.Expect(Code(MSG_BC_SEARCH_REPLY),
                 perCamera * static_cast<long>(BroadcastCameras::kCount));
        CheckListing(perCamera, bcSerials_, perSerial, listed, t);
    }

    // Every camera of the fleet listed once when replies were to come, none
    // otherwise, and nothing else ever; each heard the expected number of times.
    static void CheckListing(int perCamera, const std::set<std::string>& fleet,
                             const std::map<std::string, long>& perSerial,
                             const std::vector<std::string>& listed, Tally& t) {
        std::map<std::string, long> times;
        for (const auto& s : listed) {
            times[s]++;
        }
        for (const auto& s : fleet) {
            const long want = perCamera > 0 ? 1 : 0;
            const auto it = perSerial.find(s);
            const long heard = it == perSerial.end() ? 0 : it->second;
            if (times[s] < want) {
                t.lost += want - times[s];
            }
            if (times[s] != want || heard != perCamera) {
                t.ok = false;
            }
        }
        for (const auto& [s, n] : times) {
            if (fleet.count(s) == 0) {
                t.See("listed but no camera");
                t.ok = false;
            }
        }
        t.Expect("listed", perCamera > 0 ? static_cast<long>(fleet.size()) : 0);
        t.See("listed", static_cast<long>(listed.size()));
    }

    // The reply wait of a command begins once camera 0 has had the request of
    // this attempt and, when it answers in time, its answer has gone out.
    void HoldWaits(const Faults& f, std::uint32_t request, std::uint16_t port,
                   std::size_t perAttempt) {
        const std::size_t received = ReceivedOn(port);
        const std::uint64_t replies = fleet_.RepliesSent(0);
        const bool answers = !f.silent && f.lateMs == 0 && f.silentTo.count(request) == 0;
        seams::SetReplyWaitHook([=, this](seams::ReplyWait, int attempt, seams::WaitPoint point) {
            if (point != seams::WaitPoint::kBegin) {
                return;
            }
            const auto a = static_cast<std::size_t>(attempt);
            fleet_.WaitFor(
                [&] {
                    return ReceivedOn(port) >= received + perAttempt * (a + 1) &&
                           (!answers || fleet_.RepliesSent(0) >= replies + a + 1);
                },
                30s);
        });
    }

    // Every camera has done what each datagram it recorded asks of it (a
    // camera records a datagram before it acts on it), so that what it holds
    // now can be read.
    bool DealtWithAll() const {
        return fleet_.WaitFor(
            [&] {
                for (std::size_t i = 0; i < kCameras; ++i) {
                    const sim::CameraStats s = fleet_.Stats(i);
                    if (s.handled != s.datagrams) {
                        return false;
                    }
                }
                return true;
            },
            30s);
    }

    std::size_t ReceivedOn(std::uint16_t port) const {
        std::size_t n = 0;
        for (const auto& r : fleet_.Received(0)) {
            n += r.localPort == port ? 1 : 0;
        }
        return n;
    }

    // The one outcome event, and nothing beside it.
    static void OneOutcome(const Cmd& want, const EventLog& log, bool applied, Tally& t) {
        t.Expect(Code(want.event), 1);
        for (const Event& e : log.Events()) {
            t.See(Code(e.code));
        }
        const auto events = log.Events();
        if (events.size() != 1 || events[0].code != want.event) {
            t.ok = false;
            t.lost += events.empty() ? 1 : 0;
        }
        t.Expect("applied", want.applied ? 1 : 0);
        t.See("applied", applied ? 1 : 0);
        if (applied != want.applied) {
            t.ok = false;
            t.lost += want.applied ? 1 : 0;
        }
    }

    void Modify(const Cmd& want, ModifyForm form, const Faults& f, int iteration, Tally& t) {
        SetPace(kCommandPace);
        const bool mc = form == ModifyForm::kMulticast;
        DeviceInfo before = fleet_.Record(0);
        DeviceInfo edited = before;
        // A new value each time, so that the camera's taking it shows.
        const std::string mark =
            "198.19." + std::to_string(iteration % 200) + "." + std::to_string(mc ? 1 : 2);
        if (mc) {
            std::memset(edited.NetDns2, 0, sizeof edited.NetDns2);
            wire::PutSlotText(edited.NetDns2, mark);
        } else {
            std::memset(edited.strSoftVer, 0, sizeof edited.strSoftVer);
            wire::PutSlotText(edited.strSoftVer, mark);
        }
        HoldWaits(f, mc ? MSG_MC_MODIFY : MSG_UC_MODIFY, mc ? PORT_MC_DEVICE : PORT_UC_MODIFY,
                  mc ? 2 : 1);
        EventLog log;
        Context c(&log);
        QdxDeviceCamSearchModify(c.handle(), &edited, mc ? nullptr : "127.0.1.1");
        const bool ended = WaitUntil([&] { return Idle(c) && c.state()->modifyBusy.load() == 0; });
        std::this_thread::sleep_for(Settle(f));
        seams::SetReplyWaitHook(nullptr);
        EndContext(c, t, log);
        if (!ended) {
            t.See("modify did not end");
            t.ok = false;
        }
        if (!DealtWithAll()) {
            t.See("camera did not deal with its datagrams");
            t.ok = false;
        }
        const DeviceInfo now = fleet_.Record(0);
        const bool applied = mc ? std::memcmp(&now, &edited, sizeof now) == 0
                                : wire::SlotText(now.strSoftVer) == mark;
        OneOutcome(want, log, applied, t);
    }

    void Command(const Cmd& want, DeviceCommand cmd, const Faults& f, Tally& t) {
        SetPace(kCommandPace);
        const bool reboot = cmd == DeviceCommand::kReboot;
        const sim::CameraStats before = fleet_.Stats(0);
        HoldWaits(f, reboot ? MSG_REBOOT : MSG_RESET, PORT_DEVICE_CMD, 2);
        EventLog log;
        Context c(&log);
        if (reboot) {
            QdxDeviceCamSearchReboot(c.handle(), "127.0.1.1");
        } else {
            QdxDeviceCamSearchReset(c.handle(), "127.0.1.1");
        }
        const bool ended = WaitUntil([&] { return Idle(c); });
        std::this_thread::sleep_for(Settle(f));
        seams::SetReplyWaitHook(nullptr);
        EndContext(c, t, log);
        if (!ended) {
            t.See("command did not end");
            t.ok = false;
        }
        if (!DealtWithAll()) {
            t.See("camera did not deal with its datagrams");
            t.ok = false;
        }
        const sim::CameraStats now = fleet_.Stats(0);
        const bool applied = reboot ? now.reboots > before.reboots : now.resets > before.resets;
        OneOutcome(want, log, applied, t);
    }

    void TimeSync(const Cmd& want, Tally& t) {
        SetPace(kCommandPace);
        // A time no camera has been sent before, so that taking it shows.
        AdvancePacedClock(10);
        std::vector<std::size_t> before(kCameras);
        for (std::size_t i = 0; i < kCameras; ++i) {
            before[i] = SyncsReceived(i);
        }
        EventLog log;
        Context c(&log);
        QdxDeviceCamSearchTimeSynch(c.handle());
        const bool ended = WaitUntil([&] { return Idle(c); });
        // Every camera has the datagram (it may ignore it).
        fleet_.WaitFor(
            [&] {
                for (std::size_t i = 0; i < kCameras; ++i) {
                    if (SyncsReceived(i) == before[i]) {
                        return false;
                    }
                }
                return true;
            },
            30s);
        // ... and has taken it: the receipt is recorded before the camera acts.
        const bool handled = DealtWithAll();
        EndContext(c, t, log);
        if (!handled) {
            t.See("camera did not deal with its datagrams");
            t.ok = false;
        }
        if (!ended) {
            t.See("time sync did not end");
            t.ok = false;
        }
        // One datagram to every camera, and each took its time (a silent one
        // keeps its clock).
        bool applied = true;
        for (std::size_t i = 0; i < kCameras; ++i) {
            applied = applied && SyncsReceived(i) == before[i] + 1 &&
                      fleet_.LastTimeSync(i) == lastSyncSent_[i];
        }
        OneOutcome(want, log, applied, t);
    }

    // Time sync datagrams camera i has received; the last one's time goes to
    // lastSyncSent_.
    std::size_t SyncsReceived(std::size_t i) {
        std::size_t n = 0;
        for (const auto& r : fleet_.Received(i)) {
            if (r.localPort == PORT_MC_DEVICE && r.bytes.size() >= wire::kHeaderSize &&
                wire::ReadCode(r.bytes.data()) == MSG_TIME_SYNC) {
                ++n;
                lastSyncSent_[i] = wire::DecodeHeader(r.bytes.data()).param;
            }
        }
        return n;
    }

    void Upgrade(const Upg& want, const Faults& f, Tally& t) {
        SetPace(kUpgradePace);
        std::vector<UpgradeTarget> targets(kCameras);
        std::vector<UpgradeTarget*> items;
        for (std::size_t i = 0; i < kCameras; ++i) {
            std::strncpy(targets[i].ipAddress, fleet_.BoundIp(i).c_str(),
                         sizeof targets[i].ipAddress - 1);
            targets[i].rowIndex = static_cast<std::int32_t>(i);
            items.push_back(&targets[i]);
        }
        const UpgradeTargetList list{items.data(), static_cast<std::int32_t>(items.size())};
        std::vector<std::uint64_t> upgradesBefore(kCameras);
        for (std::size_t i = 0; i < kCameras; ++i) {
            upgradesBefore[i] = fleet_.Stats(i).upgrades;
        }
        fleet_.ClearReceived();

        EventLog log;
        UpgradeLog reports;
        Context c(&log);
        QdxDeviceCamSearchUpgrade(c.handle(), packagePath_.c_str(), &list, &UpgradeLog::Callback,
                                  &reports);
        const auto finalOf = [](const Report& r) {
            return r.value == UPG_DONE || (r.value == UPG_FAILED && r.code != UPG_ERR_TIMEOUT);
        };
        // Each camera's transfer has come as far as it can.
        bool settled = true;
        for (std::size_t i = 0; i < kCameras; ++i) {
            const auto row = static_cast<std::int32_t>(i);
            // Reports with code 0 beyond the percentages: flash steps.
            const auto flashSeen = [&, percent = static_cast<int>(Percentages().size())](
                                       const std::vector<Report>& rs) {
                int n = 0;
                for (const Report& r : rs) {
                    n += r.row == row && r.code == 0 ? 1 : 0;
                }
                return std::max(0, n - percent);
            };
            bool done = false;
            if (want.final != Final::kNone) {
                done = reports.WaitFor([&](const std::vector<Report>& rs) {
                    return std::any_of(rs.begin(), rs.end(),
                                       [&](const Report& r) { return r.row == row && finalOf(r); });
                });
            } else if (want.timeouts) {
                done = reports.WaitFor([&](const std::vector<Report>& rs) {
                    return flashSeen(rs) >= want.flash &&
                           std::any_of(rs.begin(), rs.end(), [&](const Report& r) {
                               return r.row == row && r.code == UPG_ERR_TIMEOUT;
                           });
                });
            } else {
                // No final report and no silence to report: the receiver has
                // left and shut its connection down.
                done = WaitUntil([&] {
                    return fleet_.Stats(i).upgrades > upgradesBefore[i] &&
                           test::OpenUpgradeConnections() == 0;
                });
            }
            settled = settled && done;
        }
        // What the cameras still send (a late result) comes before the end.
        if (want.final != Final::kNone) {
            std::this_thread::sleep_for(Settle(f));
        }
        QdxDeviceCamSearchCleanGradeRes(c.handle());
        reports.Close();
        const std::vector<Report> all = reports.All();
        EndContext(c, t, log, &reports);
        if (!settled) {
            t.See("transfer did not settle");
            t.ok = false;
        }

        for (std::size_t i = 0; i < kCameras; ++i) {
            const auto row = static_cast<std::int32_t>(i);
            std::vector<std::int32_t> progress;  // code 0: percentages, then flash steps
            int finals = 0;
            int timeouts = 0;
            std::string finalText = "no final";
            for (const Report& r : all) {
                if (r.row != row) {
                    continue;
                }
                if (r.code == 0) {
                    progress.push_back(r.value);
                } else if (r.code == UPG_ERR_TIMEOUT && r.value == UPG_FAILED) {
                    ++timeouts;
                } else if (finalOf(r)) {
                    ++finals;
                    finalText = std::to_string(r.value) + "/" + std::to_string(r.code);
                } else {
                    t.See("odd report");
                    t.ok = false;
                }
            }
            t.See(finalText);
            t.See("-1/-9", timeouts);
            t.Expect(FinalText(want.final), 1);
            if (want.timeouts) {
                t.Expect("-1/-9", timeouts > 0 ? timeouts : 1);
            }
            if ((finals == 1) != (want.final != Final::kNone) || finals > 1 ||
                finalText != FinalText(want.final) || (timeouts > 0) != want.timeouts) {
                t.ok = false;
            }
            CheckProgress(want, progress, t);
            CheckDelivery(want, i, t);
        }
    }

    static std::string FinalText(Final f) {
        switch (f) {
            case Final::kNone:
                return "no final";
            case Final::kDone:
                return "101/13";
            case Final::kStatus5:
                return "-1/5";
            case Final::kClosed:
                return "-1/-8";
            case Final::kConnect:
                return "-1/-10";
        }
        return "?";
    }

    // The percentages of the package handed over, each once as it changes,
    // from the bytes read over the length in double precision, truncated (so
    // 29 and 58 of this package's hundred chunks give 28 and 57 again).
    std::vector<std::int32_t> Percentages() const {
        std::vector<std::int32_t> out;
        int last = 0;
        for (std::size_t sent = 1024;; sent += 1024) {
            sent = std::min(sent, package_.size());
            const auto p = static_cast<int>(static_cast<double>(sent) /
                                            static_cast<double>(package_.size()) * 100.0);
            if (p != last) {
                out.push_back(p);
                last = p;
            }
            if (sent == package_.size()) {
                return out;
            }
        }
    }

    // The percentages, then the camera's flash steps.
    void CheckProgress(const Upg& want, const std::vector<std::int32_t>& progress, Tally& t) const {
        const std::vector<std::int32_t> percent = Percentages();
        std::vector<std::int32_t> expect;
        if (want.delivery == Delivery::kWhole) {
            expect = percent;
            const std::int32_t steps[] = {10, 60, 100};
            expect.insert(expect.end(), steps, steps + want.flash);
            t.Expect("percent", static_cast<long>(percent.size()));
            t.Expect("flash", want.flash);
        }
        const auto pct = static_cast<long>(std::min(progress.size(), percent.size()));
        t.See("percent", pct);
        t.See("flash", static_cast<long>(progress.size()) - pct);
        if (want.delivery == Delivery::kWhole) {
            if (progress != expect) {
                t.ok = false;
            }
            return;
        }
        // A transfer cut short: what was reported still rises one step at a time.
        for (std::size_t k = 1; k < progress.size(); ++k) {
            if (progress[k] <= progress[k - 1]) {
                t.ok = false;
            }
        }
        if (want.final == Final::kConnect && !progress.empty()) {
            t.ok = false;
        }
    }

    // The camera has every byte of the package, or the bytes it read before it
    // closed, in order; nothing where it never read.
    void CheckDelivery(const Upg& want, std::size_t i, Tally& t) const {
        std::vector<std::uint8_t> got;
        for (const auto& r : fleet_.Received(i)) {
            if (r.via == sim::Via::kTcpPackage) {
                got = r.bytes;
            }
        }
        switch (want.delivery) {
            case Delivery::kWhole:
                t.Expect("package bytes", static_cast<long>(package_.size()));
                t.See("package bytes", static_cast<long>(got.size()));
                if (got != package_) {
                    t.lost += static_cast<long>(package_.size()) - static_cast<long>(got.size());
                    t.ok = false;
                }
                break;
            case Delivery::kPrefix: {
                const std::size_t want50k = 50000;
                t.Expect("package bytes", static_cast<long>(want50k));
                t.See("package bytes", static_cast<long>(got.size()));
                if (got.size() != want50k ||
                    !std::equal(got.begin(), got.end(), package_.begin())) {
                    t.lost += static_cast<long>(want50k) - static_cast<long>(got.size());
                    t.ok = false;
                }
                break;
            }
            case Delivery::kNothing:
                if (!got.empty()) {
                    t.ok = false;
                }
                break;
        }
    }

    Fleet fleet_;
    test::TempDir dir_;
    std::vector<std::uint8_t> package_;
    std::string packagePath_;
    std::set<std::string> serials_;
    std::set<std::string> bcSerials_;
    std::optional<std::int32_t> lastSyncSent_[kCameras];
};

TEST(Campaign, FaultMatrix) {
    const int rounds = std::max(1, TheSettings().iterations / 200);
    FaultMatrix matrix;
    ASSERT_EQ(std::size(kRows), FaultCatalogue().size()) << "every fault mode has its row";
    int failed = 0;
    int cells = 0;
    // QDX_CAMPAIGN_FAULT=text: only the rows whose fault names it, to run a
    // failed cell again.
    const char* only = std::getenv("QDX_CAMPAIGN_FAULT");
    for (const MatrixRow& row : kRows) {
        if (only != nullptr && std::string(row.fault).find(only) == std::string::npos) {
            continue;
        }
        for (Op op : kOps) {
            Tally t;
            for (int r = 0; r < rounds; ++r) {
                matrix.Run(row, op, r, t);
            }
            ++cells;
            failed += t.ok ? 0 : 1;
            EXPECT_TRUE(t.ok) << row.fault << " × " << OpName(op) << ": expected "
                              << CountsText(t.expected) << ", seen " << CountsText(t.seen);
            AddRow({std::string("matrix: ") + OpName(op), rounds, row.fault, CountsText(t.expected),
                    CountsText(t.seen), t.lost, t.ok});
        }
    }
    ResetPace();
    std::printf("fault matrix: %d cells (%zu faults × %zu operations), %d rounds, %d failed\n",
                cells, std::size(kRows), std::size(kOps), rounds, failed);
}

}  // namespace
}  // namespace qdx::camp
