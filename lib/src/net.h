// The small socket and clock routines every worker shares.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "base/net_cards.h"

#include "base/unique_fd.h"
#include "platform.h"
#include "wire/search_burst.h"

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

// Every multicast exchange: bound to PORT_MC_LOCAL and joined to MC_GROUP, on
// each of the cards when they are used one by one, else on the system's choice
// of card; non-blocking; a failed bind stops there (said in a debug line, with
// why). what names the exchange in the debug lines ("multicast search").
int OpenMulticastSocket(Socket* out, const base::CardChoice& cards = {},
                        const char* what = "multicast socket");

// The broadcast search: broadcast allowed, bound to PORT_BC on any local
// address, blocking, default receive buffer (a search then asks for its own).
int OpenBroadcastSocket(Socket* out);

// The unicast commands: reuse on, non-blocking, close-on-exec, bound to
// PORT_UC_MODIFY on every local address.
int OpenUnicastSocket(Socket* out);

// ---- Every card ----------------------------------------------------------------

// The cards an exchange goes out of now (listed afresh, under QDXNET_INTERFACES),
// said in a debug line: "multicast search: out of br0 (198.18.0.1), br1 ...".
base::CardChoice CardsFor(base::CardUse use, const char* what);

// Sends the datagrams of one exchange out of every card of the choice, each
// from the card's own address (IP_MULTICAST_IF for the group, the card's
// index for a broadcast), or once by the system's route when the cards are
// not used one by one. send(fd) sends the datagrams and gives 1 when all went
// out. Gives the number of cards (1 for the route) whose datagrams all went
// out and the number tried; a card that failed is said in a debug line.
struct CardSends {
    int sent = 0;
    int tried = 0;
};
template <typename SendFn>
CardSends SendOutOfCards(int fd, const base::CardChoice& cards, base::CardUse use, const char* what,
                         SendFn send);

// Makes the next sends of fd leave by the card (index and address in network
// order); index 0 gives the choice back to the system. False when refused.
bool LeaveByCard(int fd, base::CardUse use, unsigned index, std::uint32_t address);

// ---- A burst of replies ----------------------------------------------------------

// The receive buffer a search asks for before its first request
// (wire/search_burst.h). SO_RCVBUFFORCE where the process may, else SO_RCVBUF
// (the system caps it at net.core.rmem_max). Gives the size granted, 0 when
// unknown.
inline constexpr int kSearchReceiveBuffer = static_cast<int>(wire::kSearchReceiveBufferBytes);
int ReserveReceiveBuffer(int fd, const char* what);

// Every datagram pending on a socket, read a batch at a time (recvmmsg), each
// into a slot of its own; the kernel's count of datagrams it dropped for the
// socket (SO_RXQ_OVFL, switched on by the constructor) comes with them.
// Windows: one recvfrom per slot until none is pending; drops are not counted
// there (the system does not tell them per socket).
class DatagramBatch {
  public:
    // slots datagrams per read, each of at most size bytes.
    DatagramBatch(int fd, std::size_t slots, std::size_t size);
    // Reads what is pending, without waiting: the number of datagrams, 0 when
    // none (or on an error). Each slot reads as zero past what arrived.
    int Receive();
    // The datagram's bytes, and its real length (longer than the slot when it
    // was cut: such a datagram is to be dropped whole).
    std::span<const std::uint8_t> Slot(int i) const;
    std::int64_t Length(int i) const;
    std::size_t Slots() const { return lengths_.size(); }
    // Datagrams the kernel dropped for this socket so far (its receive buffer
    // was full), as last seen.
    std::uint64_t Dropped() const;

  private:
    int fd_;
    std::size_t size_;
    std::vector<std::uint8_t> data_;
#ifndef _WIN32
    std::vector<std::uint8_t> control_;
#endif
    std::vector<std::int64_t> lengths_;
#ifndef _WIN32
    std::vector<iovec> iov_;
    std::vector<mmsghdr> msgs_;
#endif
    std::uint32_t overflow_ = 0;
};

// The system's error text for errno value e.
std::string ErrorText(int e);
// The debug line of a send that failed, out of the named card (null: by the
// system's route).
void SayFailedSend(const char* what, const char* card, int e);

template <typename SendFn>
CardSends SendOutOfCards(int fd, const base::CardChoice& cards, base::CardUse use, const char* what,
                         SendFn send) {
    CardSends result;
    if (!cards.PerCard()) {
        result.tried = 1;
        result.sent = send(fd) == 1 ? 1 : 0;
        if (result.sent == 0) {
            SayFailedSend(what, nullptr, platform::LastSocketError());
        }
        return result;
    }
    for (const base::NetCard& card : cards.cards) {
        ++result.tried;
        if (!LeaveByCard(fd, use, card.index, card.address)) {
            SayFailedSend(what, card.name.c_str(), platform::LastSocketError());
            continue;
        }
        if (send(fd) == 1) {
            ++result.sent;
        } else {
            SayFailedSend(what, card.name.c_str(), platform::LastSocketError());
        }
    }
    LeaveByCard(fd, use, 0, 0);
    return result;
}

}  // namespace qdx
