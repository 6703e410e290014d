// The camera side of the protocol. Every camera binds its own address for its
// unicast ports; one fleet socket hears the multicast group (and, on request,
// the broadcast port) and hands each request to every camera, which answers
// from its own address. All socket work of a camera runs on its event loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <random>
#include <stdexcept>

#include "event_loop.h"
#include "package/package.h"
#include "package_check.h"
#include "sim/fleet.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace qdx::sim {
namespace {

using std::chrono::milliseconds;

// The camera's UDP ports, in the order of Camera::udp.
enum UdpSlot : std::size_t { kMcSlot, kCmdSlot, kUcSlot, kBcSlot, kUdpSlots };
constexpr std::array<std::uint16_t, kUdpSlots> kUdpPorts{PORT_MC_DEVICE, PORT_DEVICE_CMD,
                                                         PORT_UC_MODIFY, PORT_BC};

constexpr std::size_t kMaxDatagram = 65536;

std::string IpText(in_addr a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

sockaddr_in MakeAddr(const std::string& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) {
        a.sin_family = AF_UNSPEC;
    }
    return a;
}

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A UDP socket on ip:port. Reuse is on: the library's unicast socket holds
// 0.0.0.0:60022 with reuse, and the fleet's group socket 0.0.0.0:60007.
Fd OpenUdp(const std::string& ip, std::uint16_t port, bool broadcast) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return fd;
    }
    int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd.Get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    // A camera told to move to an address this host does not have still
    // takes it, as a real one would; it is then unreachable by unicast.
    ::setsockopt(fd.Get(), IPPROTO_IP, IP_FREEBIND, &one, sizeof one);
    if (broadcast) {
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    }
    const sockaddr_in a = MakeAddr(ip, port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        fd.Reset();
    }
    return fd;
}

Fd OpenListener(const std::string& ip) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return fd;
    }
    int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd.Get(), IPPROTO_IP, IP_FREEBIND, &one, sizeof one);
    const sockaddr_in a = MakeAddr(ip, PORT_UPGRADE);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.Get(), 128) != 0) {
        fd.Reset();
    }
    return fd;
}

struct Datagram {
    std::vector<std::uint8_t> bytes;
    sockaddr_in from{};
    in_addr to{};
};

// Reads one datagram with its destination address; false when none is waiting.
bool ReadDatagram(int fd, Datagram* out) {
    static thread_local std::vector<std::uint8_t> buf(kMaxDatagram);
    iovec iov{buf.data(), buf.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &out->from;
    msg.msg_namelen = sizeof out->from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, 0);
    if (n < 0) {
        return false;
    }
    out->bytes.assign(buf.begin(), buf.begin() + n);
    out->to = in_addr{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            out->to = info.ipi_addr;
        }
    }
    return true;
}

bool SameSender(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

template <std::size_t To, std::size_t From>
void CopySlot(char (&to)[To], const char (&from)[From]) {
    const std::string_view text = wire::SlotText(from);
    std::memset(to, 0, To);
    std::memcpy(to, text.data(), std::min(text.size(), To - 1));
}

// The proper reply bytes bent by the faults that shape every reply.
void Bend(std::vector<std::uint8_t>& bytes, const Faults& f, int sizeOverride) {
    if (f.wrongMagic && bytes.size() >= 4) {
        const std::uint8_t dvmt[4] = {'d', 'v', 'm', 't'};
        std::memcpy(bytes.data(), dvmt, 4);
    }
    if (f.replyCode != 0 && bytes.size() >= 8) {
        wire::StoreLe32(bytes.data() + 4, f.replyCode);
    }
    if (sizeOverride > 0) {
        bytes.resize(static_cast<std::size_t>(sizeOverride), 0xA5);
    }
}

std::vector<std::uint8_t> HeaderOnly(std::uint32_t code, std::int32_t param = 0) {
    const auto h = wire::EncodeHeader(code, param);
    return {h.begin(), h.end()};
}

struct Conn {
    Fd fd;
    EventLoop::Watch* watch = nullptr;
    std::string peerIp;
    std::uint16_t peerPort = 0;
    std::array<std::uint8_t, wire::kHeaderSize> header{};
    std::size_t headerGot = 0;
    bool haveHeader = false;
    std::uint32_t expected = 0;
    // The package as it arrives: all of it, or (when packages are not kept)
    // its 160-byte header alone, the data going through dataCrc.
    std::vector<std::uint8_t> package;
    std::size_t got = 0;  // package bytes read, kept or not
    std::uint32_t dataCrc = 0;
    bool complete = false;
    bool open = true;

    void Take(const std::uint8_t* bytes, std::size_t n, bool keep) {
        if (keep) {
            package.insert(package.end(), bytes, bytes + n);
        } else {
            const std::size_t head =
                got < kPackageHeaderSize ? std::min(n, kPackageHeaderSize - got) : 0;
            package.insert(package.end(), bytes, bytes + head);
            dataCrc = package::PackageCrc32Update(dataCrc, bytes + head, n - head);
        }
        got += n;
    }

    PackageCheck Check(bool kept) const {
        if (kept) {
            return CheckPackage(package);
        }
        if (got < kPackageHeaderSize) {
            return {};
        }
        return CheckPackage(
            std::span<const std::uint8_t, kPackageHeaderSize>(package.data(), kPackageHeaderSize),
            got - kPackageHeaderSize, dataCrc);
    }
};

}  // namespace

