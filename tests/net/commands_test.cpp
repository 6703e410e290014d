// Modify, reboot, reset and time sync against the simulated cameras (exact
// bytes from what each camera received) and against small scripted peers where
// the order of replies and threads must be exact. Waits run through the time
// divisor; where a reply must be there before a wait begins, the wait hook holds
// the worker until the camera has answered.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/port_use.h"
#include "base/unique_fd.h"
#include "commands_internal.h"
#include "context.h"
#include "event_recorder.h"
#include "net.h"
#include "qdxnet.h"
#include "seams.h"
#include "sim/fleet.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

using namespace std::chrono_literals;
using qdx::seams::ReplyWait;
using qdx::seams::WaitPoint;
using qdx::sim::Faults;
using qdx::sim::Fleet;
using qdx::sim::Receipt;
using Bytes = std::vector<std::uint8_t>;
using qdx::test::Header;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Waits here are bounds on a test that went wrong, never part of what is tested.
constexpr auto kBound = 30s;

using Event = qdx::test::RecordedEvent;
using EventLog = qdx::test::EventRecorder;

// The reply-wait hook of the tests: counts the waits that began and ended,
// runs the test's action as a wait begins, and holds a wait at a point while
// that point is held.
class WaitGates {
  public:
    void OnWait(ReplyWait wait, int attempt, WaitPoint point) {
        std::function<void(ReplyWait, int)> action;
        {
            std::lock_guard lock(mu_);
            ++arrived_[{wait, point}];
            if (point == WaitPoint::kBegin) {
                action = action_;
            }
            cv_.notify_all();
        }
        if (action) {
            action(wait, attempt);
        }
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, kBound, [&] { return held_.count({wait, point}) == 0; });
    }
    void SetAction(std::function<void(ReplyWait, int)> action) {
        std::lock_guard lock(mu_);
        action_ = std::move(action);
    }
    void Hold(ReplyWait wait, WaitPoint point = WaitPoint::kBegin) {
        std::lock_guard lock(mu_);
        held_.insert({wait, point});
    }
    void Release(ReplyWait wait, WaitPoint point = WaitPoint::kBegin) {
        std::lock_guard lock(mu_);
        held_.erase({wait, point});
        cv_.notify_all();
    }
    void ReleaseAll() {
        std::lock_guard lock(mu_);
        held_.clear();
        cv_.notify_all();
    }
    bool WaitArrived(ReplyWait wait, int count, WaitPoint point = WaitPoint::kBegin) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, kBound, [&] { return arrived_[{wait, point}] >= count; });
    }
    int Arrived(ReplyWait wait, WaitPoint point = WaitPoint::kBegin) {
        std::lock_guard lock(mu_);
        return arrived_[{wait, point}];
    }

  private:
    using Point = std::pair<ReplyWait, WaitPoint>;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<Point, int> arrived_;
    std::set<Point> held_;
    std::function<void(ReplyWait, int)> action_;
};

// A scripted camera: one UDP socket on ip:port that reads what comes and
// answers only when told.
class Peer {
  public:
    Peer(const std::string& ip, std::uint16_t port) {
        fd_.Reset(::socket(AF_INET, SOCK_DGRAM, 0));
        int one = 1;
        ::setsockopt(fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        qdx::MakeAddress(ip.c_str(), port, &a);
        if (::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ADD_FAILURE() << "bind " << ip << ":" << port << ": " << std::strerror(errno);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    struct Got {
        Bytes bytes;
        sockaddr_in from{};
    };
    // The next datagram, waiting at most the bound.
    Got Receive() const {
        Got g;
        pollfd p{fd_.Get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kBound).count())) != 1) {
            ADD_FAILURE() << "the peer received nothing";
            return g;
        }
        g.bytes.resize(2048);
        socklen_t len = sizeof g.from;
        const ssize_t n = ::recvfrom(fd_.Get(), g.bytes.data(), g.bytes.size(), 0,
                                     reinterpret_cast<sockaddr*>(&g.from), &len);
        g.bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return g;
    }
    void SendTo(const sockaddr_in& to, const Bytes& bytes) const {
        ASSERT_EQ(::sendto(fd_.Get(), bytes.data(), bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

  private:
    qdx::base::UniqueFd fd_;
};

template <typename T>
Bytes ImageOf(const T& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return {p, p + sizeof record};
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void Put(char* slot, std::size_t width, const std::string& text) {
    std::memset(slot, 0, width);
    ASSERT_TRUE(qdx::wire::PutSlotText(slot, width, text)) << text;
}
template <std::size_t N>
void Put(char (&slot)[N], const std::string& text) {
    Put(slot, N, text);
}

std::vector<Receipt> ReceivedOn(const Fleet& fleet, std::size_t i, std::uint16_t port) {
    std::vector<Receipt> out;
    for (Receipt& r : fleet.Received(i)) {
        if (r.localPort == port) {
            out.push_back(std::move(r));
        }
    }
    return out;
}

std::vector<Bytes> BytesOf(const std::vector<Receipt>& receipts) {
    std::vector<Bytes> out;
    for (const Receipt& r : receipts) {
        out.push_back(r.bytes);
    }
    return out;
}

bool SameRecord(const DeviceInfo& a, const DeviceInfo& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class Commands : public ::testing::Test {
  protected:
    void SetUp() override {
        // 2 ms waits become 100 us: a silent modify costs 0.15 s, a silent
        // reboot under 2 ms.
        qdx::seams::SetTimeDivisor(20);
        qdx::seams::SetReplyWaitHook(
            [this](ReplyWait w, int a, WaitPoint p) { gates_.OnWait(w, a, p); });
        ASSERT_EQ(QdxDeviceCamSearchStartup(&EventLog::Callback, &log_, &handle_), 0);
        ctx_ = qdx::LookupContext(handle_);
        ASSERT_TRUE(ctx_);
    }

    void TearDown() override {
        gates_.ReleaseAll();
        EXPECT_TRUE(WaitIdle());
        qdx::seams::SetReplyWaitHook(nullptr);
        if (handle_ != nullptr) {
            QdxDeviceCamSearchCleanup(handle_);
        }
        ctx_.reset();
        qdx::seams::SetTimeDivisor(1);
        qdx::seams::SetClock(nullptr);
    }

    // Every operation with a flag has ended (its thread's last step is done).
    bool WaitIdle() const {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (ctx_->modifyBusy.load() != 0 || ctx_->rebootBusy.load() != 0 ||
               ctx_->resetBusy.load() != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Waits for the flag to clear (the operation's thread has done its last
    // step), then for the events to settle at n.
    void FinishWith(std::size_t n) {
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(log_.WaitCount(n));
    }

    EventLog log_;
    WaitGates gates_;
    SearchContext* handle_ = nullptr;
    qdx::ContextPtr ctx_;
};

// ---- Modify ----

DeviceInfo NetworkEdit(const DeviceInfo& from, const std::string& ip) {
    DeviceInfo r = from;
    Put(r.NetIpAddr, ip);
    Put(r.NetGateway, "127.0.1.1");
    Put(r.NetMask, "255.255.0.0");
    Put(r.NetDns1, "198.18.0.53");
    Put(r.NetDns2, "198.18.0.54");
    return r;
}

TEST_F(Commands, MulticastModifySendsTheHeaderThenTheRecordAndTheCameraTakesIt) {
    struct Case {
        const char* name;
        const char* target;
    } cases[] = {{"null target", nullptr}, {"empty target", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fleet fleet(qdx::sim::MakeCameraSetups(2));
        const DeviceInfo before1 = fleet.Record(1);
        const DeviceInfo edited = NetworkEdit(fleet.Record(0), "127.0.1.77");
        gates_.SetAction(
            [&](ReplyWait, int) { fleet.WaitFor([&] { return fleet.RepliesSent(0) >= 1; }); });
        log_.Clear();
        const int attempts = gates_.Arrived(ReplyWait::kModify);
        ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &edited, c.target), 0);
        FinishWith(1);

        const auto got = ReceivedOn(fleet, 0, PORT_MC_DEVICE);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].bytes, Header(MSG_MC_MODIFY, 0, 404));
        EXPECT_EQ(got[1].bytes, ImageOf(edited));
        for (const Receipt& r : got) {
            EXPECT_EQ(r.toIp, MC_GROUP);
            EXPECT_EQ(r.fromPort, PORT_MC_LOCAL);
        }
        const auto events = log_.Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, MSG_MC_MODIFY_REPLY);
        EXPECT_EQ(events[0].data, Header(MSG_MC_MODIFY_REPLY));
        EXPECT_EQ(gates_.Arrived(ReplyWait::kModify) - attempts, 1) << "one attempt only";

        // The camera holds the new settings and moved to its new address; the
        // other camera's serial number differs, so it kept its record.
        EXPECT_TRUE(SameRecord(fleet.Record(0), edited));
        // It moves after its reply has left.
        EXPECT_TRUE(fleet.WaitFor([&] { return fleet.BoundIp(0) == "127.0.1.77"; }));
        EXPECT_TRUE(SameRecord(fleet.Record(1), before1));
        EXPECT_EQ(ctx_->modifyBusy.load(), 0);
        EXPECT_EQ(ctx_->modifyAwaitingReply.load(), 0);
        gates_.SetAction(nullptr);
    }
}

// The sockets bound to a UDP port now, as the kernel lists them.
int SocketsOnUdpPort(std::uint16_t port) {
    const std::vector<qdx::base::UdpSocketRow> rows = qdx::base::ReadUdpTable();
    return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                          [&](const auto& r) { return r.localPort == port; }));
}

// A caller may search as soon as it hears a multicast modify's outcome, to
// see the change in place: by then the request's socket has let go of
// PORT_MC_LOCAL, so that a check for another program on the port finds none.
TEST_F(Commands, AMulticastModifysOutcomeComesOnceItsPortIsFree) {
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    const DeviceInfo edited = NetworkEdit(fleet.Record(0), "127.0.1.77");
    std::atomic<int> onThePort{-1};
    log_.hook = [&](std::int32_t code) {
        if (code == MSG_MC_MODIFY_REPLY) {
            onThePort = SocketsOnUdpPort(PORT_MC_LOCAL);
        }
    };
    ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &edited, nullptr), 0);
    FinishWith(1);
    log_.hook = nullptr;
    EXPECT_THAT(log_.Codes(), ElementsAre(MSG_MC_MODIFY_REPLY));
    EXPECT_EQ(onThePort.load(), 0);
}

