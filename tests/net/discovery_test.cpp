// The multicast search against the simulated fleet and against datagrams of
// our own, with the library's clock replaced: the 5-6 s end, a clock set
// forward or back, and a stream of replies run in milliseconds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context.h"
#include "net.h"
#include "qdxnet.h"
#include "seams.h"
#include "search_support.h"
#include "sim/fleet.h"
#include "wire/msg_header.h"

namespace {

using namespace std::chrono_literals;
using namespace qdx::test;

// ---- The clock the library reads ----------------------------------------

constexpr std::int32_t kBase = 1'000'000;
std::atomic<std::int32_t> g_now{kBase};
std::atomic<std::uint64_t> g_clockReads{0};
// While positive, every clock read (the worker's first step of each pass)
// first puts one reply into the search socket, so the wait that follows always
// finds data: a reply stream that outruns the 2 ms wait, exactly.
std::atomic<int> g_streamLeft{0};
std::atomic<int> g_streamFd{-1};
// The stream sends 1-byte datagrams, which are no reply, instead of replies.
std::atomic<bool> g_streamJunk{false};
const Bytes g_streamReply = ReplyDatagram(MSG_MC_SEARCH_REPLY, SentinelInfo(), 420);
const Bytes g_streamJunkDatagram{0x5A};

std::int32_t TestClock() {
    g_clockReads.fetch_add(1);
    if (g_streamLeft.load() > 0) {
        g_streamLeft.fetch_sub(1);
        SendLoopback(g_streamFd.load(), PORT_MC_LOCAL,
                     g_streamJunk.load() ? g_streamJunkDatagram : g_streamReply);
    }
    return g_now.load();
}

// A socket of the test's own, to send replies from.
class Peer {
  public:
    Peer() : sock_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    int Fd() const { return sock_.Get(); }
    void SendSentinel() const {
        SendLoopback(sock_.Get(), PORT_MC_LOCAL,
                     ReplyDatagram(MSG_MC_SEARCH_REPLY, SentinelInfo(), 420));
    }

  private:
    qdx::Socket sock_;
};

class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_now = kBase;
        g_streamLeft = 0;
        g_streamJunk = false;
        g_streamFd = peer_.Fd();
        qdx::seams::SetClock(&TestClock);
    }
    void TearDown() override {
        if (handle_ != nullptr && ctx_) {
            EndSearch();
            QdxDeviceCamSearchCleanup(handle_);
        }
        qdx::seams::SetClock(nullptr);
    }

    void Start(EventCallback cb = &Recorder::Callback) {
        ASSERT_EQ(QdxDeviceCamSearchStartup(cb, &rec_, &handle_), 0);
        ctx_ = qdx::LookupContext(handle_);
    }
    bool Busy() const { return ctx_->multicastBusy.load() != 0; }
    // A search that has begun listening has read the clock twice.
    bool WaitListening(std::uint64_t readsBefore) {
        return WaitUntil([&] { return g_clockReads.load() >= readsBefore + 2; });
    }
    // True when the search is still listening after this many more passes.
    bool StillListeningAfter(std::uint64_t passes) {
        const std::uint64_t r = g_clockReads.load();
        EXPECT_TRUE(WaitUntil([&] { return g_clockReads.load() >= r + passes || !Busy(); }));
        return Busy();
    }
    // Moves the clock far past any start: the search ends at its next quiet wait.
    bool EndSearch() {
        g_now += 1000;
        return WaitUntil([&] { return !Busy(); });
    }
    // Every datagram sent to the search socket before this has been read
    // once the sentinel is reported; gives what came before it.
    std::vector<Seen> Flush() { return qdx::test::Flush(rec_, PORT_MC_LOCAL); }

    Peer peer_;
    Recorder rec_;
    SearchContext* handle_ = nullptr;
    qdx::ContextPtr ctx_;
};

