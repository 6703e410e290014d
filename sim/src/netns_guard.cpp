#include "sim/netns_guard.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qdx::test {
namespace {

std::string LinkTarget(const char* path) {
    char buf[256];
    ssize_t n = ::readlink(path, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Loopback, and 198.18.0.0/15, which our scripts give every test host: an
// address outside these belongs to a network that is not ours.
bool IsOwnAddress(in_addr_t hostOrder) {
    return (hostOrder >> 24) == 127 || (hostOrder >> 17) == (0xC6120000u >> 17);
}

const char* Refusal() {
    const std::string self = LinkTarget("/proc/self/ns/net");
    if (self.empty()) {
        return "cannot read this process's network namespace";
    }
    const std::string init = LinkTarget("/proc/1/ns/net");
    if (!init.empty() && init == self) {
        return "running in the network namespace of process 1";
    }
    const char* host = std::getenv("QDX_HOST_NETNS");
    if (host != nullptr && self == host) {
        return "running in the network namespace the harness started from";
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return "cannot list the interfaces";
    }
    const char* why = nullptr;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            if (!IsOwnAddress(ntohl(a->sin_addr.s_addr))) {
                why = "an interface has an address outside 127.0.0.0/8 and 198.18.0.0/15";
                break;
            }
        }
    }
    ::freeifaddrs(list);
    return why;
}

}  // namespace

bool InPrivateNetwork() {
    return Refusal() == nullptr;
}

void RequirePrivateNetwork() {
    if (const char* why = Refusal()) {
        std::fprintf(stderr,
                     "refusing to open sockets: %s. Run this through tests/netns_run.sh "
                     "(ctest does).\n",
                     why);
        std::abort();
    }
}

}  // namespace qdx::test
