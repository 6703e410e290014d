// The simulated fleet's inner parts, shared by its three files: fleet.cpp
// (the fleet, its sockets and cameras), fleet_udp.cpp (search, commands and
// modify on UDP) and fleet_tcp.cpp (firmware on TCP).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "event_loop.h"
#include "package/package.h"
#include "sim/fleet.h"
#include "sim/package_check.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace qdx::sim {

using std::chrono::milliseconds;

// The camera's UDP ports, in the order of Camera::udp.
enum UdpSlot : std::size_t { kMcSlot, kCmdSlot, kUcSlot, kBcSlot, kUdpSlots };
constexpr std::array<std::uint16_t, kUdpSlots> kUdpPorts{PORT_MC_DEVICE, PORT_DEVICE_CMD,
                                                         PORT_UC_MODIFY, PORT_BC};

constexpr std::size_t kMaxDatagram = 65536;

std::string IpText(in_addr a);
sockaddr_in MakeAddr(const std::string& ip, std::uint16_t port);
std::string Errno(const std::string& what);
// A UDP socket on ip:port. Reuse is on: the library's unicast socket holds
// 0.0.0.0:60022 with reuse, and the fleet's group socket 0.0.0.0:60007.
Fd OpenUdp(const std::string& ip, std::uint16_t port, bool broadcast);
// The camera's firmware listener on ip, port 60008.
// With a queue of none (queueNone), one connection fills it.
Fd OpenListener(const std::string& ip, bool queueNone = false);

struct Datagram {
    std::vector<std::uint8_t> bytes;
    sockaddr_in from{};
    in_addr to{};
};

// The proper reply bytes bent by the faults that shape every reply.
void Bend(std::vector<std::uint8_t>& bytes, const Faults& f, int sizeOverride);
std::vector<std::uint8_t> HeaderOnly(std::uint32_t code, std::int32_t param = 0);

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
    // From its upgrade header until the result is written or it closes.
    bool transfer = false;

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
    std::uint64_t transfersOpen = 0;
    Clock::time_point restartUntil{};

    // Loop thread only.
    std::array<Fd, kUdpSlots> udp;
    std::array<EventLoop::Watch*, kUdpSlots> udpWatch{};
    Fd listener;
    EventLoop::Watch* listenWatch = nullptr;
    // With dropSyn: the connection of the camera's own that fills the
    // listener's queue (the listener is then not watched).
    Fd synFiller;
    std::vector<std::shared_ptr<Conn>> conns;
    bool pendingModify = false;
    sockaddr_in pendingFrom{};
    std::mt19937 rng;
};

class Fleet::Impl {
  public:
    Impl(std::vector<CameraSetup> setups, FleetOptions options);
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

    // Upgrade transfers under way over the whole fleet and to each camera,
    // and the most at once.
    void TransferBegins(Camera& cam, const Conn& conn);
    void TransferEnds(Camera& cam, Conn& conn);
    std::size_t TransfersOpen() const { return transfersOpen_.load(); }
    std::size_t MostTransfersOpen() const { return mostTransfersOpen_.load(); }

  private:
    std::atomic<std::size_t> transfersOpen_{0};
    std::atomic<std::size_t> mostTransfersOpen_{0};
    // The descriptors of the transfers open now, for TransferBegins.
    std::mutex transferFdsMu_;
    std::vector<int> transferFds_;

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

    void HandleMulticast(Camera& cam, const wire::MsgHeader& h, const Datagram& d, const Faults& f);
    void AnswerBroadcastSearch(Camera& cam, const Datagram& d, const Faults& f);
    void RebootOrReset(Camera& cam, const Datagram& d, const Faults& f, bool reset);
    void ApplyMulticastModify(Camera& cam, const Datagram& d, const Faults& f);
    void ApplyUnicastModify(Camera& cam, const Datagram& d, const Faults& f);
    void AdoptAddress(Camera& cam);
    void Restart(Camera& cam, const Faults& f);

    void OnAccept(Camera& cam);
    void OnConn(Camera& cam, const std::shared_ptr<Conn>& conn, std::uint32_t events);
    void CloseConn(Camera& cam, const std::shared_ptr<Conn>& conn);
    void OnPackage(Camera& cam, const std::shared_ptr<Conn>& conn);
    void RestartInto(Camera& cam, const std::string& version, const Faults& f);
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

}  // namespace qdx::sim
