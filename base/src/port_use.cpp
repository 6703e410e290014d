// The socket table's reading and the port questions asked of it, alike on
// every system; the table itself and the owners come from port_use_posix.cpp
// or port_use_win.cpp.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "base/port_use.h"

namespace qdx::base {

std::vector<UdpSocketRow> ParseUdpTable(const std::string& text) {
    std::vector<UdpSocketRow> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        std::istringstream f(line);
        std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode, ref, ptr,
            drops;
        if (!(f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >>
              inode >> ref >> ptr >> drops)) {
            continue;
        }
        const std::size_t colon = local.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        UdpSocketRow r;
        // The address as the kernel's 32-bit word in hex: network order read
        // as a host-order number on this machine.
        r.localAddress =
            static_cast<std::uint32_t>(std::strtoul(local.substr(0, colon).c_str(), nullptr, 16));
        r.localPort =
            static_cast<std::uint16_t>(std::strtoul(local.substr(colon + 1).c_str(), nullptr, 16));
        r.inode = std::strtoull(inode.c_str(), nullptr, 10);
        r.drops = std::strtoull(drops.c_str(), nullptr, 10);
        rows.push_back(r);
    }
    return rows;
}

std::string OwnersText(const std::vector<SocketOwner>& owners) {
    if (owners.empty()) {
        return "another program";
    }
    std::string text;
    for (const SocketOwner& o : owners) {
        text += (text.empty() ? "" : ", ") + o.command + " (pid " + std::to_string(o.pid) + ")";
    }
    return text;
}

// A socket that no process owns by the time its owner is looked for was
// closing while the table was read (often one of this process's own, a
// request of the library ending): it holds nothing once it has left the
// table. One still there is held by a program this process cannot see.
std::string PortHolder(std::uint16_t port) {
    for (const UdpSocketRow& r : ReadUdpTable()) {
        if (r.localPort != port || IsOwnSocket(r.inode)) {
            continue;
        }
        const std::vector<SocketOwner> owners = OwnersOfSocket(r.inode);
        if (owners.empty()) {
            const std::vector<UdpSocketRow> again = ReadUdpTable();
            if (std::none_of(again.begin(), again.end(),
                             [&](const UdpSocketRow& a) { return a.inode == r.inode; })) {
                continue;
            }
        }
        return OwnersText(owners);
    }
    return {};
}

std::optional<std::uint64_t> OwnSocketDrops(std::uint16_t port) {
    std::optional<std::uint64_t> drops;
    for (const UdpSocketRow& r : ReadUdpTable()) {
        if (r.localPort == port && IsOwnSocket(r.inode)) {
            drops = drops.value_or(0) + r.drops;
        }
    }
    return drops;
}

}  // namespace qdx::base
