// What the network benchmarks share: the simulated fleet that tests/fleet_net.sh
// started around them (its control sockets, its counters, its cameras'
// addresses), the host namespace's own drop counters, and the end of a search.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "qdxnet.h"

struct sockaddr_in;

namespace qdx::bench {

// The fleet of the harness this process runs in (QDX_FLEET_SOCKETS,
// QDX_FLEET_CAMERAS, QDX_FLEET_READY_SECONDS), driven through `qdxsim ctl`.
// Aborts with a message when not run by tests/fleet_net.sh.
class HarnessFleet {
  public:
    explicit HarnessFleet(std::string qdxsim);

    std::size_t Cameras() const { return cameras_; }
    std::size_t Namespaces() const { return sockets_.size(); }
    double ReadySeconds() const { return readySeconds_; }

    // Sums over every qdxsim of `qdxsim ctl SOCK stats`.
    struct Stats {
        std::uint64_t replies = 0;
        std::uint64_t upgrades = 0;
    };
    Stats TotalStats() const;

    // `qdxsim ctl SOCK faults all SWITCH...` for every qdxsim of the fleet.
    void SetFaults(const std::vector<std::string>& switches) const;

    // Camera k's address as the harness lays them out on its first segment:
    // 198.18.(1 + k / 250).(1 + k % 250).
    static std::string CameraIp(std::size_t k);

  private:
    std::string Control(const std::string& socket, const std::vector<std::string>& command) const;

    std::string qdxsim_;
    std::vector<std::string> sockets_;
    std::size_t cameras_ = 0;
    double readySeconds_ = 0;
};

// Counters of this network namespace's protocols (/proc/net/snmp, e.g. "Udp"
// "RcvbufErrors": datagrams dropped because the socket's receive buffer was
// full; "Tcp" "OutSegs": segments sent) and of the kernel's input backlog
// (/proc/net/softnet_stat, dropped, all CPUs; not per namespace).
std::uint64_t SnmpCounter(const std::string& protocol, const std::string& name);
std::uint64_t BacklogDrops();

// Waits until the multicast search of this context has ended by itself (its
// busy flag is clear again); false after timeout.
bool WaitSearchEnd(SearchContext* handle, std::chrono::milliseconds timeout);

// The cameras' side of a search burst. A UDP socket on the cameras' port with
// address reuse, joined to the search group; aborts with `cannotBind` when the
// port cannot be bound.
int OpenCameraPort(const char* cannotBind);

// Waits up to 10 s for a search request on fd and gives its sender; aborts
// without one.
sockaddr_in ReceiveSearchRequest(int fd);

// Reads and drops what is queued on fd, so the next search starts clean.
void DrainSocket(int fd);

// Sends `total` datagrams to `to` in batches of 64: datagram i is reply
// i % n of the n `size`-byte replies laid end to end in `replies`. With
// `perSecond` > 0 the sending keeps to that rate. A datagram the sender's own
// stack refused counts as tried, not sent.
struct BurstSent {
    std::size_t sent = 0;
    double seconds = 0;
};
BurstSent SendReplies(int fd, const sockaddr_in& to, const std::vector<std::uint8_t>& replies,
                      std::size_t size, std::size_t total, double perSecond);

}  // namespace qdx::bench
