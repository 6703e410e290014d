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
#include "sim/fleet.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kHostIp = "198.18.0.1";
constexpr const char* kCameraIp = "198.18.0.2";

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(200us);
    }
    return true;
}

std::vector<qdx::sim::CameraSpec> CameraSpecs() {
    return qdx::sim::MakeCameraSpecs(1, kCameraIp);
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

struct Seen {
    std::int32_t code;
    Bytes data;
};

class Recorder {
  public:
    static void QDX_CALL Callback(std::int32_t code, void* data, void* user) {
        auto* self = static_cast<Recorder*>(user);
        const auto* p = static_cast<const std::uint8_t*>(data);
        std::lock_guard lock(self->mutex_);
        self->seen_.push_back({code, Bytes(p, p + sizeof(DeviceInfoBrief))});
    }
    std::vector<Seen> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

std::atomic<std::int32_t> g_now{1'000'000};
std::int32_t TestClock() {
    return g_now.load();
}

bool PortFree(std::uint16_t port) {
    qdx::Socket s(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    return ::bind(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// A brief reply of the test's own to the search socket, by loopback: once it
// is reported, everything that reached the socket before it has been read.
std::vector<Seen> Flush(Recorder& rec) {
    DeviceInfoBrief mark{};
    std::strcpy(mark.strSerialNo, "SENTINEL");
    Bytes b(144, 0);
    const auto h = qdx::wire::EncodeHeader(MSG_BC_SEARCH_REPLY);
    std::memcpy(b.data(), h.data(), h.size());
    std::memcpy(b.data() + 16, &mark, sizeof mark);
    qdx::Socket s(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in to{};
    qdx::MakeAddress("127.0.0.1", PORT_BC, &to);
    ::sendto(s.Get(), b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::vector<Seen> before;
    EXPECT_TRUE(WaitUntil([&] {
        for (Seen& e : rec.Take()) {
            if (std::memcmp(e.data.data() + 56, "SENTINEL", 9) == 0) {
                return true;
            }
            before.push_back(std::move(e));
        }
        return false;
    }));
    return before;
}

TEST(BroadcastSearch, HearsACameraInAnotherNamespace) {
    qdx::test::CameraNamespaceOptions options;
    options.hostIp = kHostIp;
    options.fleet.broadcast = true;
    const qdx::test::CameraNamespace cameras(CameraSpecs(), options, &CameraSide);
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
    const auto more = Flush(rec);
    seen.insert(seen.end(), more.begin(), more.end());
    ASSERT_EQ(seen.size(), 1u) << "one request, one reply";
    EXPECT_EQ(seen[0].code, MSG_BC_SEARCH_REPLY);
    const DeviceInfoBrief brief = qdx::wire::MakeBrief(CameraSpecs()[0].info);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&brief);
    EXPECT_EQ(seen[0].data, Bytes(b, b + sizeof brief));
    EXPECT_EQ(cameras.Ask('c'), '1') << "the request: 16 bytes, code 209, to 255.255.255.255:60011";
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
    EXPECT_TRUE(Flush(rec).empty());
    ASSERT_TRUE(endSearch());

    EXPECT_EQ(QdxDeviceCamSearchCleanup(handle), 0);
    qdx::seams::SetClock(nullptr);
}

}  // namespace
