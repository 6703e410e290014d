// The socket table and its owners on Linux: /proc.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "base/port_use.h"

namespace qdx::base {
namespace {

namespace fs = std::filesystem;

std::string SocketLink(std::uint64_t inode) {
    return "socket:[" + std::to_string(inode) + "]";
}

}  // namespace

std::vector<UdpSocketRow> ReadUdpTable() {
    return ParseUdpTable(ReadWholeFile("/proc/net/udp"));
}

std::vector<SocketOwner> OwnersOfSocket(std::uint64_t inode) {
    std::vector<SocketOwner> owners;
    const std::string wanted = SocketLink(inode);
    std::error_code ec;
    for (const fs::directory_entry& proc : fs::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::error_code fdEc;
        for (const fs::directory_entry& fd : fs::directory_iterator(proc.path() / "fd", fdEc)) {
            std::error_code linkEc;
            if (fs::read_symlink(fd.path(), linkEc).string() == wanted) {
                std::string comm = ReadWholeFile((proc.path() / "comm").string());
                while (!comm.empty() && comm.back() == '\n') {
                    comm.pop_back();
                }
                // The watch searches every minute: a user told "qdxctl" would
                // not know which of their qdxctl runs to end.
                const std::string args = ReadWholeFile((proc.path() / "cmdline").string());
                if (comm == "qdxctl" && args.find(std::string("\0watch\0", 7)) != args.npos) {
                    comm = "qdxctl watch";
                }
                owners.push_back({std::atoi(name.c_str()), comm.empty() ? "?" : comm});
                break;
            }
        }
    }
    return owners;
}

bool IsOwnSocket(std::uint64_t inode) {
    const std::string wanted = SocketLink(inode);
    std::error_code ec;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkEc;
        if (fs::read_symlink(fd.path(), linkEc).string() == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace qdx::base