struct Camera {
    std::size_t index = 0;
    EventLoop* loop = nullptr;
    DeviceInfo factory{};

    // Read by other threads: guarded by mu.
    mutable std::mutex mu;
    DeviceInfo record{};
    std::string ip;
    Faults faults;
    std::vector<Receipt> received;
    std::vector<std::uint8_t> package;
    std::optional<std::int32_t> timeSync;
    CameraStats stats;
    Clock::time_point restartUntil{};

    // Loop thread only.
    std::array<Fd, kUdpSlots> udp;
    std::array<EventLoop::Watch*, kUdpSlots> udpWatch{};
    Fd listener;
    EventLoop::Watch* listenWatch = nullptr;
    std::vector<std::shared_ptr<Conn>> conns;
    bool pendingModify = false;
    sockaddr_in pendingFrom{};
    std::mt19937 rng;
};

class Fleet::Impl {
  public:
    Impl(std::vector<CameraSpec> specs, FleetOptions options);
    ~Impl();

    void Notify() const {
        {
            std::lock_guard lock(waitMu_);
            ++events_;
        }
        waitCv_.notify_all();
    }
    bool WaitFor(const std::function<bool()>& condition, milliseconds timeout) const;

    Camera& At(std::size_t i) const {
        if (i >= cams_.size()) {
            throw std::out_of_range("no camera " + std::to_string(i));
        }
        return *cams_[i];
    }
    std::size_t Size() const { return cams_.size(); }
    void RefreshTcp(Camera& cam);

  private:
    bool OpenUnicast(Camera& cam, const std::string& ip);
    void OnUdp(Camera& cam, std::size_t slot);
    void OnShared(int fd, std::uint16_t port);
    void Handle(Camera& cam, std::uint16_t port, const Datagram& d);
    void Record(Camera& cam, Via via, std::uint16_t port, const std::string& fromIp,
                std::uint16_t fromPort, const std::string& toIp, std::vector<std::uint8_t> bytes);

    void Reply(Camera& cam, std::size_t slot, const sockaddr_in& to,
               std::vector<std::uint8_t> bytes, const Faults& f);
    void SendNow(Camera& cam, std::size_t slot, const sockaddr_in& to,
                 const std::vector<std::uint8_t>& bytes, const Faults& f);
    int ReplyDelay(Camera& cam, const Faults& f);

    void ApplyMulticastModify(Camera& cam, const Datagram& d, const Faults& f);
    void ApplyUnicastModify(Camera& cam, const Datagram& d, const Faults& f);
    void AdoptAddress(Camera& cam);
    void Restart(Camera& cam, const Faults& f);

    void OnAccept(Camera& cam);
    void OnConn(Camera& cam, const std::shared_ptr<Conn>& conn, std::uint32_t events);
    void CloseConn(Camera& cam, const std::shared_ptr<Conn>& conn);
    void OnPackage(Camera& cam, const std::shared_ptr<Conn>& conn);
    void RecordPackage(Camera& cam, const Conn& conn);
    std::uint32_t ConnEvents(const Camera& cam) const;

    FleetOptions options_;
    std::vector<std::unique_ptr<EventLoop>> loops_;
    std::vector<std::unique_ptr<Camera>> cams_;
    std::vector<std::vector<Camera*>> byLoop_;
    Fd group_;
    Fd broadcast_;

    mutable std::mutex waitMu_;
    mutable std::condition_variable waitCv_;
    mutable std::uint64_t events_ = 0;
};

