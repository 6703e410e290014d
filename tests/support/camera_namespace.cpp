#include "camera_namespace.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

#include "process.h"

namespace qdx::test {
namespace {

constexpr const char* kHostLink = "qdxh0";
constexpr const char* kCameraLink = "qdxc0";

void Put(int fd, char c) {
    (void)!::write(fd, &c, 1);
}

char Get(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : '\0';
}

// The child: never returns.
[[noreturn]] void RunChild(int toHost, int fromHost, std::vector<sim::CameraSetup> setups,
                           const CameraNamespaceOptions& options,
                           const CameraNamespace::Handler& handler) {
    int code = 0;
    try {
        if (::unshare(CLONE_NEWNET) != 0) {
            throw std::runtime_error("cannot make a network namespace");
        }
        Put(toHost, 'u');
        if (Get(fromHost) != 'v') {
            ::_exit(1);
        }
        bool ok = RunQuietly({"ip", "link", "set", "lo", "up"});
        for (const auto& s : setups) {
            ok = ok && RunQuietly({"ip", "addr", "add", s.ip + "/24", "dev", kCameraLink});
        }
        ok = ok && RunQuietly({"ip", "link", "set", kCameraLink, "up"}) &&
             RunQuietly({"ip", "route", "add", "224.0.0.0/4", "dev", kCameraLink});
        if (!ok) {
            throw std::runtime_error("cannot set up the camera side of the veth");
        }
        auto fleet = std::make_unique<sim::Fleet>(std::move(setups), options.fleet);
        Put(toHost, 'r');
        for (char c = Get(fromHost); c != 'q' && c != '\0'; c = Get(fromHost)) {
            Put(toHost, handler ? handler(*fleet, c) : '?');
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "camera namespace: %s\n", e.what());
        Put(toHost, 'E');
        code = 1;
    }
    ::_exit(code);
}

}  // namespace

CameraNamespace::CameraNamespace(std::vector<sim::CameraSetup> setups,
                                 CameraNamespaceOptions options, Handler handler) {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) {
        error_ = "no pipe";
        return;
    }
    child_ = ::fork();
    if (child_ == 0) {
        ::close(up[0]);
        ::close(down[1]);
        RunChild(up[1], down[0], std::move(setups), options, handler);
    }
    ::close(up[1]);
    ::close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
    if (child_ < 0 || Get(fromChild_) != 'u') {
        error_ = "the child could not make its namespace";
        return;
    }
    bool ok = RunQuietly({"ip", "link", "add", kHostLink, "type", "veth", "peer", "name",
                          kCameraLink, "netns", std::to_string(child_)}) &&
              RunQuietly({"ip", "addr", "add", options.hostIp + "/24", "dev", kHostLink}) &&
              RunQuietly({"ip", "link", "set", kHostLink, "up"});
    if (ok && options.routeBroadcast) {
        ok = RunQuietly({"ip", "route", "replace", "255.255.255.255/32", "dev", kHostLink});
    }
    if (ok && options.routeMulticast) {
        ok = RunQuietly({"ip", "route", "replace", "224.0.0.0/4", "dev", kHostLink});
    }
    if (!ok) {
        error_ = "cannot set up the veth";
        return;
    }
    Put(toChild_, 'v');
    ready_ = Get(fromChild_) == 'r';
    if (!ready_) {
        error_ = "the child's fleet did not start";
    }
}

CameraNamespace::~CameraNamespace() {
    if (toChild_ >= 0) {
        Put(toChild_, 'q');
        ::close(toChild_);
    }
    if (child_ > 0) {
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    if (fromChild_ >= 0) {
        ::close(fromChild_);
    }
    // Back to loopback, for what runs after.
    RunQuietly({"ip", "route", "replace", "255.255.255.255/32", "dev", "lo"});
    RunQuietly({"ip", "route", "replace", "224.0.0.0/4", "dev", "lo"});
}

char CameraNamespace::Ask(char command) const {
    Put(toChild_, command);
    return Get(fromChild_);
}

}  // namespace qdx::test
