// The camera side on UDP: the searches, the commands, the modify and the time
// sync, each answered from the camera's own address, faults applied.
#include <fcntl.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>

#include "base/net_cards.h"
#include "fleet_impl.h"

extern char** environ;

namespace qdx::sim {
namespace {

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

// Where a camera sends its answer to a multicast search or a multicast modify:
// the requester's address at PORT_MC_LOCAL, whatever port the request left
// from. A requester whose socket could not bind that port hears nothing, as
// with real cameras. (The broadcast search is answered at the request's own
// port, which is PORT_BC whenever the search could bind it.)
sockaddr_in ToListener(const sockaddr_in& from, std::uint16_t port) {
    sockaddr_in to = from;
    to.sin_port = htons(port);
    return to;
}

// A camera given a new address takes it on its wire, as a real one would: the
// address is added (as a /32, so that no route of the namespace changes) to
// the card that holds the camera's old address, unless the namespace has it
// already. The camera then answers from it and is found by ARP; whether a host
// reaches it by unicast is that host's routing, as on a real network. False
// when the address could not be added (the camera then cannot send from it).
bool TakeAddressOnWire(const std::string& have, const std::string& want) {
    in_addr w{};
    in_addr h{};
    if (::inet_pton(AF_INET, want.c_str(), &w) != 1 ||
        ::inet_pton(AF_INET, have.c_str(), &h) != 1) {
        return false;
    }
    std::string card;
    for (const base::NetCard& c : base::ListIpv4Addresses()) {
        if (c.address == w.s_addr) {
            return true;
        }
        if (c.address == h.s_addr) {
            card = c.name;
        }
    }
    if (card.empty()) {
        return false;
    }
    const std::string address = want + "/32";
    const char* argv[] = {"ip", "-4", "addr", "add", address.c_str(), "dev", card.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc =
        ::posix_spawnp(&pid, "ip", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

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
            HandleMulticast(cam, h, d, f);
            break;
        case PORT_BC:
            if (h.code == MSG_BC_SEARCH) {
                AnswerBroadcastSearch(cam, d, f);
            }
            break;
        case PORT_UC_MODIFY:
            if (h.code == MSG_UC_MODIFY && d.bytes.size() >= wire::kUcModifySize) {
                ApplyUnicastModify(cam, d, f);
            }
            break;
        case PORT_DEVICE_CMD:
            if (h.code == MSG_REBOOT || h.code == MSG_RESET) {
                RebootOrReset(cam, d, f, h.code == MSG_RESET);
            }
            break;
        default:
            break;
    }
}

// The group's port: a search is answered, a modify header waits for its
// record datagram, a time sync is kept.
void Fleet::Impl::HandleMulticast(Camera& cam, const wire::MsgHeader& h, const Datagram& d,
                                  const Faults& f) {
    if (h.code == MSG_MC_SEARCH) {
        std::vector<std::uint8_t> reply = HeaderOnly(MSG_MC_SEARCH_REPLY);
        {
            std::lock_guard lock(cam.mu);
            const auto* p = reinterpret_cast<const std::uint8_t*>(&cam.record);
            reply.insert(reply.end(), p, p + sizeof cam.record);
        }
        Bend(reply, f, f.searchReplySize);
        Reply(cam, kMcSlot, ToListener(d.from, PORT_MC_LOCAL), std::move(reply), f);
    } else if (h.code == MSG_MC_MODIFY) {
        cam.pendingModify = true;
        cam.pendingFrom = d.from;
    } else if (h.code == MSG_TIME_SYNC) {
        std::lock_guard lock(cam.mu);
        cam.timeSync = h.param;
    }
}

void Fleet::Impl::AnswerBroadcastSearch(Camera& cam, const Datagram& d, const Faults& f) {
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

void Fleet::Impl::RebootOrReset(Camera& cam, const Datagram& d, const Faults& f, bool reset) {
    {
        std::lock_guard lock(cam.mu);
        if (reset) {
            cam.record = cam.factory;
            ++cam.stats.resets;
        } else {
            ++cam.stats.reboots;
        }
    }
    // Silent from this moment: a second request right behind the first finds
    // the camera already restarting.
    Restart(cam, f);
    auto reply = HeaderOnly(reset ? MSG_RESET_REPLY : MSG_REBOOT_REPLY);
    Bend(reply, f, f.commandReplySize);
    Reply(cam, kCmdSlot, d.from, std::move(reply), f);
    if (reset) {
        AdoptAddress(cam);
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
        if (!f.keepsRecord) {
            cam.record = incoming;
            ++cam.stats.modifies;
        }
    }
    auto reply = HeaderOnly(MSG_MC_MODIFY_REPLY);
    Bend(reply, f, f.commandReplySize);
    Reply(cam, kMcSlot, ToListener(d.from, PORT_MC_LOCAL), std::move(reply), f);
    AdoptAddress(cam);
}

void Fleet::Impl::ApplyUnicastModify(Camera& cam, const Datagram& d, const Faults& f) {
    DeviceInfoBrief brief;
    std::memcpy(&brief, d.bytes.data() + wire::kHeaderSize, sizeof brief);
    if (!f.keepsRecord) {
        std::lock_guard lock(cam.mu);
        wire::ApplyBrief(brief, cam.record);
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
    TakeAddressOnWire(have, want);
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

}  // namespace qdx::sim
