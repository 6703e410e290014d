// The simulated cameras against the wire formats themselves: what a camera
// answers, byte for byte, and what its faults do to the answer. Talks to the
// fleet with plain sockets, not through the library, so that library tests can
// trust the fleet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "qdxnet.h"
#include "sim/fleet.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

using qdx::sim::Faults;
using qdx::sim::Fleet;
using Bytes = std::vector<std::uint8_t>;

class Udp {
  public:
    // Bound to port on any address, optionally member of the group.
    explicit Udp(std::uint16_t port, bool join = false) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ADD_FAILURE() << "bind " << port << ": " << std::strerror(errno);
        }
        if (join) {
            ip_mreq m{};
            ::inet_pton(AF_INET, MC_GROUP, &m.imr_multiaddr);
            ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
        }
    }
    ~Udp() { ::close(fd_); }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    void SendTo(const std::string& ip, std::uint16_t port, const Bytes& bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        ASSERT_EQ(
            ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
            static_cast<ssize_t>(bytes.size()));
    }

    struct Got {
        Bytes bytes;
        std::string fromIp;
        std::uint16_t fromPort = 0;
    };
    // Every datagram until the socket has been quiet for quietMs.
    std::vector<Got> Drain(int quietMs = 150) const {
        std::vector<Got> out;
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, quietMs) == 1) {
            Got g;
            g.bytes.resize(70000);
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd_, g.bytes.data(), g.bytes.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) {
                break;
            }
            g.bytes.resize(static_cast<std::size_t>(n));
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            g.fromIp = text;
            g.fromPort = ntohs(from.sin_port);
            out.push_back(std::move(g));
        }
        return out;
    }

  private:
    int fd_ = -1;
};

Bytes Header(std::uint32_t code, std::int32_t param = 0, std::uint32_t length = 0) {
    const auto h = qdx::wire::EncodeHeader(code, param, length);
    return {h.begin(), h.end()};
}

std::uint32_t CodeOf(const Bytes& b) {
    return qdx::wire::ReadCode(b.data());
}

TEST(McSearch, EveryRequestGetsA420ByteReplyFromEachCamera) {
    Fleet fleet(qdx::sim::MakeCameraSpecs(3));
    Udp lib(PORT_MC_LOCAL, true);
    for (int k = 0; k < 10; ++k) {
        lib.SendTo(MC_GROUP, PORT_MC_DEVICE, Header(MSG_MC_SEARCH));
    }
    const auto got = lib.Drain();
    ASSERT_EQ(got.size(), 30u);
    for (const auto& g : got) {
        ASSERT_EQ(g.bytes.size(), 420u);
        EXPECT_TRUE(qdx::wire::HasMagic(g.bytes));
        EXPECT_EQ(CodeOf(g.bytes), static_cast<std::uint32_t>(MSG_MC_SEARCH_REPLY));
        DeviceInfo info;
        std::memcpy(&info, g.bytes.data() + 16, sizeof info);
        EXPECT_EQ(qdx::wire::SlotText(info.NetIpAddr), g.fromIp) << "answers from its own address";
        EXPECT_EQ(g.fromPort, PORT_MC_DEVICE);
    }
    EXPECT_EQ(fleet.TotalRepliesSent(), 30u);
    ASSERT_EQ(fleet.Received(0).size(), 10u);
    EXPECT_EQ(fleet.Received(0)[0].toIp, MC_GROUP);
    EXPECT_EQ(fleet.Received(0)[0].localPort, PORT_MC_DEVICE);
    EXPECT_EQ(fleet.Received(0)[0].bytes, Header(MSG_MC_SEARCH));
}

}  // namespace