TEST_F(Commands, UnicastModifySendsOneDatagramOfHeaderAndBriefFromPort60022) {
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    DeviceInfo edited = fleet.Record(0);
    Put(edited.NetMacAddr, "02:58:3A:0B:1C:2D");
    Put(edited.strSerialNo, "QS-NEW-0001");
    gates_.SetAction(
        [&](ReplyWait, int) { fleet.WaitFor([&] { return fleet.RepliesSent(0) >= 1; }); });
    ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &edited, "127.0.1.1"), 0);
    FinishWith(1);

    const auto got = ReceivedOn(fleet, 0, PORT_UC_MODIFY);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes.size(), 144u);
    EXPECT_EQ(got[0].bytes,
              Concat(Header(MSG_UC_MODIFY, 0, 128), ImageOf(qdx::wire::MakeBrief(edited))));
    EXPECT_EQ(got[0].toIp, "127.0.1.1");
    EXPECT_EQ(got[0].fromPort, PORT_UC_MODIFY);
    EXPECT_TRUE(ReceivedOn(fleet, 0, PORT_MC_DEVICE).empty()) << "nothing by multicast";
    EXPECT_THAT(log_.Codes(), ElementsAre(MSG_UC_MODIFY_REPLY));

    const DeviceInfo now = fleet.Record(0);
    EXPECT_EQ(qdx::wire::SlotText(now.NetMacAddr), "02:58:3A:0B:1C:2D");
    EXPECT_EQ(qdx::wire::SlotText(now.strSerialNo), "QS-NEW-0001");
    EXPECT_EQ(qdx::wire::SlotText(ctx_->modifyTargetIp), "");
}

TEST_F(Commands, SilentCameraGetsThreeAttemptsThenOne482) {
    struct Case {
        const char* name;
        const char* target;
        std::uint16_t port;
        std::size_t datagrams;  // what the camera receives in three attempts
    } cases[] = {{"multicast", nullptr, PORT_MC_DEVICE, 6},
                 {"unicast", "127.0.1.1", PORT_UC_MODIFY, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
        setups[0].faults.silent = true;
        Fleet fleet(std::move(setups));
        const DeviceInfo edited = NetworkEdit(fleet.Record(0), "127.0.1.1");
        log_.Clear();
        const int attempts = gates_.Arrived(ReplyWait::kModify);
        ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &edited, c.target), 0);
        FinishWith(1);
        ASSERT_TRUE(
            fleet.WaitFor([&] { return ReceivedOn(fleet, 0, c.port).size() >= c.datagrams; }));

        EXPECT_EQ(ReceivedOn(fleet, 0, c.port).size(), c.datagrams);
        const auto events = log_.Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, EVT_MODIFY_FAILED);
        EXPECT_FALSE(events[0].hasData);
        EXPECT_EQ(gates_.Arrived(ReplyWait::kModify) - attempts, 3);
        for (char ch : ctx_->modifyTargetIp) {
            EXPECT_EQ(ch, 0);
        }
        EXPECT_EQ(ctx_->modifyBusy.load(), 0);
        EXPECT_EQ(ctx_->modifyAwaitingReply.load(), 1) << "stays set after a failed modify";
    }
}

TEST_F(Commands, ASecondModifyDuringAnyAttemptIsDropped) {
    for (int during = 0; during < 3; ++during) {
        SCOPED_TRACE("second modify during attempt " + std::to_string(during + 1));
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
        setups[0].faults.silent = true;
        Fleet fleet(std::move(setups));
        const DeviceInfo first = fleet.Record(0);
        const DeviceInfo second = NetworkEdit(first, "127.0.1.99");
        std::atomic<std::int32_t> secondResult{99};
        gates_.SetAction([&](ReplyWait, int attempt) {
            if (attempt == during) {
                secondResult = QdxDeviceCamSearchModify(handle_, &second, nullptr);
            }
        });
        log_.Clear();
        ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &first, "127.0.1.1"), 0);
        FinishWith(1);
        gates_.SetAction(nullptr);

        EXPECT_EQ(secondResult.load(), 0);
        EXPECT_THAT(log_.Codes(), ElementsAre(EVT_MODIFY_FAILED));
        ASSERT_TRUE(
            fleet.WaitFor([&] { return ReceivedOn(fleet, 0, PORT_UC_MODIFY).size() >= 3; }));
        EXPECT_EQ(ReceivedOn(fleet, 0, PORT_UC_MODIFY).size(), 3u);
        EXPECT_TRUE(ReceivedOn(fleet, 0, PORT_MC_DEVICE).empty()) << "the second one sent nothing";
    }
    EXPECT_EQ(gates_.Arrived(ReplyWait::kModify), 9);
}

