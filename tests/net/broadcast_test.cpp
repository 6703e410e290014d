// The broadcast search. Its socket binds port 60011 without the reuse option,
// so the camera cannot share the library's namespace: a child process moves to
// a network namespace of its own, joined to this one by a veth pair
// (198.18.0.1 here, 198.18.0.2 there), and runs the simulated camera.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net.h"
#include "qdxnet.h"
#include "seams.h"
#include "sim/fleet.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

extern char** environ;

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

// Runs a program with arguments (no shell); true when it exits with 0.
bool RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One byte at a time between the two processes.
class Channel {
  public:
    Channel() {
        if (::pipe(fd_) != 0) {
            fd_[0] = fd_[1] = -1;
        }
    }
    ~Channel() {
        CloseReading();
        CloseWriting();
    }
    // Each process keeps only its own end, so a peer that dies reads as '\0'.
    void CloseReading() { Close(fd_[0]); }
    void CloseWriting() { Close(fd_[1]); }
    void Put(char c) const { (void)!::write(fd_[1], &c, 1); }
    char Get() const {
        char c = 0;
        return ::read(fd_[0], &c, 1) == 1 ? c : '\0';
    }

  private:
    static void Close(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    int fd_[2];
};

std::vector<qdx::sim::CameraSpec> CameraSpecs() {
    return qdx::sim::MakeCameraSpecs(1, kCameraIp);
}

// The camera side, in the child. Commands: 'g' good replies, 'o' 145-byte
// replies (both answered 'k'), 'c' check the requests so far: '0' + their
// number when every one is the 16-byte MSG_BC_SEARCH to 255.255.255.255:60011
// and has been answered, else 'n'; 'q' quit.
void CameraSide(const Channel& toHost, const Channel& fromHost) {
    if (::unshare(CLONE_NEWNET) != 0) {
        toHost.Put('E');
        ::_exit(1);
    }
    toHost.Put('u');
    if (fromHost.Get() != 'v' || !RunProgram({"ip", "link", "set", "lo", "up"}) ||
        !RunProgram({"ip", "addr", "add", std::string(kCameraIp) + "/24", "dev", "qdxc1"}) ||
        !RunProgram({"ip", "link", "set", "qdxc1", "up"}) ||
        !RunProgram({"ip", "route", "add", "224.0.0.0/4", "dev", "qdxc1"})) {
        toHost.Put('E');
        ::_exit(1);
    }
    {
        qdx::sim::FleetOptions options;
        options.broadcast = true;
        qdx::sim::Fleet fleet(CameraSpecs(), options);
        toHost.Put('r');
        const auto header = qdx::wire::EncodeHeader(MSG_BC_SEARCH);
        for (char c = fromHost.Get(); c != 'q' && c != '\0'; c = fromHost.Get()) {
            qdx::sim::Faults f;
            if (c == 'o') {
                f.bcReplySize = 145;
            }
            if (c == 'g' || c == 'o') {
                fleet.SetFaults(0, f);
                toHost.Put('k');
            } else if (c == 'c') {
                bool ok = true;
                std::size_t n = 0;
                for (const auto& r : fleet.Received(0)) {
                    ++n;
                    ok = ok && r.localPort == PORT_BC && r.toIp == BC_ADDRESS &&
                         r.bytes == Bytes(header.begin(), header.end());
                }
                ok = ok && fleet.RepliesSent(0) == n;
                toHost.Put(ok ? static_cast<char>('0' + n) : 'n');
            }
        }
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
    Channel toHost;
    Channel fromHost;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        toHost.CloseReading();
        fromHost.CloseWriting();
        int code = 0;
        try {
            CameraSide(toHost, fromHost);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "camera side: %s\n", e.what());
            toHost.Put('E');
            code = 1;
        }
        ::_exit(code);
    }
    toHost.CloseWriting();
    fromHost.CloseReading();
    struct Reap {
        const Channel& ch;
        pid_t pid;
        ~Reap() {
            ch.Put('q');
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    } reap{fromHost, child};

    ASSERT_EQ(toHost.Get(), 'u');
    ASSERT_TRUE(RunProgram({"ip", "link", "add", "qdxh0", "type", "veth", "peer", "name", "qdxc1",
                            "netns", std::to_string(child)}));
    ASSERT_TRUE(RunProgram({"ip", "addr", "add", std::string(kHostIp) + "/24", "dev", "qdxh0"}));
    ASSERT_TRUE(RunProgram({"ip", "link", "set", "qdxh0", "up"}));
    // The limited broadcast leaves by the veth, towards the camera.
    ASSERT_TRUE(RunProgram({"ip", "route", "replace", "255.255.255.255/32", "dev", "qdxh0"}));
    fromHost.Put('v');
    ASSERT_EQ(toHost.Get(), 'r');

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
    fromHost.Put('c');
    EXPECT_EQ(toHost.Get(), '1') << "the request: 16 bytes, code 209, to 255.255.255.255:60011";
    ASSERT_TRUE(endSearch());

    // A reply one byte longer than 144 is dropped whole.
    fromHost.Put('o');
    ASSERT_EQ(toHost.Get(), 'k');
    ASSERT_EQ(QdxDeviceCamSearchBroadCast(handle), 0);
    ASSERT_TRUE(WaitUntil([] { return !PortFree(PORT_BC); }));
    ASSERT_TRUE(WaitUntil([&] {
        fromHost.Put('c');
        return toHost.Get() == '2';
    }));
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
