// Who holds a UDP port of this machine, and what the kernel dropped for this
// process's own sockets: read from the system's socket table (Linux's
// /proc/net/udp and /proc/PID/fd; port_use_posix.cpp). Where there is no such
// table (Windows, where Wine would even show the Linux host's) nothing is
// known: no sockets, no owners, no drops. qdxctl and Orvelle say with these
// why a search heard nothing or lost replies; qdxctl doctor lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qdx::base {

// One row of the socket table: a UDP socket of this network namespace.
struct UdpSocketRow {
    std::uint32_t localAddress = 0;  // network order
    std::uint16_t localPort = 0;
    std::uint64_t inode = 0;
    std::uint64_t drops = 0;  // datagrams the kernel dropped for this socket
};
// The rows of a table in /proc/net/udp's form (its first line names the
// columns); lines that do not parse are skipped.
std::vector<UdpSocketRow> ParseUdpTable(const std::string& text);
// The table as the system has it now.
std::vector<UdpSocketRow> ReadUdpTable();

// A process that holds a socket, when the system tells (another user's
// processes are readable only as root).
struct SocketOwner {
    int pid = 0;
    std::string command;  // its name, as /proc/PID/comm has it
};
std::vector<SocketOwner> OwnersOfSocket(std::uint64_t inode);
// Whether the socket is one of this process's own descriptors.
bool IsOwnSocket(std::uint64_t inode);
// "qdxsim (pid 42), nc (pid 7)"; "another program" when none is known.
std::string OwnersText(const std::vector<SocketOwner>& owners);

// The program that holds a UDP port, as a user reads it: "qdxsim (pid 42)",
// "another program" when the system does not tell; empty when the port is
// free or held by this process itself.
std::string PortHolder(std::uint16_t port);

// Replies the kernel dropped for this process's own socket on the port: the
// drops column of the socket table; nothing when it holds no such socket.
std::optional<std::uint64_t> OwnSocketDrops(std::uint16_t port);

}  // namespace qdx::base
