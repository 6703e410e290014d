#include "net.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "debug_output.h"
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

int OpenMulticastSocket(Socket* out, const base::CardChoice& cards, const char* what) {
    out->Reset(platform::OpenSocket(SOCK_DGRAM));
    const int fd = out->Get();
    if (fd < 0) {
        DebugOutput(std::string(what) + ": no socket: " + ErrorText(platform::LastSocketError()) +
                    "\n");
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(PORT_MC_LOCAL);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (platform::Bind(fd, local) != 0) {
        const int e = platform::LastSocketError();
        DebugOutput(std::string(what) + ": cannot bind UDP port 60006: " + ErrorText(e) +
                    (e == EADDRINUSE ? " (another socket holds it: no reply addressed to the "
                                       "port reaches this one)"
                                     : "") +
                    "\n");
        return -1;
    }
#ifdef _WIN32
    // No ip_mreqn on Windows: the card is named by its address.
    ip_mreq group{};
#else
    ip_mreqn group{};
#endif
    ::inet_pton(AF_INET, MC_GROUP, &group.imr_multiaddr);
    if (!cards.PerCard()) {
        if (platform::SetOptionBytes(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) !=
            0) {
            DebugOutput(std::string(what) + ": cannot join 230.1.1.1: " +
                        ErrorText(platform::LastSocketError()) + "\n");
        }
    } else {
        for (const base::NetCard& card : cards.cards) {
#ifdef _WIN32
            group.imr_interface.s_addr = card.address;
#else
            group.imr_ifindex = static_cast<int>(card.index);
            group.imr_address.s_addr = card.address;
#endif
            if (platform::SetOptionBytes(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) !=
                0) {
                DebugOutput(std::string(what) + ": cannot join 230.1.1.1 on " + card.name + ": " +
                            ErrorText(platform::LastSocketError()) + "\n");
            }
        }
    }
    platform::SetOption(fd, SOL_SOCKET, SO_RCVBUF, 65536);
    // Set after the bind on purpose: a socket bound without it holds the port
    // alone, so a second multicast socket of this host cannot share it. Peers
    // and callers may rely on that (a modify sent while a search runs hears
    // no reply), so the order stays.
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
    if (platform::Bind(fd, local) != 0) {
        const int e = platform::LastSocketError();
        DebugOutput(
            "broadcast search: cannot bind UDP port 60011: " + ErrorText(e) +
            (e == EADDRINUSE ? " (another socket holds it: no reply reaches this one)" : "") +
            "\n");
        return -1;
    }
    return 0;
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
        DebugOutput("command socket: cannot bind UDP port 60022: " +
                    ErrorText(platform::LastSocketError()) +
                    " (replies to the command cannot reach it)\n");
        return -1;
    }
    return 0;
}

std::string ErrorText(int e) {
    char buffer[128] = {};
#ifdef _WIN32
    ::strerror_s(buffer, sizeof buffer, e);
    return buffer;
#else
    // The GNU strerror_r gives its text, not always in buffer.
    return ::strerror_r(e, buffer, sizeof buffer);
#endif
}

void SayFailedSend(const char* what, const char* card, int e) {
    DebugOutput(std::string(what) + ": sending " +
                (card != nullptr ? std::string("out of ") + card : std::string("by the route")) +
                " failed: " + ErrorText(e) + "\n");
}

base::CardChoice CardsFor(base::CardUse use, const char* what) {
    base::CardChoice cards = base::CurrentCards(use);
    std::string line = std::string(what) + ": ";
    if (cards.PerCard()) {
        line += "out of " + cards.Names();
    } else if (cards.cards.empty()) {
        line += "by the system's route (no card but loopback)";
    } else {
        line += "by the system's route (one card: " + cards.Names() + ")";
    }
    for (const std::string& name : cards.missing) {
        line += "; " + std::string(base::kCardLimitVariable) + " names " + name +
                ", no usable card here";
    }
    for (const auto& [name, why] : cards.skipped) {
        line += "; " + name + " passed over (" + why + ")";
    }
    DebugOutput(line + "\n");
    return cards;
}

std::span<const std::uint8_t> DatagramBatch::Slot(int i) const {
    return {data_.data() + static_cast<std::size_t>(i) * size_, size_};
}

std::int64_t DatagramBatch::Length(int i) const {
    return lengths_[static_cast<std::size_t>(i)];
}

}  // namespace qdx
