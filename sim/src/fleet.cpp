// The camera side of the protocol. Every camera binds its own address for its
// unicast ports; one fleet socket hears the multicast group (and, on request,
// the broadcast port) and hands each request to every camera, which answers
// from its own address. All socket work of a camera runs on its event loop.
#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <stdexcept>

#include "fleet_impl.h"

namespace qdx::sim {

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

Fd OpenUdp(const std::string& ip, std::uint16_t port, bool broadcast) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return fd;
    }
    int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd.Get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    // A camera told to move to an address this namespace does not have yet
    // binds it all the same; the address is put on its card right before
    // (fleet_udp.cpp), so that it answers from there as a real camera would.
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

Fd OpenListener(const std::string& ip, bool queueNone) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return fd;
    }
    int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd.Get(), IPPROTO_IP, IP_FREEBIND, &one, sizeof one);
    const sockaddr_in a = MakeAddr(ip, PORT_UPGRADE);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.Get(), queueNone ? 0 : 128) != 0) {
        fd.Reset();
    }
    return fd;
}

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

std::vector<std::uint8_t> HeaderOnly(std::uint32_t code, std::int32_t param) {
    const auto h = wire::EncodeHeader(code, param);
    return {h.begin(), h.end()};
}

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

Fleet::Impl::Impl(std::vector<CameraSetup> setups, FleetOptions options) : options_(options) {
    RaiseFileLimit(setups.size());
    const std::size_t threads = static_cast<std::size_t>(std::clamp(options_.threads, 1, 64));
    for (std::size_t l = 0; l < threads; ++l) {
        loops_.push_back(std::make_unique<EventLoop>());
    }
    byLoop_.resize(threads);
    const std::uint32_t seed =
        options_.seed != 0 ? options_.seed
                           : static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < setups.size(); ++i) {
        auto cam = std::make_unique<Camera>();
        cam->index = i;
        cam->loop = loops_[i % threads].get();
        cam->factory = setups[i].info;
        cam->record = setups[i].info;
        cam->faults = setups[i].faults;
        cam->rng.seed(seed + static_cast<std::uint32_t>(i));
        if (!OpenUnicast(*cam, setups[i].ip)) {
            const bool limit = errno == EMFILE;
            std::string why = Errno("camera " + std::to_string(i) + " cannot bind " + setups[i].ip);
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

// ---- Fleet ----

Fleet::Fleet(std::vector<CameraSetup> setups, FleetOptions options)
    : impl_(std::make_unique<Impl>(std::move(setups), options)) {}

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

std::size_t Fleet::TransfersOpen() const {
    return impl_->TransfersOpen();
}

std::size_t Fleet::MostTransfersOpen() const {
    return impl_->MostTransfersOpen();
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