TEST_F(Commands, EitherModifyReplyCodeEndsEitherForm) {
    struct Case {
        const char* name;
        const char* target;
        std::uint32_t replyCode;
        int replySize;
    } cases[] = {
        {"468 ends a unicast modify", "127.0.1.1", MSG_MC_MODIFY_REPLY, 0},
        {"226 ends a multicast modify", nullptr, MSG_UC_MODIFY_REPLY, 0},
        {"a 300-byte reply counts by its code", nullptr, 0, 300},
        {"a 10-byte reply counts by its code", "127.0.1.1", 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
        setups[0].faults.replyCode = c.replyCode;
        setups[0].faults.commandReplySize = c.replySize;
        Fleet fleet(std::move(setups));
        const DeviceInfo edited = NetworkEdit(fleet.Record(0), "127.0.1.1");
        gates_.SetAction(
            [&](ReplyWait, int) { fleet.WaitFor([&] { return fleet.RepliesSent(0) >= 1; }); });
        log_.Clear();
        const int before = gates_.Arrived(ReplyWait::kModify);
        ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &edited, c.target), 0);
        FinishWith(1);
        gates_.SetAction(nullptr);

        const std::uint32_t expected =
            c.replyCode != 0
                ? c.replyCode
                : static_cast<std::uint32_t>(c.target ? MSG_UC_MODIFY_REPLY : MSG_MC_MODIFY_REPLY);
        const auto events = log_.Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, static_cast<std::int32_t>(expected));
        Bytes want = Header(expected);
        if (c.replySize > 0 && c.replySize < 16) {
            std::fill(want.begin() + c.replySize, want.end(), 0);  // zero behind a short one
        }
        EXPECT_EQ(events[0].data, want);
        EXPECT_EQ(gates_.Arrived(ReplyWait::kModify) - before, 1);
    }
}

TEST_F(Commands, ModifyRepliesAreTakenOnlyFromTheCameraInTheUnicastForm) {
    struct Case {
        const char* name;
        const char* target;
        const char* newIp;  // the record's address
        const char* replyFrom;
        std::int32_t outcome;
    } cases[] = {
        {"unicast, reply from another host", "127.0.1.1", "127.0.1.1", "127.0.1.200",
         EVT_MODIFY_FAILED},
        {"unicast, reply from the record's new address", "127.0.1.1", "127.0.1.200", "127.0.1.200",
         MSG_UC_MODIFY_REPLY},
        {"multicast, reply from another host", nullptr, "127.0.1.1", "127.0.1.200",
         MSG_MC_MODIFY_REPLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
        setups[0].faults.replyFrom = c.replyFrom;
        Fleet fleet(std::move(setups));
        const DeviceInfo edited = NetworkEdit(fleet.Record(0), c.newIp);
        std::uint64_t want = 1;
        gates_.SetAction([&](ReplyWait, int) {
            fleet.WaitFor([&] { return fleet.RepliesSent(0) >= want; });
            ++want;
        });
        log_.Clear();
        ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &edited, c.target), 0);
        FinishWith(1);
        gates_.SetAction(nullptr);
        EXPECT_THAT(log_.Codes(), ElementsAre(c.outcome));
    }
}

TEST_F(Commands, ModifyCopiesTheRecordAtTheCall) {
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    DeviceInfo callers = NetworkEdit(fleet.Record(0), "127.0.1.1");
    const DeviceInfo sent = callers;
    gates_.Hold(ReplyWait::kModify);
    ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &callers, nullptr), 0);
    std::memset(&callers, 0x5A, sizeof callers);  // the caller reuses its buffer at once
    ASSERT_TRUE(gates_.WaitArrived(ReplyWait::kModify, 1));
    ASSERT_TRUE(fleet.WaitFor([&] { return fleet.RepliesSent(0) >= 1; }));
    gates_.Release(ReplyWait::kModify);
    FinishWith(1);
    EXPECT_THAT(log_.Codes(), ElementsAre(MSG_MC_MODIFY_REPLY));
    EXPECT_EQ(ReceivedOn(fleet, 0, PORT_MC_DEVICE).at(1).bytes, ImageOf(sent));
    EXPECT_TRUE(SameRecord(fleet.Record(0), sent));
}

TEST_F(Commands, AModifyTargetThatIsNoAddressSendsNothingAndFails) {
    struct Case {
        const char* name;
        const char* target;
        bool record;
    } cases[] = {
        {"20 characters: does not fit the 20-byte buffer", "127.000.001.0001.xyz", true},
        {"not dotted", "camera-1", true},
        {"no record", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fleet fleet(qdx::sim::MakeCameraSetups(1));
        const DeviceInfo edited = NetworkEdit(fleet.Record(0), "127.0.1.1");
        log_.Clear();
        ASSERT_EQ(QdxDeviceCamSearchModify(handle_, c.record ? &edited : nullptr, c.target), 0);
        FinishWith(1);
        EXPECT_THAT(log_.Codes(), ElementsAre(EVT_MODIFY_FAILED));
        // A multicast request would have reached the camera by now: the fleet
        // records it before the thread's flag clears, on the same host.
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(fleet.Received(0).empty());
    }
    EXPECT_EQ(gates_.Arrived(ReplyWait::kModify), 0);
}

TEST_F(Commands, CleanupDuringAModifyEndsItWithoutFurtherEvents) {
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.silent = true;
    Fleet fleet(std::move(setups));
    const DeviceInfo edited = NetworkEdit(fleet.Record(0), "127.0.1.1");
    gates_.SetAction([&](ReplyWait, int attempt) {
        if (attempt == 0) {
            EXPECT_EQ(QdxDeviceCamSearchCleanup(handle_), 0);
        }
    });
    ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &edited, "127.0.1.1"), 0);
    ASSERT_TRUE(WaitIdle());
    handle_ = nullptr;
    EXPECT_TRUE(log_.Events().empty());
    EXPECT_TRUE(ctx_->Stopping());
}

TEST_F(Commands, ARequestWhoseThreadCannotStartLeavesItsFlagClear) {
    const DeviceInfo record{};
    qdx::seams::SetFailThreadStart(true);
    EXPECT_EQ(QdxDeviceCamSearchModify(handle_, &record, "127.0.1.1"), 0);
    EXPECT_EQ(QdxDeviceCamSearchReboot(handle_, "127.0.1.1"), 0);
    EXPECT_EQ(QdxDeviceCamSearchReset(handle_, "127.0.1.1"), 0);
    EXPECT_EQ(QdxDeviceCamSearchTimeSynch(handle_), 0);
    qdx::seams::SetFailThreadStart(false);
    EXPECT_EQ(ctx_->modifyBusy.load(), 0);
    EXPECT_EQ(ctx_->rebootBusy.load(), 0);
    EXPECT_EQ(ctx_->resetBusy.load(), 0);
    EXPECT_FALSE(ctx_->rebootInFlight.running);
    EXPECT_FALSE(ctx_->resetInFlight.running);
    // The next request of each kind is taken.
    ASSERT_EQ(QdxDeviceCamSearchReboot(handle_, "127.000.001.0001.xyz"), 0);
    FinishWith(1);
    EXPECT_THAT(log_.Codes(), ElementsAre(EVT_REBOOT_FAILED));
}

// ---- Reboot and reset against the fleet ----

