// qdxsim ctl SOCKET COMMAND [ARGS...]: sends one control command to a running
// fleet and prints its reply; the exit status says whether the fleet took it.
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "event_loop.h"
#include "qdxsim_tool.h"

namespace qdx::sim::tool {

int RunControl(int argc, char** argv) {
    if (argc < 4) {
        Fail("usage: qdxsim ctl SOCKET COMMAND [ARGS...]");
    }
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un a = UnixAddress(argv[2]);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        std::cerr << "qdxsim ctl: cannot connect to " << argv[2] << ": " << std::strerror(errno)
                  << "\n";
        return 2;
    }
    std::string line;
    for (int k = 3; k < argc; ++k) {
        line += (k > 3 ? " " : "") + std::string(argv[k]);
    }
    WriteAll(fd.Get(), line + "\n");
    std::string reply;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd.Get(), buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        reply.append(buf, static_cast<std::size_t>(n));
    }
    std::cout << reply;
    return reply.rfind("error", 0) == 0 || reply.empty() ? 1 : 0;
}

}  // namespace qdx::sim::tool