namespace {

// Four descriptors a camera, and room for the connections of a busy test.
void RaiseFileLimit(std::size_t cameras) {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return;
    }
    const rlim_t want = static_cast<rlim_t>(cameras) * 8 + 1024;
    if (lim.rlim_cur >= want) {
        return;
    }
    lim.rlim_cur = std::min(want, lim.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace

Fleet::Impl::Impl(std::vector<CameraSpec> specs, FleetOptions options) : options_(options) {
    RaiseFileLimit(specs.size());
    const std::size_t threads = static_cast<std::size_t>(std::clamp(options_.threads, 1, 64));
    for (std::size_t l = 0; l < threads; ++l) {
        loops_.push_back(std::make_unique<EventLoop>());
    }
    byLoop_.resize(threads);
    const std::uint32_t seed =
        options_.seed != 0 ? options_.seed
                           : static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        auto cam = std::make_unique<Camera>();
        cam->index = i;
        cam->loop = loops_[i % threads].get();
        cam->factory = specs[i].info;
        cam->record = specs[i].info;
        cam->faults = specs[i].faults;
        cam->rng.seed(seed + static_cast<std::uint32_t>(i));
        if (!OpenUnicast(*cam, specs[i].ip)) {
            const bool limit = errno == EMFILE;
            std::string why = Errno("camera " + std::to_string(i) + " cannot bind " + specs[i].ip);
            if (limit) {
                why += " (a camera needs about four descriptors: raise the hard limit, ulimit -Hn)";
            }
            throw std::runtime_error(why);
        }
        byLoop_[i % threads].push_back(cam.get());
        cams_.push_back(std::move(cam));
    }
    for (auto& cam : cams_) {
        RefreshTcp(*cam);
    }

    group_ = OpenUdp("0.0.0.0", PORT_MC_DEVICE, false);
    if (!group_.Valid()) {
        throw std::runtime_error(Errno("cannot bind the multicast port 60007"));
    }
    ip_mreq join{};
    ::inet_pton(AF_INET, MC_GROUP, &join.imr_multiaddr);
    join.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(group_.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        throw std::runtime_error(Errno("cannot join 230.1.1.1 (is 224.0.0.0/4 routed?)"));
    }
    loops_[0]->Add(group_.Get(), EPOLLIN,
                   [this](std::uint32_t) { OnShared(group_.Get(), PORT_MC_DEVICE); });
    if (options_.broadcast) {
        broadcast_ = OpenUdp("0.0.0.0", PORT_BC, true);
        if (!broadcast_.Valid()) {
            throw std::runtime_error(Errno("cannot bind the broadcast port 60011"));
        }
        loops_[0]->Add(broadcast_.Get(), EPOLLIN,
                       [this](std::uint32_t) { OnShared(broadcast_.Get(), PORT_BC); });
    }
    for (auto& loop : loops_) {
        loop->Start();
    }
}

Fleet::Impl::~Impl() {
    for (auto& loop : loops_) {
        loop->Stop();
    }
}

bool Fleet::Impl::WaitFor(const std::function<bool()>& condition, milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(waitMu_);
            seen = events_;
        }
        if (condition()) {
            return true;
        }
        std::unique_lock lock(waitMu_);
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        // Also wake now and then: a condition may hang on time alone.
        waitCv_.wait_until(lock, std::min(deadline, now + milliseconds(20)),
                           [&] { return events_ != seen; });
    }
}

bool Fleet::Impl::OpenUnicast(Camera& cam, const std::string& ip) {
    std::array<Fd, kUdpSlots> fresh;
    for (std::size_t s = 0; s < kUdpSlots; ++s) {
        if (s == kBcSlot && !options_.broadcast) {
            continue;
        }
        fresh[s] = OpenUdp(ip, kUdpPorts[s], s == kBcSlot);
        if (!fresh[s].Valid()) {
            return false;
        }
    }
    for (std::size_t s = 0; s < kUdpSlots; ++s) {
        cam.loop->Remove(cam.udpWatch[s]);
        cam.udpWatch[s] = nullptr;
        cam.udp[s] = std::move(fresh[s]);
        if (cam.udp[s].Valid()) {
            cam.udpWatch[s] = cam.loop->Add(cam.udp[s].Get(), EPOLLIN,
                                            [this, &cam, s](std::uint32_t) { OnUdp(cam, s); });
        }
    }
    std::lock_guard lock(cam.mu);
    cam.ip = ip;
    return true;
}

