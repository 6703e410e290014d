#include "net.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "qdxnet.h"
#include "seams.h"

namespace qdx {
namespace {
std::atomic<seams::ClockFn> g_clock{nullptr};
std::atomic<std::uint32_t> g_timeDivisor{1};

long Scaled(long micros) {
    const std::uint32_t d = g_timeDivisor.load(std::memory_order_relaxed);
    return d > 1 ? micros / static_cast<long>(d) : micros;
}
}  // namespace

void seams::SetClock(ClockFn fn) {
    g_clock.store(fn);
}
void seams::SetTimeDivisor(std::uint32_t divisor) {
    g_timeDivisor.store(divisor ? divisor : 1);
}
std::uint32_t seams::TimeDivisor() {
    return g_timeDivisor.load();
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Reset(other.Release());
    }
    return *this;
}

void Socket::Close() {
    if (fd_ >= 0) {
        platform::CloseSocket(fd_);
        fd_ = -1;
    }
}

bool MakeAddress(const char* dottedIp, std::uint16_t port, sockaddr_in* out) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return dottedIp != nullptr && ::inet_pton(AF_INET, dottedIp, &out->sin_addr) == 1;
}

int SendAllTo(int fd, const void* bytes, int count, const sockaddr_in& dest) {
    const auto* p = static_cast<const char*>(bytes);
    int sent = 0;
    while (sent < count) {
        const long n = platform::SendTo(fd, p + sent, static_cast<std::size_t>(count - sent), dest);
        if (n < 0) {
            return 0;
        }
        sent += static_cast<int>(n);
    }
    return 1;
}

int WaitSocketReady(int fd, long timeoutMicros) {
    if (timeoutMicros < 1000) {
        timeoutMicros = 1000;
    }
    return platform::WaitReadable(fd, Scaled(timeoutMicros));
}

std::int32_t CurrentTimeSeconds() {
    if (seams::ClockFn fn = g_clock.load()) {
        return fn();
    }
    return SecondsFromClock(std::time(nullptr));
}

std::int32_t SecondsFromClock(std::time_t now) {
    // mktime re-reads the time zone each call; the C library's own lock around
    // that is invisible to the thread checker, so every search worker reading
    // the clock at once would be reported. One lock of ours orders them.
    static std::mutex zoneMutex;
    std::lock_guard lock(zoneMutex);
    std::tm local{};
    platform::LocalTime(now, &local);
    return static_cast<std::int32_t>(std::mktime(&local));
}

void SleepMicros(long micros) {
    std::this_thread::sleep_for(std::chrono::microseconds(Scaled(micros)));
}

void OpenMulticastSocket(Socket* out) {
    out->Reset(platform::OpenSocket(SOCK_DGRAM));
    const int fd = out->Get();
    if (fd < 0) {
        return;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(PORT_MC_LOCAL);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (platform::Bind(fd, local) != 0) {
        return;
    }
    ip_mreq group{};
    ::inet_pton(AF_INET, MC_GROUP, &group.imr_multiaddr);
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    platform::SetOptionBytes(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
    platform::SetOption(fd, SOL_SOCKET, SO_RCVBUF, 65536);
    // Set after the bind on purpose, as the cameras' tools always did: it does
    // not let a second multicast socket share the port.
    platform::SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    platform::SetNonBlocking(fd);
}

}  // namespace qdx