TEST_F(Commands, RebootAndResetSendTwoHeadersToPort60008) {
    struct Case {
        const char* name;
        bool reset;
        bool silent;
        std::int32_t outcome;
    } cases[] = {
        {"reboot answered", false, false, MSG_REBOOT_REPLY},
        {"reboot silent", false, true, EVT_REBOOT_FAILED},
        {"reset answered", true, false, MSG_RESET_REPLY},
        {"reset silent", true, true, EVT_RESET_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
        setups[0].faults.silent = c.silent;
        Fleet fleet(std::move(setups));
        if (c.reset) {
            // Something to restore: the camera first takes a new gateway.
            DeviceInfo edited = fleet.Record(0);
            Put(edited.NetGateway, "127.0.9.1");
            fleet.SetFaults(0, {});
            gates_.SetAction(
                [&](ReplyWait, int) { fleet.WaitFor([&] { return fleet.RepliesSent(0) >= 1; }); });
            ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &edited, nullptr), 0);
            FinishWith(1);
            ASSERT_EQ(qdx::wire::SlotText(fleet.Record(0).NetGateway), "127.0.9.1");
            Faults f;
            f.silent = c.silent;
            fleet.SetFaults(0, f);
            fleet.ClearReceived();
        }
        const std::uint64_t repliesBefore = fleet.RepliesSent(0);
        gates_.SetAction([&](ReplyWait, int) {
            if (!c.silent) {
                fleet.WaitFor([&] { return fleet.RepliesSent(0) >= repliesBefore + 2; });
            }
        });
        log_.Clear();
        ASSERT_EQ(c.reset ? QdxDeviceCamSearchReset(handle_, "127.0.1.1")
                          : QdxDeviceCamSearchReboot(handle_, "127.0.1.1"),
                  0);
        FinishWith(1);
        gates_.SetAction(nullptr);
        ASSERT_TRUE(fleet.WaitFor([&] { return fleet.Received(0).size() >= 2; }));

        const auto got = ReceivedOn(fleet, 0, PORT_DEVICE_CMD);
        const Bytes request = Header(c.reset ? MSG_RESET : MSG_REBOOT);
        EXPECT_THAT(BytesOf(got), ElementsAre(request, request));
        for (const Receipt& r : got) {
            EXPECT_EQ(r.toIp, "127.0.1.1");
            EXPECT_EQ(r.fromPort, PORT_UC_MODIFY);
        }
        const auto events = log_.Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, c.outcome);
        // 481/483 carry the last header read in the wait: none here.
        EXPECT_EQ(events[0].data,
                  c.silent ? Bytes(16, 0) : Header(static_cast<std::uint32_t>(c.outcome)));
        EXPECT_EQ(ctx_->rebootBusy.load(), 0);
        EXPECT_EQ(ctx_->resetBusy.load(), 0);
        if (c.reset && !c.silent) {
            EXPECT_EQ(qdx::wire::SlotText(fleet.Record(0).NetGateway), "127.0.1.1")
                << "factory settings again";
        }
    }
}

TEST_F(Commands, ACommandReplyFromAnotherHostIsIgnored) {
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.replyFrom = "127.0.1.200";
    Fleet fleet(std::move(setups));
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "reboot");
        const std::uint64_t before = fleet.RepliesSent(0);
        gates_.SetAction([&](ReplyWait, int) {
            fleet.WaitFor([&] { return fleet.RepliesSent(0) >= before + 2; });
        });
        log_.Clear();
        ASSERT_EQ(reset ? QdxDeviceCamSearchReset(handle_, "127.0.1.1")
                        : QdxDeviceCamSearchReboot(handle_, "127.0.1.1"),
                  0);
        FinishWith(1);
        gates_.SetAction(nullptr);
        const auto events = log_.Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, reset ? EVT_RESET_FAILED : EVT_REBOOT_FAILED);
        // The forged header was read (it is the last one of the wait) but not taken.
        EXPECT_EQ(events[0].data, Header(reset ? MSG_RESET_REPLY : MSG_REBOOT_REPLY));
    }
}

TEST_F(Commands, ACommandTargetThatIsNoAddressSendsNothingAndFails) {
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    ASSERT_EQ(QdxDeviceCamSearchReboot(handle_, "127.000.001.0001.xyz"), 0);  // 20 characters
    ASSERT_EQ(QdxDeviceCamSearchReset(handle_, nullptr), 0);
    FinishWith(2);
    EXPECT_THAT(log_.Codes(), UnorderedElementsAre(EVT_REBOOT_FAILED, EVT_RESET_FAILED));
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fleet.Received(0).empty());
}

// ---- Reboot and reset in flight together ----

