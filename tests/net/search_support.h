// What the search tests share: bounded waits, the recorder of callback calls,
// reply datagrams of our own, and the sentinel reply that proves every
// datagram sent to the search socket before it has been read.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "event_recorder.h"
#include "net.h"
#include "qdxnet.h"
#include "wire/msg_header.h"

namespace qdx::test {

inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// True when no UDP socket of this namespace holds the port (a search's socket
// is closed). Read from the kernel's table rather than by binding the port: a
// probe that binds could take the port from a search that is just opening its
// socket (which binds without the reuse option) and so change what it tests.
inline bool PortFree(std::uint16_t port) {
    std::FILE* f = std::fopen("/proc/net/udp", "r");
    if (f == nullptr) {
        return false;
    }
    char line[512];
    bool held = false;
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    while (!held && std::fgets(line, sizeof line, f) != nullptr) {
        // "  sl  local_address rem_address ...": the local port ends the second field.
        char local[64] = {};
        if (std::sscanf(line, "%*s %63s", local) == 1) {
            const std::size_t n = std::strlen(local);
            held = n >= 5 && std::strcmp(local + n - 5, wanted) == 0;
        }
    }
    std::fclose(f);
    return !held;
}

// Every callback call with a copy of its record.
using Seen = RecordedEvent;
using Recorder = EventRecorder;

template <typename Record>
Bytes RecordBytes(const Record& r) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
}

// A reply datagram: the header with code, then the record, cut or padded
// with zeros to size bytes in all.
template <typename Record>
Bytes ReplyDatagram(std::uint32_t code, const Record& record, std::size_t size) {
    Bytes b(size, 0);
    const auto h = wire::EncodeHeader(code);
    std::memcpy(b.data(), h.data(), std::min(size, h.size()));
    if (size > h.size()) {
        std::memcpy(b.data() + h.size(), &record, std::min(size - h.size(), sizeof record));
    }
    return b;
}

inline void SendLoopback(int fd, std::uint16_t port, const Bytes& bytes) {
    sockaddr_in to{};
    MakeAddress("127.0.0.1", port, &to);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

inline constexpr char kSentinel[] = "SENTINEL";

inline DeviceInfo SentinelInfo() {
    return SampleRecord({.ip = "127.0.0.1", .serial = kSentinel});
}

inline bool IsSentinel(const Seen& s) {
    const std::size_t at = s.code == MSG_MC_SEARCH_REPLY ? offsetof(DeviceInfo, strSerialNo)
                                                         : offsetof(DeviceInfoBrief, strSerialNo);
    return s.data.size() >= at + sizeof kSentinel &&
           std::memcmp(s.data.data() + at, kSentinel, sizeof kSentinel) == 0;
}

// Sends a sentinel reply to the search socket on port (PORT_MC_LOCAL or
// PORT_BC) by loopback and waits for it to be reported: a search reads its
// socket in order, so everything sent there earlier has been read by then.
// Gives what was reported before it.
inline std::vector<Seen> Flush(Recorder& rec, std::uint16_t port) {
    Socket s(::socket(AF_INET, SOCK_DGRAM, 0));
    if (port == PORT_BC) {
        DeviceInfoBrief mark{};
        std::strcpy(mark.strSerialNo, kSentinel);
        SendLoopback(s.Get(), port, ReplyDatagram(MSG_BC_SEARCH_REPLY, mark, 144));
    } else {
        SendLoopback(s.Get(), port, ReplyDatagram(MSG_MC_SEARCH_REPLY, SentinelInfo(), 420));
    }
    std::vector<Seen> before;
    EXPECT_TRUE(WaitUntil([&] {
        for (Seen& e : rec.Take()) {
            if (IsSentinel(e)) {
                return true;
            }
            before.push_back(std::move(e));
        }
        return false;
    }));
    return before;
}

}  // namespace qdx::test