std::vector<qdx::sim::Receipt> SearchRequests(const qdx::sim::Fleet& fleet, std::size_t cam) {
    std::vector<qdx::sim::Receipt> out;
    for (auto& r : fleet.Received(cam)) {
        if (r.localPort == PORT_MC_DEVICE) {
            out.push_back(r);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------

TEST_F(SearchTest, EachOfTheTenRequestsIsAnsweredAndReported) {
    qdx::sim::Fleet fleet(qdx::sim::MakeCameraSetups(1));
    Start();
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    EXPECT_TRUE(Busy()) << "set in the caller's thread before the worker runs";
    ASSERT_TRUE(rec_.WaitCount(10));

    const auto seen = Flush();
    ASSERT_EQ(seen.size(), 10u);
    for (const auto& s : seen) {
        EXPECT_EQ(s.code, MSG_MC_SEARCH_REPLY);
        EXPECT_EQ(s.data, RecordBytes(fleet.Record(0)));
    }
    const auto requests = SearchRequests(fleet, 0);
    ASSERT_EQ(requests.size(), 10u);
    const auto header = qdx::wire::EncodeHeader(MSG_MC_SEARCH);
    for (const auto& r : requests) {
        EXPECT_EQ(r.bytes, Bytes(header.begin(), header.end()));
        EXPECT_EQ(r.toIp, MC_GROUP);
        EXPECT_EQ(r.fromPort, PORT_MC_LOCAL);
    }

    // Once it has ended, the next request starts a search that binds the port
    // again and hears the camera.
    ASSERT_TRUE(EndSearch());
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    ASSERT_TRUE(fleet.WaitFor([&] { return fleet.RepliesSent(0) == 20; }));
    const auto again = Flush();
    EXPECT_EQ(again.size(), 10u);
    EXPECT_EQ(SearchRequests(fleet, 0).size(), 20u);
}

TEST_F(SearchTest, RepliesAreTestedForSizeMagicAndCode) {
    struct Case {
        const char* what;
        int size;
        bool wrongMagic;
        std::uint32_t code;
        bool reported;
    } cases[] = {
        {"420 bytes", 0, false, 0, true},
        {"300 bytes: the rest of the record reads as zero", 300, false, 0, true},
        {"421 bytes: dropped whole", 421, false, 0, false},
        {"any other magic", 0, true, 0, false},
        {"code 449", 0, false, MSG_MC_SEARCH, false},
    };
    qdx::sim::Fleet fleet(qdx::sim::MakeCameraSetups(1));
    Start();
    const Bytes record = RecordBytes(fleet.Record(0));
    std::uint64_t replies = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qdx::sim::Faults f;
        f.searchReplySize = c.size;
        f.wrongMagic = c.wrongMagic;
        f.replyCode = c.code;
        fleet.SetFaults(0, f);
        ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
        replies += 10;
        ASSERT_TRUE(fleet.WaitFor([&] { return fleet.RepliesSent(0) == replies; }));
        const auto seen = Flush();
        ASSERT_EQ(seen.size(), c.reported ? 10u : 0u);
        for (const auto& s : seen) {
            const std::size_t filled = c.size > 0 ? static_cast<std::size_t>(c.size) - 16 : 404;
            EXPECT_TRUE(std::equal(s.data.begin(), s.data.begin() + static_cast<long>(filled),
                                   record.begin()));
            EXPECT_TRUE(std::all_of(s.data.begin() + static_cast<long>(filled), s.data.end(),
                                    [](std::uint8_t b) { return b == 0; }));
        }
        ASSERT_TRUE(EndSearch());
    }
}

// Each datagram is read into a cleared buffer: a short reply that follows a
// full one from another camera keeps nothing of it (at 150 bytes the other's
// serial number, which would merge the two cameras; at 300 its versions).
TEST_F(SearchTest, AShortReplyKeepsNothingOfTheReplyBeforeIt) {
    for (int size : {150, 300}) {
        SCOPED_TRACE(size);
        qdx::sim::Fleet fleet(qdx::sim::MakeCameraSetups(2));
        qdx::sim::Faults f;
        f.searchReplySize = size;
        // Behind the full replies of camera 0, so that every short one is read
        // after one of them.
        f.delayMs = 30;
        fleet.SetFaults(1, f);
        if (handle_ == nullptr) {
            Start();
        }
        ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
        ASSERT_TRUE(fleet.WaitFor(
            [&] { return fleet.RepliesSent(0) == 10 && fleet.RepliesSent(1) == 10; }));
        const auto seen = Flush();
        const Bytes full = RecordBytes(fleet.Record(0));
        const Bytes shortOne = RecordBytes(fleet.Record(1));
        const auto filled = static_cast<long>(size - 16);
        std::size_t fromFull = 0;
        std::size_t fromShort = 0;
        for (const auto& s : seen) {
            if (s.data == full) {
                ++fromFull;
                continue;
            }
            ++fromShort;
            EXPECT_TRUE(std::equal(s.data.begin(), s.data.begin() + filled, shortOne.begin()));
            EXPECT_TRUE(std::all_of(s.data.begin() + filled, s.data.end(), [](std::uint8_t b) {
                return b == 0;
            })) << "the rest of the record is zero, not the other camera's";
        }
        EXPECT_EQ(fromFull, 10u);
        EXPECT_EQ(fromShort, 10u);
        ASSERT_TRUE(EndSearch());
    }
}

TEST_F(SearchTest, ASecondMulticastDuringASearchSendsNothing) {
    qdx::sim::Fleet fleet(qdx::sim::MakeCameraSetups(1));
    Start();
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    EXPECT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    EXPECT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    ASSERT_TRUE(fleet.WaitFor([&] { return SearchRequests(fleet, 0).size() >= 10; }));
    ASSERT_TRUE(EndSearch());
    // The requests of a later search arrive behind anything sent before them,
    // so once they are in, the count is final.
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    ASSERT_TRUE(fleet.WaitFor([&] { return SearchRequests(fleet, 0).size() >= 20; }));
    EXPECT_EQ(SearchRequests(fleet, 0).size(), 20u);
}

TEST_F(SearchTest, ABroadcastSearchEndingDuringAMulticastLeavesTheFlagSet) {
    Start();
    ASSERT_EQ(QdxDeviceCamSearchBroadCast(handle_), 0);  // start: kBase
    ASSERT_TRUE(WaitUntil([] { return !PortFree(PORT_BC); }));
    ASSERT_TRUE(WaitListening(g_clockReads.load()));
    g_now = kBase + 3;
    const std::uint64_t reads = g_clockReads.load();
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);  // start: kBase + 3
    ASSERT_TRUE(WaitUntil([&] { return g_clockReads.load() >= reads + 4; }));
    g_now = kBase + 6;  // the broadcast search's end, not yet the multicast's
    ASSERT_TRUE(WaitUntil([] { return PortFree(PORT_BC); })) << "the broadcast search ended";
    EXPECT_TRUE(StillListeningAfter(20));
    g_now = kBase + 9;
    EXPECT_TRUE(WaitUntil([&] { return !Busy(); }));
}

TEST_F(SearchTest, WithoutACallbackTheSearchRunsToItsEndAndClearsTheFlag) {
    qdx::sim::Fleet fleet(qdx::sim::MakeCameraSetups(1));
    Start(nullptr);
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    ASSERT_TRUE(fleet.WaitFor([&] { return fleet.RepliesSent(0) == 10; }));
    ASSERT_TRUE(EndSearch());
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    ASSERT_TRUE(fleet.WaitFor([&] { return SearchRequests(fleet, 0).size() == 20; }));
    EXPECT_EQ(rec_.Count(), 0u);
}

TEST_F(SearchTest, AFlagSetForAThreadThatCouldNotStartIsClearedAgain) {
    Start();
    qdx::seams::SetFailThreadStart(true);
    EXPECT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    qdx::seams::SetFailThreadStart(false);
    EXPECT_FALSE(Busy());
    const std::uint64_t reads = g_clockReads.load();
    EXPECT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    EXPECT_TRUE(Busy());
    EXPECT_TRUE(WaitListening(reads));
}

// The end rule, step by step: the clock offset from the search's start, and
// whether the search still listens after it.
TEST_F(SearchTest, TheQuietEndFollowsTheSystemClock) {
    struct Step {
        int offset;
        bool listening;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"more than 5 s, counted in whole seconds", {{0, true}, {5, true}, {6, false}}},
        {"the clock set forward", {{1, true}, {100, false}}},
        // Set back an hour: the quiet time counts from the new reading, so the
        // search (and its flag) is not held for the hour.
        {"the clock set back", {{-3600, true}, {-3595, true}, {-3594, false}}},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_now = kBase;
        const std::uint64_t reads = g_clockReads.load();
        ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
        ASSERT_TRUE(WaitListening(reads));
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.offset);
            g_now = kBase + s.offset;
            if (s.listening) {
                EXPECT_TRUE(StillListeningAfter(20));
            } else {
                EXPECT_TRUE(WaitUntil([&] { return !Busy(); }));
            }
        }
        ASSERT_TRUE(EndSearch());
    }
}