// Camera A is rebooted and camera B reset, each a scripted peer on port 60008
// that answers only when the row says so. Every wait is held as it begins and
// as it ends, so what a row sends is queued before a wait reads, and a thread
// decides its failure event only when the row lets it: whichever of the two
// sockets the system hands a reply to, the outcome is the same.
TEST_F(Commands, RebootAndResetInFlightTogether) {
    enum Step {
        kStartReboot,  // request; its thread sends twice and waits at its start
        kStartReset,
        kAnswerReboot,    // A answers the reboot (466 from A)
        kAnswerReset,     // B answers the reset (470 from B)
        kForgeReboot,     // 466 from C, a host nobody asked
        kResetCodeFromA,  // 470 from A, the reboot's camera
        kRunBoth,         // both waits run; then the reboot's thread ends, then the reset's
        kFinishReboot,    // only the reboot's wait runs, and its thread ends
        kFinishReset,
        kEndRebootWait,  // the reboot's wait runs to its end; its socket is still open
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::int32_t> events;  // sorted, unless ordered
        bool ordered;
    } rows[] = {
        {"both answered",
         {kStartReboot, kStartReset, kAnswerReboot, kAnswerReset, kRunBoth},
         {MSG_REBOOT_REPLY, MSG_RESET_REPLY},
         false},
        {"reboot answered, reset silent",
         {kStartReboot, kStartReset, kAnswerReboot, kRunBoth},
         {MSG_REBOOT_REPLY, EVT_RESET_FAILED},
         false},
        {"reboot silent, reset answered",
         {kStartReboot, kStartReset, kAnswerReset, kRunBoth},
         {MSG_RESET_REPLY, EVT_REBOOT_FAILED},
         false},
        {"both silent: each raises its own failure once",
         {kStartReboot, kStartReset, kRunBoth},
         {EVT_REBOOT_FAILED, EVT_RESET_FAILED},
         true},
        // The reboot's wait ends first, without a 470: it raises 481 only and
        // leaves the reset running, whose reply still counts.
        {"reboot's wait ends first, reset answered later",
         {kStartReboot, kStartReset, kFinishReboot, kAnswerReset, kFinishReset},
         {EVT_REBOOT_FAILED, MSG_RESET_REPLY},
         true},
        {"reset requested after the reboot's reply came",
         {kStartReboot, kAnswerReboot, kStartReset, kAnswerReset, kRunBoth},
         {MSG_REBOOT_REPLY, MSG_RESET_REPLY},
         false},
        {"a forged 466 is ignored",
         {kStartReboot, kForgeReboot, kFinishReboot},
         {EVT_REBOOT_FAILED},
         true},
        {"a 470 with no reset in flight is ignored",
         {kStartReboot, kResetCodeFromA, kFinishReboot},
         {EVT_REBOOT_FAILED},
         true},
        {"a duplicated 466 is raised once",
         {kStartReboot, kAnswerReboot, kAnswerReboot, kFinishReboot},
         {MSG_REBOOT_REPLY},
         true},
        // The kernel gives a datagram to the newest socket on the port: once a
        // wait is over, its socket must no longer take the other's reply,
        // which would be lost when it closes.
        {"the reset's reply comes while the reboot's socket closes",
         {kStartReset, kStartReboot, kEndRebootWait, kAnswerReset, kFinishReboot, kFinishReset},
         {EVT_REBOOT_FAILED, MSG_RESET_REPLY},
         true},
    };

    Peer a("127.0.1.1", PORT_DEVICE_CMD);
    Peer b("127.0.1.2", PORT_DEVICE_CMD);
    Peer forger("127.0.1.3", PORT_DEVICE_CMD);
    const auto finish = [&](ReplyWait kind, std::atomic<std::int32_t>& busy) {
        gates_.Release(kind, WaitPoint::kBegin);
        ASSERT_TRUE(gates_.WaitArrived(kind, gates_.Arrived(kind), WaitPoint::kEnd));
        gates_.Release(kind, WaitPoint::kEnd);
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (busy.load() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(busy.load(), 0);
    };
    // The request; its two datagrams at the peer; its thread at its wait.
    const auto start = [&](ReplyWait kind, const Peer& peer, std::uint32_t code,
                           sockaddr_in* from) {
        const int before = gates_.Arrived(kind);
        const char* ip = kind == ReplyWait::kReboot ? "127.0.1.1" : "127.0.1.2";
        ASSERT_EQ(kind == ReplyWait::kReboot ? QdxDeviceCamSearchReboot(handle_, ip)
                                             : QdxDeviceCamSearchReset(handle_, ip),
                  0);
        for (int k = 0; k < 2; ++k) {
            const Peer::Got got = peer.Receive();
            EXPECT_EQ(got.bytes, Header(code));
            *from = got.from;
        }
        ASSERT_TRUE(gates_.WaitArrived(kind, before + 1));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log_.Clear();
        sockaddr_in rebootFrom{};
        sockaddr_in resetFrom{};
        for (ReplyWait kind : {ReplyWait::kReboot, ReplyWait::kReset}) {
            gates_.Hold(kind, WaitPoint::kBegin);
            gates_.Hold(kind, WaitPoint::kEnd);
        }
        for (Step step : row.steps) {
            switch (step) {
                case kStartReboot:
                    start(ReplyWait::kReboot, a, MSG_REBOOT, &rebootFrom);
                    break;
                case kStartReset:
                    start(ReplyWait::kReset, b, MSG_RESET, &resetFrom);
                    break;
                case kAnswerReboot:
                    a.SendTo(rebootFrom, Header(MSG_REBOOT_REPLY));
                    break;
                case kAnswerReset:
                    b.SendTo(resetFrom, Header(MSG_RESET_REPLY));
                    break;
                case kForgeReboot:
                    forger.SendTo(rebootFrom, Header(MSG_REBOOT_REPLY));
                    break;
                case kResetCodeFromA:
                    a.SendTo(rebootFrom, Header(MSG_RESET_REPLY));
                    break;
                case kRunBoth: {
                    const int reboots = gates_.Arrived(ReplyWait::kReboot);
                    const int resets = gates_.Arrived(ReplyWait::kReset);
                    gates_.Release(ReplyWait::kReboot, WaitPoint::kBegin);
                    gates_.Release(ReplyWait::kReset, WaitPoint::kBegin);
                    ASSERT_TRUE(gates_.WaitArrived(ReplyWait::kReboot, reboots, WaitPoint::kEnd));
                    ASSERT_TRUE(gates_.WaitArrived(ReplyWait::kReset, resets, WaitPoint::kEnd));
                    finish(ReplyWait::kReboot, ctx_->rebootBusy);
                    EXPECT_EQ(ctx_->resetBusy.load(), 1) << "a wait clears only its own flag";
                    finish(ReplyWait::kReset, ctx_->resetBusy);
                    break;
                }
                case kFinishReboot: {
                    const bool resetRunning = ctx_->resetBusy.load() != 0;
                    finish(ReplyWait::kReboot, ctx_->rebootBusy);
                    EXPECT_EQ(ctx_->resetBusy.load() != 0, resetRunning)
                        << "a wait clears only its own flag";
                    break;
                }
                case kFinishReset:
                    finish(ReplyWait::kReset, ctx_->resetBusy);
                    break;
                case kEndRebootWait: {
                    const int reboots = gates_.Arrived(ReplyWait::kReboot);
                    gates_.Release(ReplyWait::kReboot, WaitPoint::kBegin);
                    ASSERT_TRUE(gates_.WaitArrived(ReplyWait::kReboot, reboots, WaitPoint::kEnd));
                    break;
                }
            }
        }
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(log_.WaitCount(row.events.size()));
        std::vector<std::int32_t> codes = log_.Codes();
        if (!row.ordered) {
            std::sort(codes.begin(), codes.end());
        }
        EXPECT_EQ(codes, row.events);
        gates_.ReleaseAll();
    }
}

// A socket of the test's own on loopback: only what a row queues reaches it.
// Its address goes to local.
qdx::Socket OwnSocket(sockaddr_in* local) {
    qdx::Socket sock(::socket(AF_INET, SOCK_DGRAM, 0));
    qdx::MakeAddress("127.0.0.1", 0, local);
    EXPECT_EQ(::bind(sock.Get(), reinterpret_cast<sockaddr*>(local), sizeof *local), 0);
    socklen_t len = sizeof *local;
    ::getsockname(sock.Get(), reinterpret_cast<sockaddr*>(local), &len);
    return sock;
}

// Either thread's socket may get either reply (both bind 60022 with reuse): a
// wait takes the other operation's reply for it, from its target only, once.
TEST_F(Commands, AWaitTakesTheOtherOperationsReplyForIt) {
    struct Datagram {
        int from;  // 0: A (the reboot's camera), 1: B (the reset's camera), 2: C (nobody's)
        Bytes bytes;
    };
    struct Row {
        const char* name;
        bool rebootRunning;
        bool rebootRaised;  // its outcome was already raised elsewhere
        std::vector<Datagram> queued;
        std::vector<std::int32_t> events;
        Bytes failureData;  // of a 483, when it comes
        bool rebootRaisedAfter;
    };
    const Bytes r466 = Header(MSG_REBOOT_REPLY);
    const Bytes r470 = Header(MSG_RESET_REPLY);
    Bytes long470 = r470;
    long470.resize(400, 0xA5);
    const Row rows[] = {
        {"the reboot's 466 at the reset's socket",
         true,
         false,
         {{0, r466}},
         {MSG_REBOOT_REPLY, EVT_RESET_FAILED},
         Header(MSG_REBOOT_REPLY),
         true},
        {"466 then the reset's own 470",
         true,
         false,
         {{0, r466}, {1, r470}},
         {MSG_REBOOT_REPLY, MSG_RESET_REPLY},
         {},
         true},
        {"466 with no reboot running",
         false,
         false,
         {{0, r466}},
         {EVT_RESET_FAILED},
         Header(MSG_REBOOT_REPLY),
         false},
        {"466 already raised for the reboot",
         true,
         true,
         {{0, r466}},
         {EVT_RESET_FAILED},
         Header(MSG_REBOOT_REPLY),
         true},
        {"466 from the reset's camera",
         true,
         false,
         {{1, r466}},
         {EVT_RESET_FAILED},
         Header(MSG_REBOOT_REPLY),
         false},
        {"470 from nobody's host",
         true,
         false,
         {{2, r470}},
         {EVT_RESET_FAILED},
         Header(MSG_RESET_REPLY),
         false},
        {"two 470s: one event", true, false, {{1, r470}, {1, r470}}, {MSG_RESET_REPLY}, {}, false},
        {"a 5-byte datagram, then 470",
         true,
         false,
         {{1, Bytes(5, 0x74)}, {1, r470}},
         {MSG_RESET_REPLY},
         {},
         false},
        {"a 400-byte 470", true, false, {{1, long470}}, {MSG_RESET_REPLY}, {}, false},
    };
    Peer peers[] = {Peer("127.0.1.1", 0), Peer("127.0.1.2", 0), Peer("127.0.1.3", 0)};
    in_addr a{};
    in_addr b{};
    ::inet_pton(AF_INET, "127.0.1.1", &a);
    ::inet_pton(AF_INET, "127.0.1.2", &b);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log_.Clear();
        sockaddr_in local{};
        const qdx::Socket sock = OwnSocket(&local);

        ctx_->rebootBusy = row.rebootRunning ? 1 : 0;
        ctx_->resetBusy = 1;
        ctx_->rebootInFlight = {row.rebootRunning, true, a.s_addr, row.rebootRaised};
        ctx_->resetInFlight = {true, true, b.s_addr, false};
        for (const Datagram& d : row.queued) {
            peers[d.from].SendTo(local, d.bytes);
        }
        ASSERT_EQ(qdx::WaitSocketReady(sock.Get(), 2000), 1);
        qdx::AwaitCommandReply(*ctx_, sock.Get(), qdx::DeviceCommand::kReset);

        EXPECT_EQ(log_.Codes(), row.events);
        const auto events = log_.Events();
        if (!events.empty() && events.back().code == EVT_RESET_FAILED) {
            EXPECT_EQ(events.back().data, row.failureData);
        }
        if (!events.empty() && events.front().code == MSG_RESET_REPLY) {
            EXPECT_EQ(events.front().data, Header(MSG_RESET_REPLY));
        }
        EXPECT_EQ(ctx_->rebootBusy.load(), row.rebootRunning ? 1 : 0) << "not the reset's to clear";
        EXPECT_EQ(ctx_->rebootInFlight.outcomeRaised, row.rebootRaisedAfter || row.rebootRaised);
        ctx_->rebootBusy = 0;
        ctx_->resetBusy = 0;
        ctx_->rebootInFlight = {};
        ctx_->resetInFlight = {};
    }
}