void Fleet::Impl::Record(Camera& cam, Via via, std::uint16_t port, const std::string& fromIp,
                         std::uint16_t fromPort, const std::string& toIp,
                         std::vector<std::uint8_t> bytes) {
    Receipt r;
    r.via = via;
    r.localPort = port;
    r.fromIp = fromIp;
    r.fromPort = fromPort;
    r.toIp = toIp;
    r.bytes = std::move(bytes);
    r.at = Clock::now();
    std::lock_guard lock(cam.mu);
    cam.received.push_back(std::move(r));
    cam.stats.datagrams += via == Via::kUdp ? 1 : 0;
}

void Fleet::Impl::OnUdp(Camera& cam, std::size_t slot) {
    Datagram d;
    for (int k = 0; k < 64 && ReadDatagram(cam.udp[slot].Get(), &d); ++k) {
        Handle(cam, kUdpPorts[slot], d);
    }
}

void Fleet::Impl::OnShared(int fd, std::uint16_t port) {
    for (int k = 0; k < 64; ++k) {
        auto d = std::make_shared<Datagram>();
        if (!ReadDatagram(fd, d.get())) {
            return;
        }
        // Only what was sent to the group (or broadcast) is for every camera; a
        // unicast to some other local address on this port is for nobody.
        const std::uint32_t to = ntohl(d->to.s_addr);
        const bool forAll =
            port == PORT_BC ? to == INADDR_BROADCAST || (to & 0xFF) == 0xFF : IN_MULTICAST(to);
        if (!forAll) {
            continue;
        }
        for (std::size_t l = 0; l < loops_.size(); ++l) {
            loops_[l]->Post([this, l, d, port] {
                for (Camera* cam : byLoop_[l]) {
                    Handle(*cam, port, *d);
                }
            });
        }
    }
}

void Fleet::Impl::Handle(Camera& cam, std::uint16_t port, const Datagram& d) {
    // Counted on every way out, and waiters woken again.
    struct Handled {
        Fleet::Impl* fleet;
        Camera& cam;
        ~Handled() {
            {
                std::lock_guard lock(cam.mu);
                ++cam.stats.handled;
            }
            fleet->Notify();
        }
    } handled{this, cam};
    Faults f;
    bool restarting = false;
    Record(cam, Via::kUdp, port, IpText(d.from.sin_addr), ntohs(d.from.sin_port), IpText(d.to),
           d.bytes);
    {
        std::lock_guard lock(cam.mu);
        f = cam.faults;
        restarting = Clock::now() < cam.restartUntil;
    }
    Notify();
    if (restarting) {
        return;
    }
    // The record datagram of a multicast modify: the next one from the same
    // sender after its header.
    if (port == PORT_MC_DEVICE && cam.pendingModify && SameSender(d.from, cam.pendingFrom)) {
        cam.pendingModify = false;
        if (d.bytes.size() == wire::kDeviceInfoSize) {
            ApplyMulticastModify(cam, d, f);
            return;
        }
    }
    if (d.bytes.size() < wire::kHeaderSize || !wire::HasMagic(d.bytes)) {
        return;
    }
    const wire::MsgHeader h = wire::DecodeHeader(d.bytes.data());
    if (f.silent || f.silentTo.count(h.code) != 0) {
        return;
    }
    switch (port) {
        case PORT_MC_DEVICE:
            if (h.code == MSG_MC_SEARCH) {
                std::vector<std::uint8_t> reply = HeaderOnly(MSG_MC_SEARCH_REPLY);
                {
                    std::lock_guard lock(cam.mu);
                    const auto* p = reinterpret_cast<const std::uint8_t*>(&cam.record);
                    reply.insert(reply.end(), p, p + sizeof cam.record);
                }
                Bend(reply, f, f.searchReplySize);
                Reply(cam, kMcSlot, d.from, std::move(reply), f);
            } else if (h.code == MSG_MC_MODIFY) {
                cam.pendingModify = true;
                cam.pendingFrom = d.from;
            } else if (h.code == MSG_TIME_SYNC) {
                std::lock_guard lock(cam.mu);
                cam.timeSync = h.param;
            }
            break;
        case PORT_BC:
            if (h.code == MSG_BC_SEARCH) {
                std::vector<std::uint8_t> reply = HeaderOnly(MSG_BC_SEARCH_REPLY);
                DeviceInfoBrief brief;
                {
                    std::lock_guard lock(cam.mu);
                    brief = wire::MakeBrief(cam.record);
                }
                const auto* p = reinterpret_cast<const std::uint8_t*>(&brief);
                reply.insert(reply.end(), p, p + sizeof brief);
                Bend(reply, f, f.bcReplySize);
                Reply(cam, kBcSlot, d.from, std::move(reply), f);
            }
            break;
        case PORT_UC_MODIFY:
            if (h.code == MSG_UC_MODIFY && d.bytes.size() >= wire::kUcModifySize) {
                ApplyUnicastModify(cam, d, f);
            }
            break;
        case PORT_DEVICE_CMD:
            if (h.code == MSG_REBOOT || h.code == MSG_RESET) {
                const bool reset = h.code == MSG_RESET;
                {
                    std::lock_guard lock(cam.mu);
                    if (reset) {
                        cam.record = cam.factory;
                        ++cam.stats.resets;
                    } else {
                        ++cam.stats.reboots;
                    }
                }
                // Silent from this moment: a second request right behind the
                // first finds the camera already restarting.
                Restart(cam, f);
                auto reply = HeaderOnly(reset ? MSG_RESET_REPLY : MSG_REBOOT_REPLY);
                Bend(reply, f, f.commandReplySize);
                Reply(cam, kCmdSlot, d.from, std::move(reply), f);
                if (reset) {
                    AdoptAddress(cam);
                }
            }
            break;
        default:
            break;
    }
}

