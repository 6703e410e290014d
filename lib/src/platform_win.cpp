// The platform layer on Windows: Windows Sockets 2.2 and Win32.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform.h"

// Turns off the report of an ICMP "port unreachable" as a failure of the next
// receive on a datagram socket: a camera that is gone must not end a search.
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace qdx::platform {
namespace {

SOCKET Handle(int fd) {
    return static_cast<SOCKET>(static_cast<std::intptr_t>(fd));
}

int FromHandle(SOCKET s) {
    return s == INVALID_SOCKET ? -1 : static_cast<int>(static_cast<std::intptr_t>(s));
}

int ErrnoOf(int wsa) {
    switch (wsa) {
        case 0:
            return 0;
        case WSAEWOULDBLOCK:
            return EWOULDBLOCK;
        case WSAEINPROGRESS:
            return EINPROGRESS;
        case WSAEINTR:
            return EINTR;
        case WSAECONNRESET:
        case WSAENETRESET:
            return ECONNRESET;
        case WSAECONNABORTED:
            return ECONNABORTED;
        case WSAESHUTDOWN:
            return EPIPE;
        case WSAETIMEDOUT:
            return ETIMEDOUT;
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAENOTCONN:
            return ENOTCONN;
        case WSAEMSGSIZE:
            return EMSGSIZE;
        case WSAEHOSTUNREACH:
            return EHOSTUNREACH;
        case WSAENETUNREACH:
            return ENETUNREACH;
        case WSAEADDRINUSE:
            return EADDRINUSE;
        case WSAEADDRNOTAVAIL:
            return EADDRNOTAVAIL;
        case WSAEINVAL:
            return EINVAL;
        default:
            return wsa;  // above 10000: never one of the names above
    }
}

}  // namespace

std::size_t SocketLimit() {
    // The local ports of the default dynamic range (49152 to 65535).
    return 16384;
}

bool OutOfSockets(int err) {
    return err == WSAEMFILE || err == WSAENOBUFS;
}

PollFd PollEntry(int fd, short events) {
    PollFd entry{};
    entry.fd = Handle(fd);
    entry.events = events;
    return entry;
}

NetworkUse::NetworkUse() {
    // Search and command workers outlive Cleanup by a few seconds: pinned,
    // the DLL is never unmapped under them by a FreeLibrary right after it.
    static const bool pinned = [] {
        HMODULE self = nullptr;
        return ::GetModuleHandleExW(
                   GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                   reinterpret_cast<LPCWSTR>(&PollEntry), &self) != 0;
    }();
    static_cast<void>(pinned);
    WSADATA data{};
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

NetworkUse::~NetworkUse() {
    if (started_) {
        ::WSACleanup();
    }
}

int OpenSocket(int type) {
    // Not inherited: a browser the program starts must not hold a socket on
    // one of our ports, where it would take replies meant for later requests.
    SOCKET s = ::WSASocketW(AF_INET, type, 0, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL) {
        // Systems older than Windows 7 SP1 do not know the flag.
        s = ::WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (s != INVALID_SOCKET) {
            ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        }
    }
    if (s != INVALID_SOCKET && type == SOCK_DGRAM) {
        BOOL report = FALSE;
        DWORD bytes = 0;
        ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr,
                   nullptr);
    }
    return FromHandle(s);
}

void SocketTraits::Close(int fd) noexcept {
    ::closesocket(Handle(fd));
}

void CloseSocket(int fd) {
    ::closesocket(Handle(fd));
}

bool SetNonBlocking(int fd) {
    u_long on = 1;
    return ::ioctlsocket(Handle(fd), FIONBIO, &on) == 0;
}

int SetOption(int fd, int level, int name, int value) {
    return SetOptionBytes(fd, level, name, &value, sizeof value);
}

int SetOptionBytes(int fd, int level, int name, const void* value, std::size_t size) {
    return ::setsockopt(Handle(fd), level, name, static_cast<const char*>(value),
                        static_cast<int>(size)) == 0
               ? 0
               : -1;
}

int Bind(int fd, const sockaddr_in& local) {
    return ::bind(Handle(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ? 0
                                                                                            : -1;
}

int Connect(int fd, const sockaddr_in& peer) {
    if (::connect(Handle(fd), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        return 0;
    }
    // A non-blocking connect under way reports WSAEWOULDBLOCK here.
    const int wsa = ::WSAGetLastError();
    return wsa == WSAEWOULDBLOCK ? EINPROGRESS : ErrnoOf(wsa);
}

int PendingError(int fd) {
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(Handle(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) {
        return ErrnoOf(::WSAGetLastError());
    }
    return ErrnoOf(err);
}

void ShutdownBoth(int fd) {
    ::shutdown(Handle(fd), SD_BOTH);
}

int LastSocketError() {
    return ErrnoOf(::WSAGetLastError());
}

int Poll(PollFd* fds, std::size_t count, int timeoutMillis) {
    const int r = ::WSAPoll(fds, static_cast<ULONG>(count), timeoutMillis);
    return r == SOCKET_ERROR ? -1 : r;
}

int WaitReadable(int fd, long micros) {
    // WSAPoll counts whole milliseconds: a shorter wait is not cut to none.
    PollFd pfd = PollEntry(fd, POLLIN);
    const int r = Poll(&pfd, 1, static_cast<int>((micros + 999) / 1000));
    if (r == 0) {
        return 0;
    }
    return (r > 0 && (pfd.revents & (POLLIN | POLLERR)) != 0) ? 1 : -1;
}

long ReceiveFrom(int fd, void* buffer, std::size_t size, bool dontWait, sockaddr_in* from) {
    // No MSG_DONTWAIT on Windows: what is not there (a datagram, also an
    // empty one, or an error) is not read.
    if (dontWait && WaitReadable(fd, 0) != 1) {
        return -1;
    }
    sockaddr_in ignored{};
    int fromLen = sizeof ignored;
    const int n = ::recvfrom(Handle(fd), static_cast<char*>(buffer), static_cast<int>(size), 0,
                             reinterpret_cast<sockaddr*>(from ? from : &ignored), &fromLen);
    if (n == SOCKET_ERROR) {
        // A longer datagram: the buffer holds its first size bytes, as the cut
        // read of Linux gives them, and the sender is filled in.
        return ::WSAGetLastError() == WSAEMSGSIZE ? static_cast<long>(size) : -1;
    }
    return n;
}

long ReceiveDatagram(int fd, void* buffer, std::size_t size) {
    // The broadcast search's socket is left blocking: without this the read
    // after the last pending datagram would wait for the next one.
    if (WaitReadable(fd, 0) != 1) {
        return -1;
    }
    const int n = ::recv(Handle(fd), static_cast<char*>(buffer), static_cast<int>(size), 0);
    if (n == SOCKET_ERROR) {
        // Windows tells a datagram longer than the buffer by this error only,
        // not by its length: it is longer, and is dropped as such.
        return ::WSAGetLastError() == WSAEMSGSIZE ? static_cast<long>(size) + 1 : -1;
    }
    return n;
}

long SendTo(int fd, const void* bytes, std::size_t count, const sockaddr_in& dest) {
    const int n = ::sendto(Handle(fd), static_cast<const char*>(bytes), static_cast<int>(count), 0,
                           reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
    return n == SOCKET_ERROR ? -1 : n;
}

long SendNoWait(int fd, const void* bytes, std::size_t count) {
    // The connection is non-blocking, and Windows raises no signal.
    const int n = ::send(Handle(fd), static_cast<const char*>(bytes), static_cast<int>(count), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long ReceiveNoWait(int fd, void* buffer, std::size_t size) {
    const int n = ::recv(Handle(fd), static_cast<char*>(buffer), static_cast<int>(size), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

WakeEvent::WakeEvent() : fd_(OpenSocket(SOCK_DGRAM)) {
    // A datagram socket on loopback, connected to itself: Signal sends it one
    // byte, which makes it readable for a WSAPoll.
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof self;
    if (fd_ < 0 || Bind(fd_, self) != 0 ||
        ::getsockname(Handle(fd_), reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
        Connect(fd_, self) != 0 || !SetNonBlocking(fd_)) {
        if (fd_ >= 0) {
            CloseSocket(fd_);
        }
        fd_ = -1;
    }
}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) {
        CloseSocket(fd_);
    }
}

void WakeEvent::Signal() const {
    const char one = 1;
    ::send(Handle(fd_), &one, 1, 0);
}

void WakeEvent::Drain() const {
    char bytes[64];
    while (::recv(Handle(fd_), bytes, sizeof bytes, 0) > 0) {
    }
}

int AwaitConnect(int fd, const WakeEvent& cancel, bool* cancelled) {
    *cancelled = false;
    for (;;) {
        PollFd fds[2] = {PollEntry(fd, POLLOUT), PollEntry(cancel.Fd(), POLLIN)};
        // Older WSAPoll never reports a refused connect: the socket's error is
        // looked at every quarter second as well.
        const int r = Poll(fds, 2, 250);
        if (r < 0) {
            return LastSocketError();
        }
        if (fds[1].revents != 0) {
            *cancelled = true;
            return 0;
        }
        const int err = PendingError(fd);
        if (err != 0 || fds[0].revents != 0) {
            return err;
        }
    }
}

}  // namespace qdx::platform
