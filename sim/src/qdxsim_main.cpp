// qdxsim: a fleet of simulated cameras as a process, for the namespace harness,
// benchmarks and demos. Scripts talk to it through a unix control socket:
//   qdxsim --count 50 --first-ip 198.18.1.1 --control /tmp/f.sock &
//   qdxsim ctl /tmp/f.sock dump
// This file picks the way of running (server, ctl, probe) and holds the
// helpers the three share.
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "qdxsim_tool.h"

namespace qdx::sim::tool {

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "qdxsim: " << message << "\n";
    std::exit(2);
}

bool ParseSize(const std::string& text, std::size_t* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0') {
        return false;
    }
    *out = static_cast<std::size_t>(v);
    return true;
}

sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
        Fail("control socket path too long: " + path);
    }
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

}  // namespace qdx::sim::tool

int main(int argc, char** argv) {
    namespace tool = qdx::sim::tool;
    if (argc >= 2 && std::string(argv[1]) == "ctl") {
        return tool::RunControl(argc, argv);
    }
    if (argc >= 2 && std::string(argv[1]) == "probe") {
        return tool::RunProbe(argc, argv);
    }
    return tool::RunServer(argc, argv);
}
