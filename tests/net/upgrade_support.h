// Helpers of the firmware transfer tests: package files, the kernel's view of
// the upgrade connections, a camera whose connect never completes, and (from
// tests/support) the recorder of UpgradeCallback reports.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "package/package.h"
#include "qdxnet.h"
#include "upgrade_recorder.h"

namespace qdx::test {

using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/qdx_upgrade_XXXXXX";
        path_ = ::mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string p = (path_ / name).string();
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// n bytes that repeat rarely.
inline Bytes Noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t s = seed | 1;
    for (auto& x : b) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        x = static_cast<std::uint8_t>(s >> 24);
    }
    return b;
}

// A well-formed package file of fileSize bytes in all (at least 160).
inline Bytes ValidPackage(std::size_t fileSize, std::uint32_t seed = 1) {
    Bytes file = Noise(fileSize, seed);
    const std::span<const std::uint8_t> data(file.data() + package::kHeaderSize,
                                             fileSize - package::kHeaderSize);
    const package::HeaderBytes h = package::EncodePackageHeader(package::MakePackageHeader(data));
    std::copy(h.begin(), h.end(), file.begin());
    return file;
}

// TCP states of /proc/net/tcp.
enum TcpState : int { kEstablished = 1, kSynSent = 2, kCloseWait = 8 };

// The states of the sockets of this namespace whose peer port is remotePort:
// the library's ends of its upgrade connections, for remotePort 60001. The
// kernel hands the table out in pieces and resumes each by its position, so a
// socket may be listed twice while others come and go: each pair of ends
// counts once.
inline std::vector<int> TcpStatesTowards(std::uint16_t remotePort) {
    std::vector<int> states;
    std::set<std::string> seen;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string slot, local, remote, state;
        row >> slot >> local >> remote >> state;
        const auto colon = remote.find(':');
        if (colon == std::string::npos || !seen.insert(local + " " + remote).second) {
            continue;
        }
        if (std::stoul(remote.substr(colon + 1), nullptr, 16) == remotePort) {
            states.push_back(static_cast<int>(std::stoul(state, nullptr, 16)));
        }
    }
    return states;
}

// Number of the library's upgrade connections that it has not shut down.
inline int OpenUpgradeConnections() {
    int n = 0;
    for (int s : TcpStatesTowards(PORT_UPGRADE)) {
        n += (s == kEstablished || s == kCloseWait || s == kSynSent) ? 1 : 0;
    }
    return n;
}

inline int ConnectsUnderWay() {
    int n = 0;
    for (int s : TcpStatesTowards(PORT_UPGRADE)) {
        n += s == kSynSent ? 1 : 0;
    }
    return n;
}

// Polls condition every millisecond until it holds or the timeout passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto end = SteadyClock::now() + timeout;
    while (!condition()) {
        if (SteadyClock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A camera at ip:60001 whose connects hang: it listens with a backlog of
// none that one connection of its own already fills, so the kernel drops
// every further SYN and the connecting side waits for its retries.
class HangingCamera {
  public:
    explicit HangingCamera(const std::string& ip) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(PORT_UPGRADE);
        ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_, 0), 0);
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~HangingCamera() {
        for (int fd : {filler_, listener_, accepted_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    HangingCamera(const HangingCamera&) = delete;
    HangingCamera& operator=(const HangingCamera&) = delete;

    // Takes the filler off the queue: the next SYN retry gets through.
    void Release() { accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); }

  private:
    int listener_ = -1;
    int filler_ = -1;
    int accepted_ = -1;
};

}  // namespace qdx::test
