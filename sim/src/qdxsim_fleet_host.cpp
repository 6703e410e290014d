// qdxsim_fleet_host: simulated fleets made and driven over the control channel
// (fleet_control.h) by a program in another process, such as a window test
// built for Windows and run under Wine beside it. Listens on 127.0.0.1 only,
// in a private network namespace only, and serves one asker at a time; the
// fleets an asker made go when its connection closes.
//   qdxsim_fleet_host --port 47610 --ready /tmp/x/port
// --ready names a file that gets the port once the socket listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "fleet_control.h"
#include "qdxsim_tool.h"
#include "sim/netns_guard.h"

namespace {

// One asker: a line in, a line out, until it closes.
void Serve(int fd) {
    qdx::sim::FleetHost host;
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            nlohmann::json answer;
            try {
                answer = host.Handle(nlohmann::json::parse(line));
            } catch (const std::exception& e) {
                answer = {{"ok", false}, {"error", std::string("bad request: ") + e.what()}};
            }
            if (!qdx::sim::tool::WriteAll(
                    fd,
                    answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")) {
                return;
            }
        }
    }
}

int Listen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 4) != 0) {
        std::perror("qdxsim_fleet_host: listen");
        std::exit(2);
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"simulated fleets driven over a control channel on 127.0.0.1"};
    int port = 0;
    std::string ready;
    app.add_option("--port", port, "TCP port on 127.0.0.1 (0: any)")->check(CLI::Range(0, 65535));
    app.add_option("--ready", ready, "file that gets the port once the socket listens");
    CLI11_PARSE(app, argc, argv);
    qdx::test::RequirePrivateNetwork();

    const int listener = Listen(port);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    if (!ready.empty()) {
        const std::string part = ready + ".part";
        std::ofstream(part) << ntohs(a.sin_port) << "\n";
        std::rename(part.c_str(), ready.c_str());
    }
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("qdxsim_fleet_host: accept");
            return 2;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Serve(fd);
        ::close(fd);
    }
}
