// Simulated cameras in a network namespace of their own, for what cannot share
// the library's namespace (the broadcast search binds port 60011 without the
// reuse option). A forked child moves to a new namespace inside the test's own
// private one, joined to it by a veth pair, and runs a fleet there; the veth
// and the namespace vanish with the child. One at a time per process.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/fleet.h"

namespace qdx::test {

struct CameraNamespaceOptions {
    // This side of the veth; the cameras' addresses (from their setups) go on
    // the other side, in the same /24.
    std::string hostIp = "198.18.0.1";
    // Send the limited broadcast (and, if set, the multicast group) through
    // the veth instead of loopback.
    bool routeBroadcast = true;
    bool routeMulticast = false;
    sim::FleetOptions fleet;
};

class CameraNamespace {
  public:
    // Runs in the child for every Ask: gets the child's fleet and the command,
    // returns the answer. 'q' is taken (it ends the child).
    using Handler = std::function<char(sim::Fleet& fleet, char command)>;

    // Call before this process starts threads of its own: it forks.
    CameraNamespace(std::vector<sim::CameraSetup> setups, CameraNamespaceOptions options,
                    Handler handler = {});
    ~CameraNamespace();
    CameraNamespace(const CameraNamespace&) = delete;
    CameraNamespace& operator=(const CameraNamespace&) = delete;

    // True when the child's fleet is up and reachable; else Error() says why.
    bool Ready() const { return ready_; }
    const std::string& Error() const { return error_; }

    // Hands command to the child's handler; its answer ('\0' when the child is gone).
    char Ask(char command) const;

  private:
    pid_t child_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool ready_ = false;
    std::string error_;
};

}  // namespace qdx::test