void Fleet::Impl::ApplyMulticastModify(Camera& cam, const Datagram& d, const Faults& f) {
    DeviceInfo incoming;
    std::memcpy(&incoming, d.bytes.data(), sizeof incoming);
    {
        std::lock_guard lock(cam.mu);
        if (wire::SlotText(incoming.strSerialNo) != wire::SlotText(cam.record.strSerialNo)) {
            return;  // names another camera
        }
        cam.record = incoming;
        ++cam.stats.modifies;
    }
    auto reply = HeaderOnly(MSG_MC_MODIFY_REPLY);
    Bend(reply, f, f.commandReplySize);
    Reply(cam, kMcSlot, d.from, std::move(reply), f);
    AdoptAddress(cam);
}

void Fleet::Impl::ApplyUnicastModify(Camera& cam, const Datagram& d, const Faults& f) {
    DeviceInfoBrief brief;
    std::memcpy(&brief, d.bytes.data() + wire::kHeaderSize, sizeof brief);
    {
        std::lock_guard lock(cam.mu);
        DeviceInfo& r = cam.record;
        CopySlot(r.NetIpAddr, brief.NetIpAddr);
        CopySlot(r.NetGateway, brief.NetGateway);
        CopySlot(r.NetMacAddr, brief.NetMacAddr);
        CopySlot(r.strSerialNo, brief.strSerialNo);
        CopySlot(r.strSoftVer, brief.strSoftVer);
        CopySlot(r.strHardVer, brief.strHardVer);
        ++cam.stats.modifies;
    }
    auto reply = HeaderOnly(MSG_UC_MODIFY_REPLY);
    Bend(reply, f, f.commandReplySize);
    Reply(cam, kUcSlot, d.from, std::move(reply), f);
    AdoptAddress(cam);
}

// A camera whose record names a new address moves its unicast sockets there.
// The reply to the change has already left from the old address.
void Fleet::Impl::AdoptAddress(Camera& cam) {
    std::string want;
    std::string have;
    {
        std::lock_guard lock(cam.mu);
        want = std::string(wire::SlotText(cam.record.NetIpAddr));
        have = cam.ip;
    }
    in_addr probe{};
    if (want == have || ::inet_pton(AF_INET, want.c_str(), &probe) != 1) {
        return;
    }
    for (auto& conn : std::vector(cam.conns)) {
        CloseConn(cam, conn);
    }
    cam.loop->Remove(cam.listenWatch);
    cam.listenWatch = nullptr;
    cam.listener.Reset();
    OpenUnicast(cam, want);
    RefreshTcp(cam);
}

void Fleet::Impl::Restart(Camera& cam, const Faults& f) {
    if (f.restartMs <= 0) {
        return;
    }
    {
        std::lock_guard lock(cam.mu);
        cam.restartUntil = Clock::now() + milliseconds(f.restartMs);
    }
    cam.pendingModify = false;
    for (auto& conn : std::vector(cam.conns)) {
        CloseConn(cam, conn);
    }
    RefreshTcp(cam);
    // A millisecond late, so that the end of the restart is certainly past.
    cam.loop->After(milliseconds(f.restartMs + 1), [this, &cam] {
        RefreshTcp(cam);
        Notify();
    });
}

int Fleet::Impl::ReplyDelay(Camera& cam, const Faults& f) {
    int delay = std::max(0, f.delayMs) + std::max(0, f.lateMs);
    if (f.jitterMs > 0) {
        delay += static_cast<int>(cam.rng() % static_cast<std::uint32_t>(f.jitterMs + 1));
    }
    return delay;
}

