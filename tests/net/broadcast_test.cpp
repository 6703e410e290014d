// The broadcast search. Its socket binds port 60011 without the reuse option,
// so the camera lives in a namespace of its own (198.18.0.2), joined to ours
// (198.18.0.1) by a veth pair.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_namespace.h"
#include "net.h"
#include "qdxnet.h"
#include "seams.h"
#include "search_support.h"
#include "sim/fleet.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

using namespace std::chrono_literals;
using namespace qdx::test;

constexpr const char* kHostIp = "198.18.0.1";
constexpr const char* kCameraIp = "198.18.0.2";

std::vector<qdx::sim::CameraSetup> CameraSetups() {
    return qdx::sim::MakeCameraSetups(1, kCameraIp);
}

// Commands for the camera side: 'g' good replies, 'o' 145-byte replies (both
// answered 'k'), 'c' check the requests so far: '0' + their number when every
// one is the 16-byte MSG_BC_SEARCH to 255.255.255.255:60011 and has been
// answered, else 'n'.
char CameraSide(qdx::sim::Fleet& fleet, char command) {
    qdx::sim::Faults f;
    switch (command) {
        case 'o':
            f.bcReplySize = 145;
            [[fallthrough]];
        case 'g':
            fleet.SetFaults(0, f);
            return 'k';
        case 'c': {
            const auto header = qdx::wire::EncodeHeader(MSG_BC_SEARCH);
            bool ok = true;
            std::size_t n = 0;
            for (const auto& r : fleet.Received(0)) {
                ++n;
                ok = ok && r.localPort == PORT_BC && r.toIp == BC_ADDRESS &&
                     r.bytes == Bytes(header.begin(), header.end());
            }
            ok = ok && fleet.RepliesSent(0) == n;
            return ok ? static_cast<char>('0' + n) : 'n';
        }
        default:
            return '?';
    }
}

std::atomic<std::int32_t> g_now{1'000'000};
std::int32_t TestClock() {
    return g_now.load();
}

TEST(BroadcastSearch, HearsACameraInAnotherNamespace) {
    qdx::test::CameraNamespaceOptions options;
    options.hostIp = kHostIp;
    options.fleet.broadcast = true;
    const qdx::test::CameraNamespace cameras(CameraSetups(), options, &CameraSide);
    ASSERT_TRUE(cameras.Ready()) << cameras.Error();

    qdx::seams::SetClock(&TestClock);
    Recorder rec;
    SearchContext* handle = nullptr;
    ASSERT_EQ(QdxDeviceCamSearchStartup(&Recorder::Callback, &rec, &handle), 0);
    auto endSearch = [&] {
        g_now += 100;
        return WaitUntil([] { return PortFree(PORT_BC); });
    };

    // A camera answers the one request with its brief record.
    ASSERT_EQ(QdxDeviceCamSearchBroadCast(handle), 0);
    std::vector<Seen> seen;
    ASSERT_TRUE(WaitUntil([&] {
        for (Seen& e : rec.Take()) {
            seen.push_back(std::move(e));
        }
        return !seen.empty();
    }));
    const auto more = Flush(rec, PORT_BC);
    seen.insert(seen.end(), more.begin(), more.end());
    ASSERT_EQ(seen.size(), 1u) << "one request, one reply";
    EXPECT_EQ(seen[0].code, MSG_BC_SEARCH_REPLY);
    const DeviceInfoBrief brief = qdx::wire::MakeBrief(CameraSetups()[0].info);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&brief);
    EXPECT_EQ(seen[0].data, Bytes(b, b + sizeof brief));
    // The camera counts its reply once it has sent it, which may be after the
    // reply has reached us: wait for the count, do not read it once.
    EXPECT_TRUE(WaitUntil([&] { return cameras.Ask('c') == '1'; }))
        << "the request: 16 bytes, code 209, to 255.255.255.255:60011";
    ASSERT_TRUE(endSearch());

    // A reply one byte longer than 144 is dropped whole.
    ASSERT_EQ(cameras.Ask('o'), 'k');
    ASSERT_EQ(QdxDeviceCamSearchBroadCast(handle), 0);
    ASSERT_TRUE(WaitUntil([] { return !PortFree(PORT_BC); }));
    ASSERT_TRUE(WaitUntil([&] { return cameras.Ask('c') == '2'; }));
    // The reply has been sent; the sentinel comes by another path, so give the
    // reply a moment to cross the veth first (were it late, this would pass
    // without proving anything, never fail).
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Flush(rec, PORT_BC).empty());
    ASSERT_TRUE(endSearch());

    EXPECT_EQ(QdxDeviceCamSearchCleanup(handle), 0);
    qdx::seams::SetClock(nullptr);
}

}  // namespace
