// The small socket and clock routines every worker shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "base/unique_fd.h"
#include "platform.h"

namespace qdx {

// The owner of every socket of the library: closed by the platform layer
// (closesocket on Windows).
using Socket = base::UniqueHandle<platform::SocketTraits>;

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

// The three sockets of the UDP exchanges. Each stores the new socket through
// out at once and returns 0, or -1 when the socket could not be made or bound
// (the unicast one also when it cannot be made non-blocking); the socket then
// stays stored as far as it got, and a request is still sent through it.

// Every multicast exchange: bound to PORT_MC_LOCAL and joined to MC_GROUP,
// non-blocking; a failed bind stops there.
int OpenMulticastSocket(Socket* out);

// The broadcast search: broadcast allowed, bound to PORT_BC on any local
// address, blocking, default receive buffer.
int OpenBroadcastSocket(Socket* out);

// The unicast commands: reuse on, non-blocking, close-on-exec, bound to
// PORT_UC_MODIFY on every local address.
int OpenUnicastSocket(Socket* out);

}  // namespace qdx
