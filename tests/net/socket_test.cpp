// The shared socket routines, on the loopback of a private namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

#include "net.h"
#include "qdxnet.h"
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

}  // namespace
