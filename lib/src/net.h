// The small socket and clock routines every worker shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform.h"

namespace qdx {

// Owns one socket descriptor; closes it once.
class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : fd_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;
    ~Socket() { Close(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    void Close();

  private:
    int fd_ = -1;
};

// An IPv4 destination from a dotted text and a port in host order. An address
// text that does not parse gives sin_addr 0.0.0.0 and false.
bool MakeAddress(const char* dottedIp, std::uint16_t port, sockaddr_in* out);

// Sends count bytes to dest, adding what each send reports until all are out.
// 1 when all went out (or count <= 0), 0 at the first send error.
int SendAllTo(int fd, const void* bytes, int count, const sockaddr_in& dest);

// 1 when fd has data to read within the timeout (raised to at least 1000 us),
// 0 when the time ran out or the wait failed.
int WaitSocketReady(int fd, long timeoutMicros);

// Whole seconds since 1970-01-01 00:00:00 UTC: the clock broken down into local
// calendar time and converted back, so the time zone cancels out.
std::int32_t CurrentTimeSeconds();
// The conversion behind it, for a given clock value.
std::int32_t SecondsFromClock(std::time_t now);

// Sleeps for the given time, divided by the test time divisor.
void SleepMicros(long micros);

// The socket of every multicast exchange, bound to PORT_MC_LOCAL and joined to
// MC_GROUP. Stores the socket through out at once; a failed bind stops there.
void OpenMulticastSocket(Socket* out);

}  // namespace qdx
