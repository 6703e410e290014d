// The platform layer on Linux (and other POSIX systems).
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform.h"

namespace qdx::platform {

PollFd PollEntry(int fd, short events) {
    return pollfd{fd, events, 0};
}

NetworkUse::NetworkUse() = default;
NetworkUse::~NetworkUse() = default;

int OpenSocket(int type) {
    // Close-on-exec: a browser the program starts must not inherit a socket on
    // one of our ports, where it would take replies meant for later requests.
    return ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
}

std::size_t SocketLimit() {
    // No limit, or one past any use: a bound all the same.
    constexpr std::size_t kNoLimit = std::size_t{1} << 20;
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY ||
        lim.rlim_cur > kNoLimit) {
        return kNoLimit;
    }
    return static_cast<std::size_t>(lim.rlim_cur);
}

bool OutOfSockets(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

void SocketTraits::Close(int fd) noexcept {
    ::close(fd);
}

void CloseSocket(int fd) {
    ::close(fd);
}

bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int SetOption(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value);
}

int SetOptionBytes(int fd, int level, int name, const void* value, std::size_t size) {
    return ::setsockopt(fd, level, name, value, static_cast<socklen_t>(size));
}

int Bind(int fd, const sockaddr_in& local) {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

int Connect(int fd, const sockaddr_in& peer) {
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 ? 0 : errno;
}

int PendingError(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        return errno;
    }
    return err;
}

void ShutdownBoth(int fd) {
    ::shutdown(fd, SHUT_RDWR);
}

int LastSocketError() {
    return errno;
}

int Poll(PollFd* fds, std::size_t count, int timeoutMillis) {
    for (;;) {
        const int r = ::poll(fds, static_cast<nfds_t>(count), timeoutMillis);
        if (r >= 0 || errno != EINTR) {
            return r;
        }
    }
}

int WaitReadable(int fd, long micros) {
    timespec ts{micros / 1000000, (micros % 1000000) * 1000};
    pollfd pfd{fd, POLLIN, 0};
    const int r = ::ppoll(&pfd, 1, &ts, nullptr);
    if (r == 0) {
        return 0;
    }
    return (r > 0 && (pfd.revents & (POLLIN | POLLERR)) != 0) ? 1 : -1;
}

long ReceiveFrom(int fd, void* buffer, std::size_t size, bool dontWait, sockaddr_in* from) {
    sockaddr_in ignored{};
    socklen_t fromLen = sizeof ignored;
    return static_cast<long>(::recvfrom(fd, buffer, size, dontWait ? MSG_DONTWAIT : 0,
                                        reinterpret_cast<sockaddr*>(from ? from : &ignored),
                                        &fromLen));
}

long ReceiveDatagram(int fd, void* buffer, std::size_t size) {
    // MSG_TRUNC gives the datagram's real length. MSG_DONTWAIT keeps a
    // blocking socket from blocking when the ready state was only a pending
    // error.
    return static_cast<long>(::recv(fd, buffer, size, MSG_TRUNC | MSG_DONTWAIT));
}

long SendTo(int fd, const void* bytes, std::size_t count, const sockaddr_in& dest) {
    return static_cast<long>(::sendto(fd, bytes, count, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&dest), sizeof dest));
}

long SendNoWait(int fd, const void* bytes, std::size_t count) {
    return static_cast<long>(::send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT));
}

long ReceiveNoWait(int fd, void* buffer, std::size_t size) {
    return static_cast<long>(::recv(fd, buffer, size, MSG_DONTWAIT));
}

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void WakeEvent::Signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeEvent::Drain() const {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

int AwaitConnect(int fd, const WakeEvent& cancel, bool* cancelled) {
    *cancelled = false;
    PollFd fds[2] = {PollEntry(fd, POLLOUT), PollEntry(cancel.Fd(), POLLIN)};
    if (Poll(fds, 2, -1) < 0) {
        return errno;
    }
    if (fds[1].revents != 0) {
        *cancelled = true;
        return 0;
    }
    return PendingError(fd);
}

}  // namespace qdx::platform