void Fleet::Impl::Reply(Camera& cam, std::size_t slot, const sockaddr_in& to,
                        std::vector<std::uint8_t> bytes, const Faults& f) {
    const int delay = ReplyDelay(cam, f);
    if (delay <= 0) {
        SendNow(cam, slot, to, bytes, f);
        return;
    }
    cam.loop->After(milliseconds(delay), [this, &cam, slot, to, bytes = std::move(bytes), f] {
        SendNow(cam, slot, to, bytes, f);
    });
}

void Fleet::Impl::SendNow(Camera& cam, std::size_t slot, const sockaddr_in& to,
                          const std::vector<std::uint8_t>& bytes, const Faults& f) {
    Fd other;
    int fd = cam.udp[slot].Get();
    if (!f.replyFrom.empty()) {
        other = OpenUdp(f.replyFrom, 0, false);
        fd = other.Get();
    }
    if (fd < 0) {
        return;
    }
    const auto* dest = reinterpret_cast<const sockaddr*>(&to);
    for (int g = 0; g < f.garbage; ++g) {
        std::vector<std::uint8_t> junk(1 + cam.rng() % 600);
        for (auto& b : junk) {
            b = static_cast<std::uint8_t>(cam.rng());
        }
        ::sendto(fd, junk.data(), junk.size(), 0, dest, sizeof to);
    }
    std::uint64_t sent = 0;
    for (int copy = 0; copy <= std::max(0, f.duplicates); ++copy) {
        if (::sendto(fd, bytes.data(), bytes.size(), 0, dest, sizeof to) >= 0) {
            ++sent;
        }
    }
    {
        std::lock_guard lock(cam.mu);
        cam.stats.replies += sent;
    }
    Notify();
}

// ---- Firmware on TCP ----

std::uint32_t Fleet::Impl::ConnEvents(const Camera& cam) const {
    bool stopReading = false;
    {
        std::lock_guard lock(cam.mu);
        stopReading = cam.faults.stopReadingTcp;
    }
    return stopReading ? EPOLLRDHUP : (EPOLLIN | EPOLLRDHUP);
}

void Fleet::Impl::RefreshTcp(Camera& cam) {
    bool want = false;
    std::string ip;
    {
        std::lock_guard lock(cam.mu);
        want = !cam.faults.refuseTcp && Clock::now() >= cam.restartUntil;
        ip = cam.ip;
    }
    if (want && !cam.listener.Valid()) {
        cam.listener = OpenListener(ip);
        if (cam.listener.Valid()) {
            cam.listenWatch = cam.loop->Add(cam.listener.Get(), EPOLLIN,
                                            [this, &cam](std::uint32_t) { OnAccept(cam); });
        }
    } else if (!want && cam.listener.Valid()) {
        cam.loop->Remove(cam.listenWatch);
        cam.listenWatch = nullptr;
        cam.listener.Reset();
    }
    const std::uint32_t events = ConnEvents(cam);
    for (auto& conn : cam.conns) {
        cam.loop->Modify(conn->watch, events);
    }
}

void Fleet::Impl::OnAccept(Camera& cam) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(cam.listener.Get(), reinterpret_cast<sockaddr*>(&peer), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        int one = 1;
        // Every reply header goes out as written, so a split header really
        // arrives in pieces.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_shared<Conn>();
        conn->fd.Reset(fd);
        conn->peerIp = IpText(peer.sin_addr);
        conn->peerPort = ntohs(peer.sin_port);
        std::weak_ptr<Conn> weak = conn;
        conn->watch = cam.loop->Add(fd, ConnEvents(cam), [this, &cam, weak](std::uint32_t events) {
            if (auto c = weak.lock()) {
                OnConn(cam, c, events);
            }
        });
        cam.conns.push_back(conn);
        {
            std::lock_guard lock(cam.mu);
            ++cam.stats.connections;
        }
        Notify();
    }
}

void Fleet::Impl::RecordPackage(Camera& cam, const Conn& conn) {
    if (!options_.keepPackages) {
        return;
    }
    Record(cam, Via::kTcpPackage, PORT_UPGRADE, conn.peerIp, conn.peerPort, cam.ip, conn.package);
}

void Fleet::Impl::CloseConn(Camera& cam, const std::shared_ptr<Conn>& conn) {
    if (!conn->open) {
        return;
    }
    conn->open = false;
    if (conn->haveHeader && !conn->complete) {
        RecordPackage(cam, *conn);
    }
    cam.loop->Remove(conn->watch);
    conn->watch = nullptr;
    conn->fd.Reset();
    std::erase(cam.conns, conn);
    Notify();
}