// The unicast modify binds 60022 with reuse too: its wait and a reboot's hand
// each other's replies over, from the right camera only, once.
TEST_F(Commands, AModifyWaitAndARebootWaitTakeEachOthersReplies) {
    struct Row {
        const char* name;
        bool modifyWaits;  // else the reboot's wait reads
        int from;          // 0: the reboot's camera, 1: the modify's, 2: nobody's
        std::uint32_t code;
        std::vector<std::int32_t> events;  // in order; the reboot's failure last
        bool modifyTaken;
    };
    const Row rows[] = {
        {"the reboot's 466 at the modify's socket",
         true,
         0,
         MSG_REBOOT_REPLY,
         {MSG_REBOOT_REPLY},
         false},
        {"a 466 from the modify's camera", true, 1, MSG_REBOOT_REPLY, {EVT_REBOOT_FAILED}, false},
        {"the modify's 226 at the reboot's socket",
         false,
         1,
         MSG_UC_MODIFY_REPLY,
         {MSG_UC_MODIFY_REPLY, EVT_REBOOT_FAILED},
         true},
        {"a 468 from the modify's camera counts too",
         false,
         1,
         MSG_MC_MODIFY_REPLY,
         {MSG_MC_MODIFY_REPLY, EVT_REBOOT_FAILED},
         true},
        {"a 226 from nobody's host", false, 2, MSG_UC_MODIFY_REPLY, {EVT_REBOOT_FAILED}, false},
    };
    Peer peers[] = {Peer("127.0.1.1", 0), Peer("127.0.1.2", 0), Peer("127.0.1.3", 0)};
    in_addr a{};
    in_addr b{};
    ::inet_pton(AF_INET, "127.0.1.1", &a);
    ::inet_pton(AF_INET, "127.0.1.2", &b);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log_.Clear();
        sockaddr_in local{};
        const qdx::Socket sock = OwnSocket(&local);

        ctx_->rebootInFlight = {true, true, a.s_addr, false};
        ctx_->modifyInFlight = {};
        ctx_->modifyInFlight.running = true;
        ctx_->modifyInFlight.repliers.form = qdx::ModifyForm::kUnicast;
        ctx_->modifyInFlight.repliers.hasTarget = true;
        ctx_->modifyInFlight.repliers.target = b.s_addr;
        ctx_->modifyAwaitingReply = 1;
        peers[row.from].SendTo(local, Header(row.code));
        ASSERT_EQ(qdx::WaitSocketReady(sock.Get(), 2000), 1);
        if (row.modifyWaits) {
            EXPECT_FALSE(qdx::AwaitModifyReply(*ctx_, sock.Get(), qdx::ModifyForm::kUnicast, 0));
            // The reboot's own wait then finds its outcome raised.
            EXPECT_TRUE(ctx_->rebootInFlight.outcomeRaised ==
                        (row.events.front() == MSG_REBOOT_REPLY));
            bool failed = false;
            {
                std::lock_guard lock(ctx_->commandMutex);
                failed = qdx::EndCommandWait(ctx_->rebootInFlight);
            }
            if (failed) {
                ctx_->Raise(EVT_REBOOT_FAILED, nullptr);
            }
        } else {
            qdx::AwaitCommandReply(*ctx_, sock.Get(), qdx::DeviceCommand::kReboot);
        }
        EXPECT_EQ(log_.Codes(), row.events);
        EXPECT_EQ(ctx_->modifyInFlight.outcomeRaised, row.modifyTaken);
        // A modify whose reply another wait took makes no further attempt.
        EXPECT_EQ(ctx_->modifyAwaitingReply.load(), row.modifyTaken ? 0 : 1);
        ctx_->rebootInFlight = {};
        ctx_->modifyInFlight = {};
    }
}

// ---- How long the waits last ----

// The time a reply wait of this thread has waited so far, in the library's own
// units (microseconds before the divisor), counted from the waits that ran
// out; -1 outside a reply wait.
thread_local long t_waited = -1;

// Installs hooks that measure each reply wait: lengths() gives the scaled
// length of every wait that ended, in order; at(waited) runs on the waiting
// thread after each of its waits that ran out.
class WaitMeter {
  public:
    explicit WaitMeter(std::function<void(ReplyWait, long)> at = nullptr) : at_(std::move(at)) {
        qdx::seams::SetReplyWaitHook([this](ReplyWait w, int, WaitPoint p) {
            if (p == WaitPoint::kBegin) {
                t_waited = 0;
                current_ = w;
                return;
            }
            std::lock_guard lock(mu_);
            lengths_.push_back(t_waited);
            t_waited = -1;
        });
        qdx::seams::SetWaitObserver([this](long micros) {
            if (t_waited < 0) {
                return;
            }
            t_waited += micros;
            if (at_) {
                at_(current_, t_waited);
            }
        });
    }
    ~WaitMeter() {
        qdx::seams::SetWaitObserver(nullptr);
        qdx::seams::SetReplyWaitHook(nullptr);
    }
    WaitMeter(const WaitMeter&) = delete;
    WaitMeter& operator=(const WaitMeter&) = delete;
    std::vector<long> Lengths() const {
        std::lock_guard lock(mu_);
        return lengths_;
    }

  private:
    std::function<void(ReplyWait, long)> at_;
    static thread_local ReplyWait current_;
    mutable std::mutex mu_;
    std::vector<long> lengths_;
};
thread_local ReplyWait WaitMeter::current_ = ReplyWait::kModify;

