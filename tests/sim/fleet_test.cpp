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

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "package/package.h"
#include "qdxnet_wire.h"
#include "sim/fleet.h"
#include "sim/package_check.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

using qdx::sim::Faults;
using qdx::sim::Fleet;
using Bytes = std::vector<std::uint8_t>;

class Udp {
  public:
    // Bound to port on any address, optionally member of the group.
    explicit Udp(std::uint16_t port, bool join = false, bool broadcast = false) {
        fd_.Reset(::socket(AF_INET, SOCK_DGRAM, 0));
        int one = 1;
        ::setsockopt(fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (broadcast) {
            ::setsockopt(fd_.Get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        }
        // Room for a burst of replies from hundreds of cameras.
        int room = 8 << 20;
        ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ADD_FAILURE() << "bind " << port << ": " << std::strerror(errno);
        }
        if (join) {
            ip_mreq m{};
            ::inet_pton(AF_INET, MC_GROUP, &m.imr_multiaddr);
            ::setsockopt(fd_.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
        }
    }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    void SendTo(const std::string& ip, std::uint16_t port, const Bytes& bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        ASSERT_EQ(::sendto(fd_.Get(), bytes.data(), bytes.size(), 0,
                           reinterpret_cast<sockaddr*>(&a), sizeof a),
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
        pollfd p{fd_.Get(), POLLIN, 0};
        while (::poll(&p, 1, quietMs) == 1) {
            Got g;
            g.bytes.resize(70000);
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd_.Get(), g.bytes.data(), g.bytes.size(), 0,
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
    qdx::base::UniqueFd fd_;
};

Bytes Header(std::uint32_t code, std::int32_t param = 0, std::uint32_t length = 0) {
    const auto h = qdx::wire::EncodeHeader(code, param, length);
    return {h.begin(), h.end()};
}

std::uint32_t CodeOf(const Bytes& b) {
    return qdx::wire::ReadCode(b.data());
}

qdx::sim::CameraSetupOptions Pairs() {
    qdx::sim::CameraSetupOptions o;
    o.sameSerialGroup = 2;
    return o;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

template <typename T>
Bytes ImageOf(const T& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return {p, p + sizeof record};
}

DeviceInfo RecordIn(const Bytes& reply) {
    DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(&info, reply.data() + 16, std::min(sizeof info, reply.size() - 16));
    return info;
}

std::string Text(const char* slot, std::size_t n) {
    return std::string(qdx::wire::SlotText(slot, n));
}
#define SLOT(field) Text(field, sizeof field)

// A package of the package format: its header for the data, with our cameras'
// version text, then the data.
Bytes MakePackage(std::size_t dataLength, const std::string& version = "V9.9.9") {
    Bytes data(dataLength);
    for (std::size_t i = 0; i < dataLength; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    qdx::package::PackageHeader header = qdx::package::MakePackageHeader(data);
    EXPECT_TRUE(qdx::sim::PutPackageVersion(header, version));
    const qdx::package::HeaderBytes head = qdx::package::EncodePackageHeader(header);
    Bytes p(head.size() + data.size());
    std::memcpy(p.data(), head.data(), head.size());
    if (!data.empty()) {
        std::memcpy(p.data() + head.size(), data.data(), data.size());
    }
    return p;
}

// The same package with another data length in its header.
Bytes WithDataLength(Bytes package, std::uint32_t dataLength) {
    auto header =
        qdx::package::DecodePackageHeader(std::span<const std::uint8_t, qdx::package::kHeaderSize>(
            package.data(), qdx::package::kHeaderSize));
    header.dataLength = dataLength;
    const qdx::package::HeaderBytes head = qdx::package::EncodePackageHeader(header);
    std::memcpy(package.data(), head.data(), head.size());
    return package;
}

class Tcp {
  public:
    // Connects to ip:60001; ok() false when refused.
    explicit Tcp(const std::string& ip) {
        fd_.Reset(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(PORT_UPGRADE);
        ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        ok_ = ::connect(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        error_ = ok_ ? 0 : errno;
    }
    Tcp(const Tcp&) = delete;
    Tcp& operator=(const Tcp&) = delete;

    bool ok() const { return ok_; }
    int error() const { return error_; }
    int fd() const { return fd_.Get(); }

    // The upgrade: header, then the package, all of it.
    void Upgrade(const Bytes& package) const {
        const Bytes h = Header(MSG_UPGRADE_START,
                               static_cast<std::int32_t>(qdx::wire::BlockCount(
                                   static_cast<std::uint32_t>(package.size()))),
                               static_cast<std::uint32_t>(package.size()));
        SendAll(h);
        SendAll(package);
    }
    void SendAll(const Bytes& b) const {
        std::size_t off = 0;
        while (off < b.size()) {
            const ssize_t n = ::send(fd_.Get(), b.data() + off, b.size() - off, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            off += static_cast<std::size_t>(n);
        }
    }

    struct Read {
        Bytes bytes;                      // everything, in order
        std::vector<std::size_t> pieces;  // size of each recv
        bool closed = false;              // the camera closed the connection
    };
    // Reads until the camera closes or is quiet for quietMs.
    Read ReadAll(int quietMs = 200) const {
        Read r;
        pollfd p{fd_.Get(), POLLIN, 0};
        std::uint8_t buf[4096];
        while (::poll(&p, 1, quietMs) == 1) {
            const ssize_t n = ::recv(fd_.Get(), buf, sizeof buf, 0);
            if (n <= 0) {
                r.closed = true;
                break;
            }
            r.bytes.insert(r.bytes.end(), buf, buf + n);
            r.pieces.push_back(static_cast<std::size_t>(n));
        }
        return r;
    }

  private:
    qdx::base::UniqueFd fd_;
    bool ok_ = false;
    int error_ = 0;
};

// The 16-byte headers of a reply stream.
std::vector<std::pair<std::uint32_t, std::int32_t>> Headers(const Bytes& stream) {
    std::vector<std::pair<std::uint32_t, std::int32_t>> out;
    for (std::size_t off = 0; off + 16 <= stream.size(); off += 16) {
        const auto h = qdx::wire::DecodeHeader(stream.data() + off);
        out.emplace_back(h.code, h.param);
    }
    return out;
}

using Steps = std::vector<std::pair<std::uint32_t, std::int32_t>>;

std::vector<Udp::Got> Search(const Udp& lib, int times = 1) {
    for (int k = 0; k < times; ++k) {
        lib.SendTo(MC_GROUP, PORT_MC_DEVICE, Header(MSG_MC_SEARCH));
    }
    return lib.Drain();
}

// ---- Discovery ----

TEST(McSearch, EveryRequestGetsA420ByteReplyFromEachCamera) {
    Fleet fleet(qdx::sim::MakeCameraSetups(3));
    Udp lib(PORT_MC_LOCAL, true);
    const auto got = Search(lib, 10);
    ASSERT_EQ(got.size(), 30u);
    for (const auto& g : got) {
        ASSERT_EQ(g.bytes.size(), 420u);
        EXPECT_TRUE(qdx::wire::HasMagic(g.bytes));
        EXPECT_EQ(CodeOf(g.bytes), static_cast<std::uint32_t>(MSG_MC_SEARCH_REPLY));
        const DeviceInfo info = RecordIn(g.bytes);
        EXPECT_EQ(SLOT(info.NetIpAddr), g.fromIp) << "answers from its own address";
        EXPECT_EQ(g.fromPort, PORT_MC_DEVICE);
    }
    for (const auto& g : got) {
        const std::size_t i = g.fromIp == "127.0.1.1" ? 0 : g.fromIp == "127.0.1.2" ? 1 : 2;
        EXPECT_EQ(Bytes(g.bytes.begin() + 16, g.bytes.end()), ImageOf(fleet.Record(i)))
            << "the record behind the header is the camera's, all 404 bytes";
    }
    EXPECT_EQ(fleet.TotalRepliesSent(), 30u);
    const auto received = fleet.Received(0);
    ASSERT_EQ(received.size(), 10u);
    EXPECT_EQ(received[0].via, qdx::sim::Via::kUdp);
    EXPECT_EQ(received[0].toIp, MC_GROUP);
    EXPECT_EQ(received[0].fromPort, PORT_MC_LOCAL);
    EXPECT_EQ(received[0].localPort, PORT_MC_DEVICE);
    EXPECT_EQ(received[0].bytes, Header(MSG_MC_SEARCH));
}

TEST(McSearch, FaultsShapeTheReply) {
    const Bytes proper = [] {
        Fleet fleet(qdx::sim::MakeCameraSetups(1));
        return Concat(Header(MSG_MC_SEARCH_REPLY), ImageOf(fleet.Record(0)));
    }();
    using Check = std::function<void(const std::vector<Udp::Got>&)>;
    struct Case {
        const char* name;
        std::function<void(Faults&)> set;
        Check check;
    } cases[] = {
        {"none", [](Faults&) {},
         [&](const auto& got) {
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(got[0].bytes, proper);
         }},
        {"undersize 300", [](Faults& f) { f.searchReplySize = 300; },
         [&](const auto& got) {
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(got[0].bytes, Bytes(proper.begin(), proper.begin() + 300));
         }},
        {"oversize 421", [](Faults& f) { f.searchReplySize = 421; },
         [&](const auto& got) {
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(got[0].bytes, Concat(proper, {0xA5}));
         }},
        {"wrong magic", [](Faults& f) { f.wrongMagic = true; },
         [&](const auto& got) {
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(Bytes(got[0].bytes.begin(), got[0].bytes.begin() + 4),
                       (Bytes{'d', 'v', 'm', 't'}));
             EXPECT_EQ(Bytes(got[0].bytes.begin() + 4, got[0].bytes.end()),
                       Bytes(proper.begin() + 4, proper.end()));
         }},
        {"wrong code", [](Faults& f) { f.replyCode = MSG_MC_SEARCH; },
         [&](const auto& got) {
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(CodeOf(got[0].bytes), static_cast<std::uint32_t>(MSG_MC_SEARCH));
         }},
        {"two duplicates", [](Faults& f) { f.duplicates = 2; },
         [&](const auto& got) {
             ASSERT_EQ(got.size(), 3u);
             for (const auto& g : got) {
                 EXPECT_EQ(g.bytes, proper);
             }
         }},
        {"garbage first", [](Faults& f) { f.garbage = 2; },
         [&](const auto& got) {
             ASSERT_EQ(got.size(), 3u);
             EXPECT_NE(got[0].bytes, proper);
             EXPECT_EQ(got[2].bytes, proper);
         }},
        {"silent", [](Faults& f) { f.silent = true; },
         [](const auto& got) { EXPECT_TRUE(got.empty()); }},
        {"silent to 449", [](Faults& f) { f.silentTo = {MSG_MC_SEARCH}; },
         [](const auto& got) { EXPECT_TRUE(got.empty()); }},
        {"silent to another code", [](Faults& f) { f.silentTo = {MSG_REBOOT}; },
         [](const auto& got) { EXPECT_EQ(got.size(), 1u); }},
        {"from another address", [](Faults& f) { f.replyFrom = "127.0.9.9"; },
         [&](const auto& got) {
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(got[0].fromIp, "127.0.9.9");
             EXPECT_EQ(got[0].bytes, proper);
         }},
        {"delay and jitter",
         [](Faults& f) {
             f.delayMs = 30;
             f.jitterMs = 30;
         },
         [&](const auto& got) { EXPECT_EQ(got.size(), 1u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto setups = qdx::sim::MakeCameraSetups(1);
        c.set(setups[0].faults);
        Fleet fleet(setups);
        Udp lib(PORT_MC_LOCAL, true);
        c.check(Search(lib));
        EXPECT_TRUE(fleet.WaitFor([&] { return !fleet.Received(0).empty(); }));
        EXPECT_EQ(fleet.Received(0).size(), 1u) << "what arrives is recorded, answered or not";
    }
}

TEST(McSearch, ALateReplyComesAfterTheAskerStoppedListening) {
    auto setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.lateMs = 400;
    Fleet fleet(setups);
    Udp lib(PORT_MC_LOCAL, true);
    EXPECT_TRUE(Search(lib).empty()) << "nothing within the first 150 ms";
    EXPECT_TRUE(fleet.WaitFor([&] { return fleet.RepliesSent(0) == 1; }));
    EXPECT_EQ(lib.Drain().size(), 1u);
}

TEST(McSearch, ManyCamerasAnswerOneSearch) {
    qdx::sim::FleetOptions three;
    three.threads = 3;
    Fleet fleet(qdx::sim::MakeCameraSetups(300), three);
    Udp lib(PORT_MC_LOCAL, true);
    const auto got = Search(lib);
    std::set<std::string> from;
    for (const auto& g : got) {
        from.insert(g.fromIp);
    }
    EXPECT_EQ(from.size(), 300u);
}

TEST(BcSearch, A144ByteReplyWithTheBrief) {
    qdx::sim::FleetOptions withBroadcast;
    withBroadcast.broadcast = true;
    Fleet fleet(qdx::sim::MakeCameraSetups(2), withBroadcast);
    Udp lib(0, false, true);
    lib.SendTo(BC_ADDRESS, PORT_BC, Header(MSG_BC_SEARCH));
    const auto got = lib.Drain();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& g : got) {
        const auto i = g.fromIp == fleet.BoundIp(0) ? 0u : 1u;
        EXPECT_EQ(g.bytes, Concat(Header(MSG_BC_SEARCH_REPLY),
                                  ImageOf(qdx::wire::MakeBrief(fleet.Record(i)))));
        EXPECT_EQ(g.fromPort, PORT_BC);
    }
    EXPECT_EQ(fleet.Received(0).at(0).toIp, BC_ADDRESS);
}

// ---- Configuration ----

TEST(McModify, TheHeaderDatagramThenTheRecordChangesTheCameraItNames) {
    Fleet fleet(qdx::sim::MakeCameraSetups(3));
    Udp lib(PORT_MC_LOCAL, true);
    DeviceInfo changed = fleet.Record(1);
    std::memset(changed.NetIpAddr, 0, sizeof changed.NetIpAddr);
    std::strcpy(changed.NetIpAddr, "127.0.2.50");
    std::strcpy(changed.NetGateway, "127.0.2.1");
    changed.reserved[3] = 0x42;
    lib.SendTo(MC_GROUP, PORT_MC_DEVICE, Header(MSG_MC_MODIFY, 0, 404));
    lib.SendTo(MC_GROUP, PORT_MC_DEVICE, ImageOf(changed));
    const auto got = lib.Drain();
    ASSERT_EQ(got.size(), 1u) << "only the camera the record names answers";
    EXPECT_EQ(got[0].bytes, Header(MSG_MC_MODIFY_REPLY));
    EXPECT_EQ(got[0].fromIp, "127.0.1.2") << "from where it was asked";
    EXPECT_EQ(ImageOf(fleet.Record(1)), ImageOf(changed)) << "every byte taken, reserved too";
    EXPECT_EQ(SLOT(fleet.Record(0).NetIpAddr), "127.0.1.1");
    EXPECT_EQ(fleet.BoundIp(1), "127.0.2.50");

    const auto after = Search(lib);
    ASSERT_EQ(after.size(), 3u);
    std::set<std::string> from;
    for (const auto& g : after) {
        from.insert(g.fromIp);
    }
    EXPECT_EQ(from.count("127.0.2.50"), 1u) << "it now answers from its new address";

    const auto rec = fleet.Received(1);
    ASSERT_GE(rec.size(), 2u);
    EXPECT_EQ(rec[0].bytes.size(), 16u);
    EXPECT_EQ(rec[1].bytes, ImageOf(changed));
}

TEST(McModify, NoChangeWithoutItsHeaderOrForAnotherSerial) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2));
    Udp lib(PORT_MC_LOCAL, true);
    const DeviceInfo before = fleet.Record(0);
    DeviceInfo changed = before;
    std::strcpy(changed.NetGateway, "127.0.9.1");
    lib.SendTo(MC_GROUP, PORT_MC_DEVICE, ImageOf(changed));  // no header
    DeviceInfo other = changed;
    std::strcpy(other.strSerialNo, "QS-NOBODY");
    lib.SendTo(MC_GROUP, PORT_MC_DEVICE, Header(MSG_MC_MODIFY, 0, 404));
    lib.SendTo(MC_GROUP, PORT_MC_DEVICE, ImageOf(other));
    EXPECT_TRUE(lib.Drain().empty());
    EXPECT_EQ(ImageOf(fleet.Record(0)), ImageOf(before));
}

TEST(McModify, CamerasSharingASerialNumberBothTakeIt) {
    Fleet fleet(qdx::sim::MakeCameraSetups(2, "127.0.1.1", Pairs()));
    Udp lib(PORT_MC_LOCAL, true);
    DeviceInfo changed = fleet.Record(0);
    std::strcpy(changed.NetMask, "255.255.0.0");
    lib.SendTo(MC_GROUP, PORT_MC_DEVICE, Header(MSG_MC_MODIFY, 0, 404));
    lib.SendTo(MC_GROUP, PORT_MC_DEVICE, ImageOf(changed));
    EXPECT_EQ(lib.Drain().size(), 2u);
    EXPECT_EQ(SLOT(fleet.Record(1).NetMask), "255.255.0.0");
}

TEST(UcModify, OnlyTheBriefsFieldsChangeAndTheReplyGoesToTheSender) {
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    // The library's unicast socket: any address, port 60022, reuse on.
    Udp lib(PORT_UC_MODIFY);
    const DeviceInfo before = fleet.Record(0);
    DeviceInfo changed = before;
    std::strcpy(changed.NetIpAddr, "127.0.3.3");
    std::strcpy(changed.NetMacAddr, "02:58:3A:00:00:01");
    std::strcpy(changed.strSerialNo, "QS-NEW");
    std::strcpy(changed.NetMask, "255.0.0.0");  // not in the brief
    std::strcpy(changed.DevName, "renamed");    // not in the brief
    const Bytes request =
        Concat(Header(MSG_UC_MODIFY, 0, 128), ImageOf(qdx::wire::MakeBrief(changed)));
    ASSERT_EQ(request.size(), 144u);
    lib.SendTo("127.0.1.1", PORT_UC_MODIFY, request);
    const auto got = lib.Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, Header(MSG_UC_MODIFY_REPLY));
    EXPECT_EQ(got[0].fromIp, "127.0.1.1");
    const DeviceInfo now = fleet.Record(0);
    EXPECT_EQ(SLOT(now.NetIpAddr), "127.0.3.3");
    EXPECT_EQ(SLOT(now.NetMacAddr), "02:58:3A:00:00:01");
    EXPECT_EQ(SLOT(now.strSerialNo), "QS-NEW");
    EXPECT_EQ(SLOT(now.NetMask), SLOT(before.NetMask));
    EXPECT_EQ(SLOT(now.DevName), SLOT(before.DevName));
    EXPECT_EQ(fleet.BoundIp(0), "127.0.3.3");
    EXPECT_EQ(fleet.Received(0).at(0).bytes, request);
    EXPECT_EQ(fleet.Received(0).at(0).localPort, PORT_UC_MODIFY);
}

// A camera that answers a modify as taken and keeps what it had: the reply
// comes as from a good camera, the record and the address stay.
TEST(Modify, ACameraThatKeepsItsRecordStillAnswers) {
    auto setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.keepsRecord = true;
    Fleet fleet(setups);
    const DeviceInfo before = fleet.Record(0);
    DeviceInfo changed = before;
    std::strcpy(changed.NetIpAddr, "127.0.3.3");
    {
        // Keyed by the camera's own serial number, as a multicast modify is.
        Udp lib(PORT_MC_LOCAL, true);
        lib.SendTo(MC_GROUP, PORT_MC_DEVICE, Header(MSG_MC_MODIFY, 0, 404));
        lib.SendTo(MC_GROUP, PORT_MC_DEVICE, ImageOf(changed));
        const auto got = lib.Drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, Header(MSG_MC_MODIFY_REPLY));
    }
    std::strcpy(changed.strSerialNo, "QS-NEW");
    {
        Udp lib(PORT_UC_MODIFY);
        lib.SendTo("127.0.1.1", PORT_UC_MODIFY,
                   Concat(Header(MSG_UC_MODIFY, 0, 128), ImageOf(qdx::wire::MakeBrief(changed))));
        const auto got = lib.Drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, Header(MSG_UC_MODIFY_REPLY));
    }
    EXPECT_EQ(ImageOf(fleet.Record(0)), ImageOf(before));
    EXPECT_EQ(fleet.BoundIp(0), "127.0.1.1");
    EXPECT_EQ(fleet.Stats(0).modifies, 0u) << "none applied";
}

TEST(Commands, RebootAnswersThenIsSilentForItsRestart) {
    auto setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.restartMs = 1500;
    Fleet fleet(setups);
    Udp lib(PORT_UC_MODIFY);
    Udp mc(PORT_MC_LOCAL, true);
    lib.SendTo("127.0.1.1", PORT_DEVICE_CMD, Header(MSG_REBOOT));
    lib.SendTo("127.0.1.1", PORT_DEVICE_CMD, Header(MSG_REBOOT));
    ASSERT_TRUE(fleet.WaitFor([&] { return fleet.RepliesSent(0) == 1; }));
    EXPECT_TRUE(fleet.Restarting(0));
    EXPECT_FALSE(Tcp("127.0.1.1").ok()) << "the upgrade port is closed while it restarts";
    EXPECT_TRUE(Search(mc).empty());
    const auto got = lib.Drain(10);
    ASSERT_EQ(got.size(), 1u) << "the second request came during the restart";
    EXPECT_EQ(got[0].bytes, Header(MSG_REBOOT_REPLY));
    EXPECT_EQ(got[0].fromPort, PORT_DEVICE_CMD);
    EXPECT_EQ(fleet.Stats(0).reboots, 1u);

    ASSERT_TRUE(fleet.WaitFor([&] { return !fleet.Restarting(0); }));
    EXPECT_EQ(Search(mc).size(), 1u);
    EXPECT_TRUE(fleet.WaitFor([] { return Tcp("127.0.1.1").ok(); }));
}

TEST(Commands, ResetRestoresTheFactoryRecordAndAddress) {
    Fleet fleet(qdx::sim::MakeCameraSetups(1));
    const DeviceInfo factory = fleet.Record(0);
    Udp lib(PORT_UC_MODIFY);
    DeviceInfo changed = factory;
    std::strcpy(changed.NetIpAddr, "127.0.4.4");
    lib.SendTo("127.0.1.1", PORT_UC_MODIFY,
               Concat(Header(MSG_UC_MODIFY, 0, 128), ImageOf(qdx::wire::MakeBrief(changed))));
    ASSERT_EQ(lib.Drain().size(), 1u);
    ASSERT_EQ(fleet.BoundIp(0), "127.0.4.4");

    lib.SendTo("127.0.4.4", PORT_DEVICE_CMD, Header(MSG_RESET));
    const auto got = lib.Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, Header(MSG_RESET_REPLY));
    EXPECT_EQ(got[0].fromIp, "127.0.4.4");
    EXPECT_EQ(ImageOf(fleet.Record(0)), ImageOf(factory));
    EXPECT_EQ(fleet.BoundIp(0), "127.0.1.1");
}

TEST(Commands, CommandReplyFaults) {
    struct Case {
        const char* name;
        std::function<void(Faults&)> set;
        std::vector<Bytes> expected;
    } cases[] = {
        {"oversize",
         [](Faults& f) { f.commandReplySize = 20; },
         {Concat(Header(MSG_REBOOT_REPLY), {0xA5, 0xA5, 0xA5, 0xA5})}},
        {"wrong code", [](Faults& f) { f.replyCode = MSG_RESET_REPLY; }, {Header(MSG_RESET_REPLY)}},
        {"duplicate",
         [](Faults& f) { f.duplicates = 1; },
         {Header(MSG_REBOOT_REPLY), Header(MSG_REBOOT_REPLY)}},
        {"silent to reboot", [](Faults& f) { f.silentTo = {MSG_REBOOT}; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto setups = qdx::sim::MakeCameraSetups(1);
        c.set(setups[0].faults);
        Fleet fleet(setups);
        Udp lib(PORT_UC_MODIFY);
        lib.SendTo("127.0.1.1", PORT_DEVICE_CMD, Header(MSG_REBOOT));
        std::vector<Bytes> got;
        for (const auto& g : lib.Drain()) {
            got.push_back(g.bytes);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Commands, TimeSyncSetsEveryClockAndIsNotAnswered) {
    Fleet fleet(qdx::sim::MakeCameraSetups(3));
    Udp lib(PORT_MC_LOCAL, true);
    EXPECT_FALSE(fleet.LastTimeSync(0).has_value());
    lib.SendTo(MC_GROUP, PORT_MC_DEVICE, Header(MSG_TIME_SYNC, 1388534400));
    // The cameras take it on their own threads, each in its own time.
    EXPECT_TRUE(fleet.WaitFor([&] {
        return fleet.LastTimeSync(0) == 1388534400 && fleet.LastTimeSync(1) == 1388534400 &&
               fleet.LastTimeSync(2) == 1388534400;
    }));
    EXPECT_TRUE(lib.Drain().empty());
}

// ---- Firmware ----

const Steps kGoodSteps{{MSG_FLASH_PROGRESS, 10},
                       {MSG_FLASH_PROGRESS, 60},
                       {MSG_FLASH_PROGRESS, 100},
                       {MSG_UPGRADE_RESULT, 13}};

TEST(Upgrade, TheCameraChecksThePackageAndReportsFlashStepsAndResult) {
    Bytes crcBroken = MakePackage(2048);
    crcBroken[1000] ^= 1;
    const Bytes lengthBroken = WithDataLength(MakePackage(2048), 2049);
    Bytes flagless = MakePackage(10);
    flagless[0] = 'x';
    const Steps bad{{MSG_UPGRADE_RESULT, qdx::sim::kStatusBadPackage}};
    struct Case {
        const char* name;
        Bytes package;
        Steps steps;
        std::string version;  // afterwards
    } cases[] = {
        {"2048 data bytes", MakePackage(2048, "V3.0.0"), kGoodSteps, "V3.0.0"},
        {"header only", MakePackage(0, "V0"), kGoodSteps, "V0"},
        {"no version text", MakePackage(10, ""), kGoodSteps, ""},
        {"flag is not tested", flagless, kGoodSteps, "V9.9.9"},
        {"a data byte changed", crcBroken, bad, "V2.1.0 build 140101"},
        {"length one more", lengthBroken, bad, "V2.1.0 build 140101"},
        {"shorter than its header", Bytes(100, 0), bad, "V2.1.0 build 140101"},
        {"nothing at all", Bytes(), bad, "V2.1.0 build 140101"},
    };
    // The same verdicts from a fleet that checks packages as they stream in
    // and keeps none of their bytes.
    for (const bool keep : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (keep ? ", kept" : ", streamed"));
            qdx::sim::FleetOptions options;
            options.keepPackages = keep;
            Fleet fleet(qdx::sim::MakeCameraSetups(1), options);
            Tcp t("127.0.1.1");
            ASSERT_TRUE(t.ok());
            t.Upgrade(c.package);
            const auto r = t.ReadAll();
            EXPECT_EQ(Headers(r.bytes), c.steps);
            EXPECT_EQ(r.bytes.size(), 16 * c.steps.size());
            EXPECT_EQ(fleet.Package(0), keep ? c.package : Bytes());
            const auto rec = fleet.Received(0);
            ASSERT_EQ(rec.size(), keep ? 2u : 1u);
            EXPECT_EQ(rec[0].via, qdx::sim::Via::kTcpHeader);
            EXPECT_EQ(rec[0].bytes, Header(MSG_UPGRADE_START,
                                           static_cast<std::int32_t>(qdx::wire::BlockCount(
                                               static_cast<std::uint32_t>(c.package.size()))),
                                           static_cast<std::uint32_t>(c.package.size())));
            if (keep) {
                EXPECT_EQ(rec[1].via, qdx::sim::Via::kTcpPackage);
                EXPECT_EQ(rec[1].bytes, c.package);
            }
            const std::string version = SLOT(fleet.Record(0).strSoftVer);
            if (c.version.empty()) {
                char crc[16];
                std::snprintf(crc, sizeof crc, "V%08X", qdx::wire::LoadLe32(c.package.data() + 4));
                EXPECT_EQ(version, crc);
            } else {
                EXPECT_EQ(version, c.version);
            }
        }
    }
}

TEST(Upgrade, FaultsOnTheConnection) {
    struct Case {
        const char* name;
        std::function<void(Faults&)> set;
        Steps steps;
        bool closedByCamera;
        bool upgraded;
    } cases[] = {
        {"failure status",
         [](Faults& f) { f.upgradeStatus = 7; },
         {{180, 10}, {180, 60}, {180, 100}, {179, 7}},
         false,
         false},
        {"never a result",
         [](Faults& f) { f.noResult = true; },
         {{180, 10}, {180, 60}, {180, 100}},
         false,
         false},
        {"other steps",
         [](Faults& f) { f.flashSteps = {50}; },
         {{180, 50}, {179, 13}},
         false,
         true},
        {"silent", [](Faults& f) { f.silent = true; }, {}, false, false},
        {"close after 100 bytes", [](Faults& f) { f.closeAfterBytes = 100; }, {}, true, false},
        {"close after the header", [](Faults& f) { f.closeAfterBytes = 0; }, {}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto setups = qdx::sim::MakeCameraSetups(1);
        c.set(setups[0].faults);
        Fleet fleet(setups);
        Tcp t("127.0.1.1");
        ASSERT_TRUE(t.ok());
        const Bytes package = MakePackage(5000);
        t.Upgrade(package);
        const auto r = t.ReadAll();
        EXPECT_EQ(Headers(r.bytes), c.steps);
        EXPECT_EQ(r.closed, c.closedByCamera);
        EXPECT_EQ(SLOT(fleet.Record(0).strSoftVer), c.upgraded ? "V9.9.9" : "V2.1.0 build 140101")
            << "the new version only after success";
    }
}

// Each camera counts the transfers open to it at once: a second package
// while the first is still being written shows as 2, one after the other as 1.
TEST(Upgrade, EachCameraCountsItsTransfersAtOnce) {
    auto setups = qdx::sim::MakeCameraSetups(2);
    setups[0].faults.noResult = true;  // its transfer stays open until closed
    Fleet fleet(setups);
    const Bytes package = MakePackage(3000);
    {
        Tcp first("127.0.1.1");
        Tcp second("127.0.1.1");
        ASSERT_TRUE(first.ok() && second.ok());
        first.Upgrade(package);
        second.Upgrade(package);
        ASSERT_TRUE(fleet.WaitFor([&] { return fleet.Stats(0).upgrades == 2; }));
    }
    for (int k = 0; k < 2; ++k) {
        Tcp t("127.0.1.2");
        ASSERT_TRUE(t.ok());
        t.Upgrade(package);
        t.ReadAll();
    }
    ASSERT_TRUE(fleet.WaitFor([&] { return fleet.TransfersOpen() == 0; }));
    EXPECT_EQ(fleet.Stats(0).mostTransfersAtOnce, 2u);
    EXPECT_EQ(fleet.Stats(1).mostTransfersAtOnce, 1u);
    EXPECT_EQ(fleet.Stats(1).upgrades, 2u);
}

TEST(Upgrade, ClosedMidTransferKeepsWhatWasRead) {
    auto setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.closeAfterBytes = 100;
    Fleet fleet(setups);
    Tcp t("127.0.1.1");
    const Bytes package = MakePackage(5000);
    t.Upgrade(package);
    EXPECT_TRUE(t.ReadAll().closed);
    ASSERT_TRUE(fleet.WaitFor([&] { return fleet.Received(0).size() == 2; }));
    EXPECT_EQ(fleet.Received(0)[1].bytes, Bytes(package.begin(), package.begin() + 100));
    EXPECT_TRUE(fleet.Package(0).empty()) << "no complete transfer";
}

TEST(Upgrade, WrongMagicAndSplitHeaders) {
    auto setups = qdx::sim::MakeCameraSetups(2);
    setups[0].faults.wrongMagic = true;
    setups[1].faults.splitHeaderBytes = 3;
    setups[1].faults.splitPauseMs = 20;
    Fleet fleet(setups);
    {
        Tcp t("127.0.1.1");
        t.Upgrade(MakePackage(10));
        const auto r = t.ReadAll();
        ASSERT_EQ(r.bytes.size(), 64u);
        for (std::size_t off = 0; off < 64; off += 16) {
            EXPECT_EQ(Bytes(r.bytes.begin() + static_cast<long>(off),
                            r.bytes.begin() + static_cast<long>(off) + 4),
                      (Bytes{'d', 'v', 'm', 't'}));
        }
    }
    {
        Tcp t("127.0.1.2");
        t.Upgrade(MakePackage(10));
        const auto r = t.ReadAll();
        EXPECT_EQ(Headers(r.bytes), kGoodSteps);
        // The pieces are 20 ms apart, so at least the first arrives alone.
        ASSERT_GT(r.pieces.size(), 4u) << "headers arrive in pieces";
        EXPECT_LE(r.pieces[0], 3u);
    }
}

TEST(Upgrade, RefusedConnectsAndAFullWindowChangeAtRunTime) {
    auto setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.refuseTcp = true;
    Fleet fleet(setups);
    {
        Tcp t("127.0.1.1");
        EXPECT_FALSE(t.ok());
        EXPECT_EQ(t.error(), ECONNREFUSED);
    }
    Faults f;
    f.stopReadingTcp = true;
    fleet.SetFaults(0, f);
    ASSERT_TRUE(fleet.WaitFor([] { return Tcp("127.0.1.1").ok(); }));

    Tcp t("127.0.1.1");
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(fleet.WaitFor([&] { return fleet.Stats(0).connections >= 2; }));
    const Bytes package = MakePackage(8 << 20);
    const Bytes h = Header(MSG_UPGRADE_START, 0, static_cast<std::uint32_t>(package.size()));
    const Bytes all = Concat(h, package);
    std::size_t sent = 0;
    while (sent < all.size()) {
        const ssize_t n =
            ::send(t.fd(), all.data() + sent, all.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    EXPECT_LT(sent, all.size()) << "the window filled";
    EXPECT_TRUE(fleet.Received(0).empty()) << "not even the header was read";

    fleet.SetFaults(0, Faults{});
    t.SendAll(Bytes(all.begin() + static_cast<long>(sent), all.end()));
    EXPECT_EQ(Headers(t.ReadAll(2000).bytes), kGoodSteps);
    EXPECT_EQ(fleet.Package(0), package);
}

TEST(Upgrade, ASuccessfulUpgradeRestartsTheCamera) {
    auto setups = qdx::sim::MakeCameraSetups(1);
    setups[0].faults.restartMs = 1000;
    Fleet fleet(setups);
    Udp mc(PORT_MC_LOCAL, true);
    Tcp t("127.0.1.1");
    t.Upgrade(MakePackage(100, "V4.0"));
    const auto r = t.ReadAll();
    EXPECT_EQ(Headers(r.bytes), kGoodSteps);
    EXPECT_TRUE(r.closed) << "the restart drops the connection";
    EXPECT_TRUE(Search(mc).empty());
    ASSERT_TRUE(fleet.WaitFor([&] { return !fleet.Restarting(0); }));
    const auto got = Search(mc);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(SLOT(RecordIn(got[0].bytes).strSoftVer), "V4.0");
}

// ---- The generated cameras ----

TEST(CameraSetups, UniqueIdentitiesAndGbkNames) {
    const auto setups = qdx::sim::MakeCameraSetups(600, "127.0.1.1");
    std::set<std::string> ips, serials, macs;
    for (const auto& s : setups) {
        EXPECT_EQ(SLOT(s.info.NetIpAddr), s.ip);
        ips.insert(s.ip);
        serials.insert(SLOT(s.info.strSerialNo));
        const std::string mac = SLOT(s.info.NetMacAddr);
        EXPECT_EQ(mac.size(), 17u);
        EXPECT_EQ(mac.substr(0, 9), "02:58:3A:");
        macs.insert(mac);
        EXPECT_EQ(qdx::wire::WebPort(s.info), 80);
        EXPECT_FALSE(SLOT(s.info.strHardVer).empty());
        EXPECT_FALSE(SLOT(s.info.NetGateway).empty());
        EXPECT_FALSE(SLOT(s.info.NetMask).empty());
        EXPECT_FALSE(SLOT(s.info.NetDns1).empty());
    }
    EXPECT_EQ(ips.size(), 600u);
    EXPECT_EQ(serials.size(), 600u);
    EXPECT_EQ(macs.size(), 600u);
    EXPECT_EQ(ips.count("127.0.1.255"), 0u);
    EXPECT_EQ(ips.count("127.0.2.0"), 0u);
    EXPECT_EQ(setups[254].ip, "127.0.2.1");
    // "摄像机" in GBK, then the number.
    EXPECT_EQ(SLOT(setups[0].info.DevName),
              "\xC9\xE3\xCF\xF1\xBB\xFA"
              "1");
    EXPECT_EQ(SLOT(setups[599].info.DevName),
              "\xC9\xE3\xCF\xF1\xBB\xFA"
              "600");

    const auto pairs = qdx::sim::MakeCameraSetups(4, "198.18.1.1", Pairs());
    EXPECT_EQ(SLOT(pairs[0].info.strSerialNo), SLOT(pairs[1].info.strSerialNo));
    EXPECT_NE(SLOT(pairs[1].info.strSerialNo), SLOT(pairs[2].info.strSerialNo));
    EXPECT_EQ(SLOT(pairs[2].info.strSerialNo), SLOT(pairs[3].info.strSerialNo));
    EXPECT_NE(SLOT(pairs[0].info.NetMacAddr), SLOT(pairs[1].info.NetMacAddr));
}

}  // namespace
