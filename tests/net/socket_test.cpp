// The shared socket routines, on the loopback of a private namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "net.h"
#include "qdxnet.h"
#include "seams.h"
#include "wire/msg_header.h"

namespace {

std::uint16_t LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return 0;
    }
    return ntohs(a.sin_port);
}

TEST(OpenMulticastSocket, BindsTheLocalPortAndASecondOneCannot) {
    qdx::Socket first;
    qdx::OpenMulticastSocket(&first);
    ASSERT_TRUE(first.Valid());
    EXPECT_EQ(LocalPort(first.Get()), PORT_MC_LOCAL);
    int reuse = 0;
    socklen_t len = sizeof reuse;
    ::getsockopt(first.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, &len);
    EXPECT_EQ(reuse, 1);

    // The reuse option comes after the bind, so it does not let a second one in.
    qdx::Socket second;
    qdx::OpenMulticastSocket(&second);
    ASSERT_TRUE(second.Valid()) << "the socket is handed back even when its bind fails";
    EXPECT_EQ(LocalPort(second.Get()), 0);

    first.Close();
    qdx::Socket third;
    qdx::OpenMulticastSocket(&third);
    EXPECT_EQ(LocalPort(third.Get()), PORT_MC_LOCAL);
}

TEST(OpenMulticastSocket, HearsTheGroup) {
    qdx::Socket sock;
    qdx::OpenMulticastSocket(&sock);
    sockaddr_in group{};
    ASSERT_TRUE(qdx::MakeAddress(MC_GROUP, PORT_MC_LOCAL, &group));
    const auto h = qdx::wire::EncodeHeader(MSG_MC_SEARCH);
    EXPECT_EQ(qdx::SendAllTo(sock.Get(), h.data(), 16, group), 1);
    ASSERT_EQ(qdx::WaitSocketReady(sock.Get(), 2000), 1);
    std::uint8_t buf[32];
    EXPECT_EQ(::recv(sock.Get(), buf, sizeof buf, 0), 16);
    EXPECT_EQ(std::memcmp(buf, h.data(), 16), 0);
    EXPECT_EQ(qdx::WaitSocketReady(sock.Get(), 2000), 0) << "non-blocking, nothing more";
}

TEST(SendAllTo, NothingToSendIsSuccessAndErrorsAreFailure) {
    qdx::Socket sock(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in dest{};
    qdx::MakeAddress("127.0.0.1", 9, &dest);
    EXPECT_EQ(qdx::SendAllTo(sock.Get(), "x", 0, dest), 1);
    EXPECT_EQ(qdx::SendAllTo(sock.Get(), "x", -5, dest), 1);
    EXPECT_EQ(qdx::SendAllTo(sock.Get(), "x", 1, dest), 1);
    EXPECT_EQ(qdx::SendAllTo(-1, "x", 1, dest), 0);
    sockaddr_in nowhere{};
    qdx::MakeAddress("203.0.113.1", 9, &nowhere);  // no route in the namespace
    EXPECT_EQ(qdx::SendAllTo(sock.Get(), "x", 1, nowhere), 0);
}

TEST(WaitSocketReady, TimesOutOnAQuietSocketAndFailsOnABadOne) {
    qdx::Socket sock(::socket(AF_INET, SOCK_DGRAM, 0));
    EXPECT_EQ(qdx::WaitSocketReady(sock.Get(), 0), 0);  // raised to 1000 us
    EXPECT_EQ(qdx::WaitSocketReady(sock.Get(), 2000), 0);
    EXPECT_EQ(qdx::WaitSocketReady(-1, 2000), 0);
}

TEST(MakeAddress, ParsesOrRefuses) {
    sockaddr_in a{};
    EXPECT_TRUE(qdx::MakeAddress("198.18.0.7", 60008, &a));
    EXPECT_EQ(ntohs(a.sin_port), 60008);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), 0xC6120007u);
    EXPECT_FALSE(qdx::MakeAddress("not an ip", 1, &a));
    EXPECT_FALSE(qdx::MakeAddress(nullptr, 1, &a));
}

// ---- Every card, and a burst ------------------------------------------------------