// Under a time divisor (tests of whole programs) a search lasts its share of
// the five seconds on the steady clock, two seconds at the least, while the
// system clock stands still.
TEST_F(SearchTest, UnderATimeDivisorTheSearchLastsItsShare) {
    struct Divided {
        Divided() { qdx::seams::SetTimeDivisor(50); }  // five seconds: 100 ms
        ~Divided() { qdx::seams::SetTimeDivisor(1); }
    } divided;
    Start();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    EXPECT_TRUE(WaitUntil([&] { return !Busy(); }, std::chrono::seconds(10)));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2));
}

TEST_F(SearchTest, ReplyStreamKeepsTheSearchListeningPastItsTime) {
    // 3000 passes of at most 2 ms each: six seconds' worth, with the clock past
    // the quiet end (but not past the longest search) all along.
    constexpr int kStream = 3000;
    Start();
    const std::uint64_t reads = g_clockReads.load();
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    ASSERT_TRUE(WaitListening(reads));
    g_streamLeft = kStream;
    g_now = kBase + 20;
    ASSERT_TRUE(WaitUntil([&] { return !Busy(); }, 30s));
    EXPECT_EQ(g_streamLeft.load(), 0) << "ended while the stream still ran";
    EXPECT_EQ(rec_.Count(), static_cast<std::size_t>(kStream));
}

