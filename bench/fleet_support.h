// What the network benchmarks share: the simulated fleet that tests/fleet_net.sh
// started around them (its control sockets, its counters, its cameras'
// addresses), the host namespace's own drop counters, and the end of a search.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "qdxnet.h"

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

}  // namespace qdx::bench