// A silent camera costs each wait its whole length, counted in the library's
// units whatever the divisor: 502 passes of 2 ms for each modify attempt
// (1.004 s), 17 for a reboot or reset (34 ms).
TEST_F(Commands, ASilentCameraCostsEachWaitItsWholeLength) {
    struct Case {
        const char* name;
        int op;  // 0 modify (unicast), 1 reboot, 2 reset
        std::vector<long> lengths;
    } cases[] = {
        {"modify", 0, {1'004'000, 1'004'000, 1'004'000}},
        {"reboot", 1, {34'000}},
        {"reset", 2, {34'000}},
    };
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.silent = true;
    Fleet fleet(std::move(setups));
    const DeviceInfo record = fleet.Record(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        {
            WaitMeter meter;
            ASSERT_EQ(c.op == 0   ? QdxDeviceCamSearchModify(handle_, &record, "127.0.1.1")
                      : c.op == 1 ? QdxDeviceCamSearchReboot(handle_, "127.0.1.1")
                                  : QdxDeviceCamSearchReset(handle_, "127.0.1.1"),
                      QDX_OK);
            FinishWith(1);
            EXPECT_EQ(meter.Lengths(), c.lengths);
        }
        EXPECT_THAT(log_.Codes(), ElementsAre(c.op == 0   ? EVT_MODIFY_FAILED
                                              : c.op == 1 ? EVT_REBOOT_FAILED
                                                          : EVT_RESET_FAILED));
    }
}

// A clock of the test's own, advanced only by a poll of the test's own that
// lasts longer than it was asked to, as a wait does on a system whose timer
// ticks coarsely (Windows: 15.6 ms unless a program asks for less).
std::atomic<std::int64_t> g_virtualMicros{0};
std::int64_t VirtualMicros() {
    return g_virtualMicros.load();
}

class SlowPoll {
  public:
    explicit SlowPoll(std::int64_t lastsMicros) {
        qdx::seams::SetMonotonicClock(&VirtualMicros);
        qdx::seams::SetReplyPoll([this, lastsMicros](int, long) {
            ++polls_;
            g_virtualMicros += lastsMicros;
            return 0;
        });
        qdx::seams::SetReplyWaitHook([this](ReplyWait, int, WaitPoint p) {
            if (p == WaitPoint::kBegin) {
                began_ = g_virtualMicros.load();
                polls_ = 0;
                return;
            }
            std::lock_guard lock(mu_);
            waits_.push_back({polls_.load(), g_virtualMicros.load() - began_});
        });
    }
    ~SlowPoll() {
        qdx::seams::SetReplyWaitHook(nullptr);
        qdx::seams::SetReplyPoll(nullptr);
        qdx::seams::SetMonotonicClock(nullptr);
    }
    SlowPoll(const SlowPoll&) = delete;
    SlowPoll& operator=(const SlowPoll&) = delete;

    struct Wait {
        int polls = 0;
        std::int64_t micros = 0;  // on the virtual clock
        bool operator==(const Wait&) const = default;
    };
    std::vector<Wait> Waits() const {
        std::lock_guard lock(mu_);
        return waits_;
    }

  private:
    std::atomic<int> polls_{0};
    std::int64_t began_ = 0;  // the waiting thread's alone
    mutable std::mutex mu_;
    std::vector<Wait> waits_;
};

void PrintTo(const SlowPoll::Wait& w, std::ostream* os) {
    *os << "{" << w.polls << " polls, " << w.micros << " us}";
}

// A silent wait lasts the time its 2 ms polls stand for, however long each poll
// takes: a modify's three waits about a second each, a reboot's about 34 ms.
// A poll of 15 ms counts as the seven whole polls of 2 ms it stands for, so
// the modify's wait ends after 72 of them (1.08 s), not after 502 (7.5 s).
TEST_F(Commands, ASilentWaitLastsItsTimeHoweverLongEachPollTakes) {
    qdx::seams::SetTimeDivisor(1);  // the waits' own length, on the virtual clock
    struct Case {
        std::int64_t pollMicros;
        SlowPoll::Wait modify;
        SlowPoll::Wait reboot;
    } cases[] = {
        {2000, {502, 1'004'000}, {17, 34'000}},  // a timer as fine as asked
        {15000, {72, 1'080'000}, {3, 45'000}},   // seven polls a pass
        {15600, {72, 1'123'200}, {3, 46'800}},   // a Windows tick
        {250000, {5, 1'250'000}, {1, 250'000}},  // a stalled system: a pass is a wait
    };
    const DeviceInfo record{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pollMicros);
        log_.Clear();
        SlowPoll slow(c.pollMicros);
        ASSERT_EQ(QdxDeviceCamSearchModify(handle_, &record, "127.0.1.1"), QDX_OK);
        FinishWith(1);
        ASSERT_EQ(QdxDeviceCamSearchReboot(handle_, "127.0.1.1"), QDX_OK);
        FinishWith(2);
        EXPECT_THAT(slow.Waits(), ElementsAre(c.modify, c.modify, c.modify, c.reboot));
        EXPECT_THAT(log_.Codes(), ElementsAre(EVT_MODIFY_FAILED, EVT_REBOOT_FAILED));
    }
}

// A camera that answers 25 ms into the 34 ms of a reboot's or reset's wait
// (in the library's units) is heard: the reply is sent once the wait has
// waited that long, and the next pass reads it.
TEST_F(Commands, AReplyLateInTheWaitStillCounts) {
    Peer camera("127.0.1.1", PORT_DEVICE_CMD);
    sockaddr_in host{};
    qdx::MakeAddress("127.0.0.1", PORT_UC_MODIFY, &host);
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "reboot");
        log_.Clear();
        std::atomic<bool> sent{false};
        {
            WaitMeter meter([&](ReplyWait, long waited) {
                if (waited >= 25'000 && !sent.exchange(true)) {
                    camera.SendTo(host, Header(reset ? MSG_RESET_REPLY : MSG_REBOOT_REPLY));
                }
            });
            ASSERT_EQ(reset ? QdxDeviceCamSearchReset(handle_, "127.0.1.1")
                            : QdxDeviceCamSearchReboot(handle_, "127.0.1.1"),
                      QDX_OK);
            FinishWith(1);
        }
        EXPECT_TRUE(sent.load());
        EXPECT_THAT(log_.Codes(), ElementsAre(reset ? MSG_RESET_REPLY : MSG_REBOOT_REPLY));
        camera.Receive();
        camera.Receive();
    }
}

// A command reply is at least the 8 bytes of magic and code: 7 bytes that
// begin like a 466 or 470 are no reply.
TEST_F(Commands, ACommandReplyShorterThanEightBytesIsNoReply) {
    struct Case {
        int size;
        bool heard;
    } cases[] = {{7, false}, {8, true}, {16, true}};
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    for (const Case& c : cases) {
        for (bool reset : {false, true}) {
            SCOPED_TRACE(std::to_string(c.size) + (reset ? " bytes, reset" : " bytes, reboot"));
            Faults f;
            f.commandReplySize = c.size;
            fleet.SetFaults(0, f);
            const std::uint64_t before = fleet.RepliesSent(0);
            gates_.SetAction([&](ReplyWait, int) {
                fleet.WaitFor([&] { return fleet.RepliesSent(0) >= before + 2; });
            });
            log_.Clear();
            ASSERT_EQ(reset ? QdxDeviceCamSearchReset(handle_, "127.0.1.1")
                            : QdxDeviceCamSearchReboot(handle_, "127.0.1.1"),
                      QDX_OK);
            FinishWith(1);
            gates_.SetAction(nullptr);
            const std::int32_t reply = reset ? MSG_RESET_REPLY : MSG_REBOOT_REPLY;
            const std::int32_t failed = reset ? EVT_RESET_FAILED : EVT_REBOOT_FAILED;
            EXPECT_THAT(log_.Codes(), ElementsAre(c.heard ? reply : failed));
        }
    }
}

// Bytes queued for reading on the UDP sockets of this namespace bound to port.
std::size_t QueuedOnPort(std::uint16_t port) {
    std::FILE* f = std::fopen("/proc/net/udp", "r");
    if (f == nullptr) {
        return 0;
    }
    char line[512];
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    std::size_t queued = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char local[64] = {};
        unsigned long tx = 0;
        unsigned long rx = 0;
        if (std::sscanf(line, "%*s %63s %*s %*s %lx:%lx", local, &tx, &rx) == 3) {
            const std::size_t n = std::strlen(local);
            if (n >= 5 && std::strcmp(local + n - 5, wanted) == 0) {
                queued += rx;
            }
        }
    }
    std::fclose(f);
    return queued;
}

// A unicast modify reads what is still queued on its socket before it closes
// it: a reboot's reply that reached that socket after the modify's last wait
// is handed to the reboot, not lost with the socket.
TEST_F(Commands, AModifyHandsOnAReplyQueuedAfterItsLastWait) {
    Peer rebooted("127.0.1.1", 0);
    in_addr a{};
    ::inet_pton(AF_INET, "127.0.1.1", &a);
    sockaddr_in host{};
    qdx::MakeAddress("127.0.0.1", PORT_UC_MODIFY, &host);
    // A reboot of 127.0.1.1 in flight, without a socket of its own: the
    // modify's is the only one on the port.
    ctx_->rebootInFlight = {true, true, a.s_addr, false};
    ctx_->modifyInFlight = {};
    ctx_->modifyInFlight.running = true;
    ctx_->modifyInFlight.repliers.form = qdx::ModifyForm::kUnicast;
    ctx_->modifyInFlight.repliers.hasTarget = true;
    ::inet_pton(AF_INET, "127.0.1.2", &ctx_->modifyInFlight.repliers.target);
    std::memset(ctx_->modifyTargetIp, 0, sizeof ctx_->modifyTargetIp);
    std::strcpy(ctx_->modifyTargetIp, "127.0.1.2");  // nobody answers there
    ctx_->modifyBusy = 1;
    qdx::seams::SetReplyWaitHook([&](ReplyWait w, int attempt, WaitPoint p) {
        if (w == ReplyWait::kModify && attempt == qdx::kModifyAttempts - 1 &&
            p == WaitPoint::kEnd) {
            rebooted.SendTo(host, Header(MSG_REBOOT_REPLY));
            const auto deadline = std::chrono::steady_clock::now() + kBound;
            while (QueuedOnPort(PORT_UC_MODIFY) == 0 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_GT(QueuedOnPort(PORT_UC_MODIFY), 0u) << "the reply waits on the modify's socket";
        }
    });
    qdx::RunModify(ctx_, qdx::ModifyForm::kUnicast, true);
    qdx::seams::SetReplyWaitHook(nullptr);
    EXPECT_THAT(log_.Codes(), ElementsAre(MSG_REBOOT_REPLY, EVT_MODIFY_FAILED));
    EXPECT_TRUE(ctx_->rebootInFlight.outcomeRaised);
    ctx_->rebootInFlight = {};
    ctx_->modifyInFlight = {};
}

// ---- Time synchronisation ----

TEST_F(Commands, TimeSyncSendsTheUtcSecondsOncePerCall) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2));
    qdx::seams::SetClock([] { return std::int32_t{1388534400}; });  // 2014-01-01 00:00:00 UTC
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QdxDeviceCamSearchTimeSynch(handle_), 0);
    }
    ASSERT_TRUE(log_.WaitCount(3));
    EXPECT_THAT(log_.Codes(),
                ElementsAre(EVT_TIME_SYNC_SENT, EVT_TIME_SYNC_SENT, EVT_TIME_SYNC_SENT));
    for (const Event& e : log_.Events()) {
        EXPECT_FALSE(e.hasData);
    }
    for (std::size_t cam = 0; cam < 2; ++cam) {
        // The camera records a datagram before it takes the time from it.
        ASSERT_TRUE(fleet.WaitFor([&] {
            const qdx::sim::CameraStats s = fleet.Stats(cam);
            return fleet.Received(cam).size() >= 3 && s.handled == s.datagrams;
        }));
        const auto got = fleet.Received(cam);
        EXPECT_EQ(got.size(), 3u);
        for (const Receipt& r : got) {
            EXPECT_EQ(r.bytes, Header(MSG_TIME_SYNC, 1388534400));
            EXPECT_EQ(r.toIp, MC_GROUP);
            EXPECT_EQ(r.localPort, PORT_MC_DEVICE);
        }
        EXPECT_EQ(fleet.LastTimeSync(cam), 1388534400);
    }

    // On the real clock: the seconds of the moment it was sent.
    qdx::seams::SetClock(nullptr);
    log_.Clear();
    const auto before = static_cast<std::int32_t>(std::time(nullptr));
    ASSERT_EQ(QdxDeviceCamSearchTimeSynch(handle_), 0);
    ASSERT_TRUE(log_.WaitCount(1));
    const auto after = static_cast<std::int32_t>(std::time(nullptr));
    // The camera records a datagram before it takes the time from it.
    ASSERT_TRUE(fleet.WaitFor([&] { return fleet.LastTimeSync(0) != 1388534400; }));
    const std::int32_t param = fleet.LastTimeSync(0).value_or(0);
    EXPECT_GE(param, before);
    EXPECT_LE(param, after);
}

TEST_F(Commands, TimeSyncReportsAFailedSend) {
    qdx::SendTimeSync(*ctx_, -1);
    EXPECT_THAT(log_.Codes(), ElementsAre(EVT_TIME_SYNC_FAILED));
}

// Out of every card: sent when it left by at least one (the cameras behind it
// have the time; the card it could not leave by has its debug line), failed
// when it left by none.
TEST_F(Commands, TimeSyncOutOfEveryCard) {
    qdx::base::CardChoice cards;
    cards.limited = true;
    for (const qdx::base::NetCard& c : qdx::base::ListIpv4Addresses()) {
        if (c.loopback) {
            cards.cards.push_back(c);
        }
    }
    ASSERT_EQ(cards.cards.size(), 1u);
    qdx::base::NetCard gone = cards.cards[0];
    gone.name = "gone0";
    gone.index = 999999;  // unplugged since it was listed
    cards.cards.push_back(gone);
    std::vector<std::string> lines;
    qdx::seams::SetDebugSink([&](const std::string& l) { lines.push_back(l); });
    qdx::Socket sock;
    qdx::OpenMulticastSocket(&sock, cards, "time sync");
    qdx::SendTimeSync(*ctx_, sock.Get(), cards);
    EXPECT_THAT(log_.Codes(), ElementsAre(EVT_TIME_SYNC_SENT));
    EXPECT_THAT(
        lines, ::testing::Contains(::testing::HasSubstr("time sync: sending out of gone0 failed")));

    cards.cards.erase(cards.cards.begin());  // only the card that is gone
    qdx::SendTimeSync(*ctx_, sock.Get(), cards);
    qdx::seams::SetDebugSink(nullptr);
    EXPECT_THAT(log_.Codes(), ElementsAre(EVT_TIME_SYNC_SENT, EVT_TIME_SYNC_FAILED));
}

TEST(OpenUnicastSocket, IsNonBlockingWithReuseOnPort60022) {
    qdx::Socket first;
    ASSERT_EQ(qdx::OpenUnicastSocket(&first), 0);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(first.Get(), reinterpret_cast<sockaddr*>(&local), &len);
    EXPECT_EQ(ntohs(local.sin_port), PORT_UC_MODIFY);
    EXPECT_NE(::fcntl(first.Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(first.Get(), F_GETFD) & FD_CLOEXEC, 0);
    // Reboot and reset may hold it at the same time.
    qdx::Socket second;
    EXPECT_EQ(qdx::OpenUnicastSocket(&second), 0);
}

}  // namespace