void Fleet::Impl::OnConn(Camera& cam, const std::shared_ptr<Conn>& conn, std::uint32_t events) {
    long closeAfter = -1;
    bool stopReading = false;
    {
        std::lock_guard lock(cam.mu);
        closeAfter = cam.faults.closeAfterBytes;
        stopReading = cam.faults.stopReadingTcp;
    }
    if (stopReading) {
        // Only a hang-up wakes a connection that is not read; once the peer has
        // gone there is nothing left to hold.
        if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
            CloseConn(cam, conn);
        }
        return;
    }
    static thread_local std::vector<std::uint8_t> buf(kMaxDatagram);
    for (;;) {
        ssize_t n = 0;
        if (!conn->haveHeader) {
            n = ::recv(conn->fd.Get(), conn->header.data() + conn->headerGot,
                       conn->header.size() - conn->headerGot, 0);
        } else if (!conn->complete) {
            std::size_t want = conn->expected - conn->got;
            if (closeAfter >= 0) {
                const auto limit = static_cast<std::size_t>(closeAfter);
                if (conn->got >= limit) {
                    CloseConn(cam, conn);
                    return;
                }
                want = std::min(want, limit - conn->got);
            }
            n = ::recv(conn->fd.Get(), buf.data(), std::min(want, buf.size()), 0);
            if (n > 0) {
                conn->Take(buf.data(), static_cast<std::size_t>(n), options_.keepPackages);
            }
        } else {
            // Anything behind the package is read and dropped.
            n = ::recv(conn->fd.Get(), buf.data(), buf.size(), 0);
        }
        if (n == 0) {
            CloseConn(cam, conn);
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                CloseConn(cam, conn);
            }
            return;
        }
        if (!conn->haveHeader) {
            conn->headerGot += static_cast<std::size_t>(n);
            if (conn->headerGot < conn->header.size()) {
                continue;
            }
            conn->haveHeader = true;
            Record(cam, Via::kTcpHeader, PORT_UPGRADE, conn->peerIp, conn->peerPort, cam.ip,
                   {conn->header.begin(), conn->header.end()});
            Notify();
            const wire::MsgHeader h = wire::DecodeHeader(conn->header.data());
            if (!h.IsGenuine() || h.code != MSG_UPGRADE_START) {
                conn->complete = true;  // nothing of a package follows
                CloseConn(cam, conn);
                return;
            }
            conn->expected = h.length;
            // The length is the peer's word: room grows with what really
            // arrives, so a header claiming 4 GiB costs nothing up front.
            conn->package.reserve(options_.keepPackages
                                      ? std::min<std::size_t>(h.length, std::size_t{16} << 20)
                                      : kPackageHeaderSize);
        }
        if (!conn->complete && conn->got == conn->expected) {
            OnPackage(cam, conn);
        }
    }
}