// Collects the library's debug lines while alive.
struct DebugLines {
    std::vector<std::string> lines;
    std::mutex mutex;
    DebugLines() {
        qdx::seams::SetDebugSink([this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    ~DebugLines() { qdx::seams::SetDebugSink(nullptr); }
    bool Has(const std::string& piece) {
        std::lock_guard lock(mutex);
        for (const std::string& l : lines) {
            if (l.find(piece) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST(OpenMulticastSocket, SaysWhyItCouldNotBind) {
    DebugLines debug;
    qdx::Socket first;
    EXPECT_EQ(qdx::OpenMulticastSocket(&first, {}, "multicast search"), 0);
    qdx::Socket second;
    EXPECT_EQ(qdx::OpenMulticastSocket(&second, {}, "multicast search"), -1);
    EXPECT_TRUE(
        debug.Has("multicast search: cannot bind UDP port 60006: Address already in use "
                  "(another socket holds it"));
}

TEST(Cards, NamedLoopbackIsJoinedAndSentOutOfByName) {
    ::setenv("QDXNET_INTERFACES", "lo,nosuch0", 1);
    DebugLines debug;
    const qdx::base::CardChoice cards = qdx::CardsFor(qdx::base::CardUse::kMulticast, "test");
    ::unsetenv("QDXNET_INTERFACES");
    ASSERT_TRUE(cards.PerCard());
    ASSERT_EQ(cards.cards.size(), 1u);
    EXPECT_TRUE(
        debug.Has("test: out of lo (127.0.0.1); QDXNET_INTERFACES names nosuch0, no usable "
                  "card here"));
    qdx::Socket sock;
    ASSERT_EQ(qdx::OpenMulticastSocket(&sock, cards, "test"), 0);
    sockaddr_in group{};
    ASSERT_TRUE(qdx::MakeAddress(MC_GROUP, PORT_MC_LOCAL, &group));
    const auto h = qdx::wire::EncodeHeader(MSG_MC_SEARCH);
    const qdx::CardSends sends =
        qdx::SendOutOfCards(sock.Get(), cards, qdx::base::CardUse::kMulticast, "test",
                            [&](int fd) { return qdx::SendAllTo(fd, h.data(), 16, group); });
    EXPECT_EQ(sends.sent, 1);
    EXPECT_EQ(sends.tried, 1);
    ASSERT_EQ(qdx::WaitSocketReady(sock.Get(), 2000), 1) << "joined on lo, heard from lo";
    sockaddr_in from{};
    socklen_t len = sizeof from;
    std::uint8_t buf[32];
    EXPECT_EQ(::recvfrom(sock.Get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len),
              16);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    EXPECT_STREQ(text, "127.0.0.1") << "from the card's own address";
}

TEST(DatagramBatch, ReadsEverythingPendingClearsShortOnesAndMarksLongOnes) {
    qdx::Socket rx(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(rx.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t len = sizeof local;
    ::getsockname(rx.Get(), reinterpret_cast<sockaddr*>(&local), &len);
    qdx::Socket tx(::socket(AF_INET, SOCK_DGRAM, 0));
    // 150 datagrams: full ones of 0xAB, every third one short, every tenth too long.
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 150; ++i) {
        sizes.push_back(i % 10 == 9 ? 421 : i % 3 == 2 ? 300 : 420);
        const std::vector<std::uint8_t> bytes(sizes.back(), 0xAB);
        ASSERT_EQ(::sendto(tx.Get(), bytes.data(), bytes.size(), 0,
                           reinterpret_cast<sockaddr*>(&local), sizeof local),
                  static_cast<ssize_t>(bytes.size()));
    }
    qdx::DatagramBatch batch(rx.Get(), 64, 420);
    std::size_t k = 0;
    int got = 0;
    std::vector<int> batches;
    while ((got = batch.Receive()) > 0) {
        batches.push_back(got);
        for (int i = 0; i < got; ++i, ++k) {
            ASSERT_LT(k, sizes.size());
            const auto slot = batch.Slot(i);
            ASSERT_EQ(slot.size(), 420u);
            if (sizes[k] == 421) {
                EXPECT_GT(batch.Length(i), 420) << "cut: to be dropped whole";
            } else {
                EXPECT_EQ(batch.Length(i), static_cast<std::int64_t>(sizes[k]));
                for (std::size_t b = 0; b < 420; ++b) {
                    ASSERT_EQ(slot[b], b < sizes[k] ? 0xAB : 0x00) << "datagram " << k;
                }
            }
        }
    }
    EXPECT_EQ(k, 150u);
    EXPECT_EQ(batches, (std::vector<int>{64, 64, 22}));
    EXPECT_EQ(batch.Dropped(), 0u);
}

TEST(DatagramBatch, CountsWhatTheKernelDropped) {
    qdx::Socket rx(::socket(AF_INET, SOCK_DGRAM, 0));
    int small = 4096;  // the kernel doubles it: a few datagrams only
    ::setsockopt(rx.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(rx.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t len = sizeof local;
    ::getsockname(rx.Get(), reinterpret_cast<sockaddr*>(&local), &len);
    qdx::DatagramBatch batch(rx.Get(), 64, 420);
    qdx::Socket tx(::socket(AF_INET, SOCK_DGRAM, 0));
    const std::vector<std::uint8_t> bytes(420, 1);
    for (int i = 0; i < 200; ++i) {
        ::sendto(tx.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&local),
                 sizeof local);
    }
    std::uint64_t read = 0;
    for (int got = 0; (got = batch.Receive()) > 0;) {
        read += static_cast<std::uint64_t>(got);
    }
    EXPECT_LT(read, 200u);
    EXPECT_EQ(read + batch.Dropped(), 200u) << "every datagram read or counted as dropped";
}

TEST(ReserveReceiveBuffer, AsksForRoomForABurst) {
    DebugLines debug;
    qdx::Socket sock(::socket(AF_INET, SOCK_DGRAM, 0));
    const int granted = qdx::ReserveReceiveBuffer(sock.Get(), "test");
    // Root in its namespace may force it; anyone else gets what rmem_max allows.
    EXPECT_GE(granted, 2 * 65536);
    EXPECT_TRUE(debug.Has("test: receive buffer " + std::to_string(granted) + " bytes"));
}

}  // namespace