// A stream of datagrams that are no replies, one before every wait, keeps the
// quiet end from coming; the search still ends once it has listened for 30 s
// of its clock, with the stream still running, and clears its flag.
TEST_F(SearchTest, NoStreamHoldsASearchLongerThanThirtySeconds) {
    struct Case {
        const char* what;
        bool junk;
    } cases[] = {{"1-byte datagrams", true}, {"genuine replies", false}};
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_now = kBase;
        g_streamJunk = c.junk;
        const std::uint64_t reads = g_clockReads.load();
        ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
        ASSERT_TRUE(WaitListening(reads));
        g_streamLeft = 1'000'000;
        g_now = kBase + 29;
        EXPECT_TRUE(StillListeningAfter(50)) << "29 s: still listening";
        g_now = kBase + 30;
        EXPECT_TRUE(WaitUntil([&] { return !Busy(); })) << "30 s: ended";
        EXPECT_GT(g_streamLeft.load(), 0) << "ended while the stream still ran";
        g_streamLeft = 0;
        // The flag is clear: the next request starts a search of its own.
        const std::uint64_t again = g_clockReads.load();
        ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
        ASSERT_TRUE(WaitListening(again));
        ASSERT_TRUE(EndSearch());
        rec_.Take();
    }
}

TEST_F(SearchTest, CleanupDuringASearchStopsItWithoutFurtherEvents) {
    Start();
    std::weak_ptr<qdx::ContextState> state = ctx_;
    ctx_.reset();
    g_streamLeft = 1'000'000;
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    ASSERT_TRUE(rec_.WaitCount(50));
    ASSERT_EQ(QdxDeviceCamSearchCleanup(handle_), 0);
    const std::size_t atReturn = rec_.Count();
    handle_ = nullptr;
    // The worker leaves at its next loop test; its context goes with it.
    EXPECT_TRUE(WaitUntil([&] { return state.expired(); }));
    g_streamLeft = 0;
    EXPECT_EQ(rec_.Count(), atReturn);
}

TEST_F(SearchTest, CleanupWaitsForACallbackInProgressAndMayBeCalledFromOne) {
    std::atomic<bool> entered{false};
    std::atomic<bool> cleanupCalled{false};
    std::atomic<bool> finished{false};
    rec_.hook = [&](std::int32_t) {
        if (entered.exchange(true)) {
            return;
        }
        WaitUntil([&] { return cleanupCalled.load(); });
        std::this_thread::sleep_for(20ms);  // Cleanup is waiting meanwhile
        finished = true;
    };
    Start();
    std::weak_ptr<qdx::ContextState> state = ctx_;
    ctx_.reset();
    std::uint64_t reads = g_clockReads.load();
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle_), 0);
    ASSERT_TRUE(WaitListening(reads));
    peer_.SendSentinel();
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    cleanupCalled = true;
    ASSERT_EQ(QdxDeviceCamSearchCleanup(handle_), 0);
    EXPECT_TRUE(finished.load()) << "Cleanup returned while its callback still ran";
    handle_ = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return state.expired(); }));

    // A callback that calls Cleanup itself does not wait for itself.
    Recorder inner;
    SearchContext* handle = nullptr;
    inner.hook = [&](std::int32_t) {
        if (handle != nullptr) {
            EXPECT_EQ(QdxDeviceCamSearchCleanup(std::exchange(handle, nullptr)), 0);
        }
    };
    ASSERT_EQ(QdxDeviceCamSearchStartup(&Recorder::Callback, &inner, &handle), 0);
    std::weak_ptr<qdx::ContextState> innerState = qdx::LookupContext(handle);
    reads = g_clockReads.load();
    ASSERT_EQ(QdxDeviceCamSearchMulticast(handle), 0);
    ASSERT_TRUE(WaitListening(reads));
    peer_.SendSentinel();
    peer_.SendSentinel();
    EXPECT_TRUE(WaitUntil([&] { return innerState.expired(); }));
    EXPECT_EQ(inner.Count(), 1u);
}

TEST(OpenBroadcastSocket, AllowsBroadcastAndBindsItsPortBlocking) {
    qdx::Socket sock;
    qdx::OpenBroadcastSocket(&sock);
    ASSERT_TRUE(sock.Valid());
    int on = 0;
    socklen_t len = sizeof on;
    ::getsockopt(sock.Get(), SOL_SOCKET, SO_BROADCAST, &on, &len);
    EXPECT_EQ(on, 1);
    sockaddr_in a{};
    len = sizeof a;
    ::getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&a), &len);
    EXPECT_EQ(ntohs(a.sin_port), PORT_BC);
    EXPECT_FALSE(PortFree(PORT_BC)) << "bound without the reuse option";
}

}  // namespace
