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
long Scaled(long micros) {
    const std::uint32_t d = seams::TimeDivisor();
    return d > 1 ? micros / static_cast<long>(d) : micros;
}
}  // namespace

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
    const int r = platform::WaitReadable(fd, Scaled(timeoutMicros));
    if (r == 0) {
        seams::WaitRanOut(timeoutMicros);
    }
    return r > 0 ? 1 : 0;
}

std::int32_t CurrentTimeSeconds() {
    if (seams::ClockFn fn = seams::Clock()) {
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

int OpenMulticastSocket(Socket* out) {
    out->Reset(platform::OpenSocket(SOCK_DGRAM));
    const int fd = out->Get();
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(PORT_MC_LOCAL);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (platform::Bind(fd, local) != 0) {
        return -1;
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
    return 0;
}

int OpenBroadcastSocket(Socket* out) {
    out->Reset(platform::OpenSocket(SOCK_DGRAM));
    const int fd = out->Get();
    if (fd < 0) {
        return -1;
    }
    platform::SetOption(fd, SOL_SOCKET, SO_BROADCAST, 1);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(PORT_BC);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    return platform::Bind(fd, local) == 0 ? 0 : -1;
}

int OpenUnicastSocket(Socket* out) {
    // Not inherited: a browser the program starts must not hold a socket on
    // PORT_UC_MODIFY, where it would take replies meant for later commands.
    out->Reset(platform::OpenSocket(SOCK_DGRAM));
    const int fd = out->Get();
    if (fd < 0) {
        return -1;
    }
    platform::SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (!platform::SetNonBlocking(fd)) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(PORT_UC_MODIFY);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (platform::Bind(fd, local) != 0) {
        return -1;
    }
    return 0;
}

}  // namespace qdx