void Fleet::Impl::OnPackage(Camera& cam, const std::shared_ptr<Conn>& conn) {
    conn->complete = true;
    RecordPackage(cam, *conn);
    const PackageCheck check = conn->Check(options_.keepPackages);
    Faults f;
    {
        std::lock_guard lock(cam.mu);
        if (options_.keepPackages) {
            cam.package = conn->package;
        }
        ++cam.stats.upgrades;
        f = cam.faults;
    }
    Notify();
    if (f.silent || f.silentTo.count(MSG_UPGRADE_START) != 0) {
        return;
    }
    // What the camera writes, in order: flash steps, then the result.
    std::vector<std::vector<std::uint8_t>> headers;
    if (check.ok) {
        for (std::int32_t step : f.flashSteps) {
            headers.push_back(HeaderOnly(MSG_FLASH_PROGRESS, step));
        }
    }
    const std::int32_t status = check.ok ? f.upgradeStatus : kStatusBadPackage;
    if (!f.noResult) {
        headers.push_back(HeaderOnly(MSG_UPGRADE_RESULT, status));
    }
    for (auto& h : headers) {
        Bend(h, f, 0);
    }
    const bool restarts = check.ok && !f.noResult && status == UPG_STATUS_OK;
    const std::size_t piece =
        f.splitHeaderBytes > 0 ? static_cast<std::size_t>(f.splitHeaderBytes) : wire::kHeaderSize;
    auto when = Clock::now() + milliseconds(ReplyDelay(cam, f));
    std::weak_ptr<Conn> weak = conn;
    for (std::size_t k = 0; k < headers.size(); ++k) {
        const bool last = k + 1 == headers.size();
        for (std::size_t off = 0; off < headers[k].size(); off += piece) {
            const bool whole = off + piece >= headers[k].size();
            std::vector<std::uint8_t> bytes(
                headers[k].begin() + static_cast<std::ptrdiff_t>(off),
                headers[k].begin() +
                    static_cast<std::ptrdiff_t>(std::min(off + piece, headers[k].size())));
            cam.loop->At(when, [this, &cam, weak, bytes = std::move(bytes), whole, last, restarts,
                                version = check.version, f] {
                auto c = weak.lock();
                if (!c || !c->open) {
                    return;
                }
                ::send(c->fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (whole) {
                    std::lock_guard lock(cam.mu);
                    ++cam.stats.replies;
                }
                if (whole && last && restarts) {
                    {
                        std::lock_guard lock(cam.mu);
                        std::memset(cam.record.strSoftVer, 0, sizeof cam.record.strSoftVer);
                        wire::PutSlotText(cam.record.strSoftVer,
                                          version.substr(0, sizeof cam.record.strSoftVer - 1));
                    }
                    Restart(cam, f);
                }
                Notify();
            });
            if (!whole) {
                when += milliseconds(std::max(0, f.splitPauseMs));
            }
        }
        when += milliseconds(std::max(0, f.flashStepMs));
    }
}

// ---- Fleet ----

Fleet::Fleet(std::vector<CameraSpec> specs, FleetOptions options)
    : impl_(std::make_unique<Impl>(std::move(specs), options)) {}

Fleet::~Fleet() = default;

std::size_t Fleet::size() const {
    return impl_->Size();
}

DeviceInfo Fleet::Record(std::size_t i) const {
    const Camera& cam = impl_->At(i);
    std::lock_guard lock(cam.mu);
    return cam.record;
}

std::string Fleet::BoundIp(std::size_t i) const {
    const Camera& cam = impl_->At(i);
    std::lock_guard lock(cam.mu);
    return cam.ip;
}

std::vector<Receipt> Fleet::Received(std::size_t i) const {
    const Camera& cam = impl_->At(i);
    std::lock_guard lock(cam.mu);
    return cam.received;
}

void Fleet::ClearReceived() {
    for (std::size_t i = 0; i < impl_->Size(); ++i) {
        Camera& cam = impl_->At(i);
        std::lock_guard lock(cam.mu);
        cam.received.clear();
    }
}

Faults Fleet::GetFaults(std::size_t i) const {
    const Camera& cam = impl_->At(i);
    std::lock_guard lock(cam.mu);
    return cam.faults;
}

void Fleet::SetFaults(std::size_t i, const Faults& faults) {
    Camera& cam = impl_->At(i);
    {
        std::lock_guard lock(cam.mu);
        cam.faults = faults;
    }
    // The upgrade port opens or closes, and connections start or stop reading,
    // on the camera's own thread.
    Impl* impl = impl_.get();
    cam.loop->Post([impl, &cam] { impl->RefreshTcp(cam); });
}

void Fleet::SetAllFaults(const Faults& faults) {
    for (std::size_t i = 0; i < impl_->Size(); ++i) {
        SetFaults(i, faults);
    }
}

std::vector<std::uint8_t> Fleet::Package(std::size_t i) const {
    const Camera& cam = impl_->At(i);
    std::lock_guard lock(cam.mu);
    return cam.package;
}

std::optional<std::int32_t> Fleet::LastTimeSync(std::size_t i) const {
    const Camera& cam = impl_->At(i);
    std::lock_guard lock(cam.mu);
    return cam.timeSync;
}

bool Fleet::Restarting(std::size_t i) const {
    const Camera& cam = impl_->At(i);
    std::lock_guard lock(cam.mu);
    return Clock::now() < cam.restartUntil;
}

CameraStats Fleet::Stats(std::size_t i) const {
    const Camera& cam = impl_->At(i);
    std::lock_guard lock(cam.mu);
    return cam.stats;
}

std::uint64_t Fleet::TotalRepliesSent() const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < impl_->Size(); ++i) {
        total += Stats(i).replies;
    }
    return total;
}

std::optional<std::size_t> Fleet::FindBySerial(const std::string& serial) const {
    for (std::size_t i = 0; i < impl_->Size(); ++i) {
        const DeviceInfo r = Record(i);
        if (wire::SlotText(r.strSerialNo) == serial) {
            return i;
        }
    }
    return std::nullopt;
}

bool Fleet::WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout) const {
    return impl_->WaitFor(condition, timeout);
}

}  // namespace qdx::sim
