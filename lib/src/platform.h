// The operating system under the library: sockets and their waits and the
// wake event. POSIX in platform_posix.cpp, Windows Sockets 2 and Win32 in
// platform_win.cpp; the rest of the library calls these (and the system layer
// below, for files, time and threads) and never the system itself.
//
// Sockets are ints everywhere. A Windows SOCKET is a kernel handle, and
// handles have 32 significant bits (so 32-bit and 64-bit processes can share
// them); INVALID_SOCKET becomes -1. Errors come back as the errno names
// (EWOULDBLOCK, EINPROGRESS, ECONNRESET, ...), translated on Windows from the
// WSA codes, so the callers have one set of rules.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "base/files.h"
#include "base/system.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// An IPv4 address in network order, as POSIX names it.
using in_addr_t = std::uint32_t;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace qdx::platform {

#ifdef _WIN32
using PollFd = WSAPOLLFD;
#else
using PollFd = pollfd;
#endif

// One entry of a Poll set.
PollFd PollEntry(int fd, short events);

// Holds the system's socket library for as long as it lives (Windows Sockets
// 2.2 is started with the first holder and stopped with the last; nothing to do
// on POSIX). Every context holds one, so that its workers may outlive Cleanup.
class NetworkUse {
  public:
    NetworkUse();
    ~NetworkUse();
    NetworkUse(const NetworkUse&) = delete;
    NetworkUse& operator=(const NetworkUse&) = delete;

#ifdef _WIN32
  private:
    bool started_ = false;
#endif
};

// How base::UniqueHandle closes a socket (net.h's Socket).
struct SocketTraits {
    using Native = int;
    static constexpr int kEmpty = -1;
    static void Close(int fd) noexcept;
};

// A new IPv4 socket of the given type (SOCK_DGRAM, SOCK_STREAM) that no
// program started later inherits; -1 on failure.
int OpenSocket(int type);
void CloseSocket(int fd);
bool SetNonBlocking(int fd);
// setsockopt with an int value, or with bytes; 0 or -1.
int SetOption(int fd, int level, int name, int value);
int SetOptionBytes(int fd, int level, int name, const void* value, std::size_t size);
int Bind(int fd, const sockaddr_in& local);
// 0 when connected, else the error: EINPROGRESS for a non-blocking connect
// under way.
int Connect(int fd, const sockaddr_in& peer);
// The error a connect under way ended with (SO_ERROR), 0 when none.
int PendingError(int fd);
void ShutdownBoth(int fd);
// The errno name of the last failed socket call of this thread.
int LastSocketError();

// How many descriptors this process may hold open at once, as the system sets
// it now (the soft descriptor limit; Windows sets none, and the number of
// local ports a host has for its own connects is the bound there).
std::size_t SocketLimit();
// Whether err (a LastSocketError) says that the process or the system has no
// room for another socket just now, rather than that this one failed.
bool OutOfSockets(int err);

// 1 when fd has data to read (or a pending error) within micros, 0 when the
// time ran out, -1 when the wait failed or ended otherwise.
int WaitReadable(int fd, long micros);

// Waits for the entries, going on after a signal; the count of ready entries,
// 0 when the time ran out, -1 for a failure. timeoutMillis -1: no limit.
int Poll(PollFd* fds, std::size_t count, int timeoutMillis);

// Reads one datagram into size bytes, as a command reply wait reads it: a
// longer one is cut to size (and counts size), -1 for an error or nothing
// there (with dontWait). from may be null.
long ReceiveFrom(int fd, void* buffer, std::size_t size, bool dontWait, sockaddr_in* from);
// Reads one datagram as a search reads it, without blocking: the datagram's own
// length, which is more than size for one that did not fit (which is then cut;
// Windows tells only that it was longer: size + 1); -1 for an error.
long ReceiveDatagram(int fd, void* buffer, std::size_t size);
// sendto without SIGPIPE; what was sent, or -1.
long SendTo(int fd, const void* bytes, std::size_t count, const sockaddr_in& dest);
// send on a connected non-blocking socket without SIGPIPE; what was sent, or
// -1 (LastSocketError: EWOULDBLOCK when the buffer is full).
long SendNoWait(int fd, const void* bytes, std::size_t count);
// recv on a connected socket without blocking; as recv.
long ReceiveNoWait(int fd, void* buffer, std::size_t size);

// An auto-reset event that a Poll can wait on beside sockets: Signal wakes one
// wait on Fd(), Drain resets it. An eventfd on Linux; on Windows, where WSAPoll
// waits on sockets only, a loopback datagram socket connected to itself.
class WakeEvent {
  public:
    WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;
    ~WakeEvent();
    int Fd() const { return fd_; }
    void Signal() const;
    void Drain() const;

  private:
    int fd_;
};

// Waits for a non-blocking connect under way (Connect gave EINPROGRESS) to end,
// or for cancel to be signalled (*cancelled then true). The connect's error,
// 0 when connected.
int AwaitConnect(int fd, const WakeEvent& cancel, bool* cancelled);

// The thread id, local time and file reads are the system layer's own
// (base/system.h, base/files.h), named here beside the sockets so the
// library's code keeps one vocabulary for its platform.
using base::CloseFile;
using base::CurrentThreadId;
using base::LocalTime;
using base::OpenRegularFile;
using base::ReadFileAt;
using base::ReadFileBytes;

}  // namespace qdx::platform
