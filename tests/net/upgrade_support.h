// Helpers of the firmware transfer tests: package files, the kernel's view of
// the upgrade connections, a camera whose connect never completes, and a
// recorder of UpgradeCallback reports.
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

struct Report {
    std::int32_t value;
    std::int32_t row;
    std::int32_t code;
    void* user;
    SteadyClock::time_point at;
    bool operator==(const Report& o) const {
        return value == o.value && row == o.row && code == o.code;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "(" << r.value << "," << r.row << "," << r.code << ")";
}

inline Report R(std::int32_t value, std::int32_t row, std::int32_t code) {
    return Report{value, row, code, nullptr, {}};
}

// Collects UpgradeCallback reports from any thread.
class Recorder {
  public:
    static void QDX_CALL Callback(std::int32_t value, std::int32_t row, void* user,
                                  std::int32_t code) {
        static_cast<Recorder*>(user)->Add(Report{value, row, code, user, SteadyClock::now()});
    }

    // Called on the reporting thread before the report is stored.
    void SetHook(std::function<void(const Report&)> hook) {
        std::lock_guard lock(mu_);
        hook_ = std::move(hook);
    }

    std::vector<Report> All() const {
        std::lock_guard lock(mu_);
        return reports_;
    }
    std::vector<Report> Row(std::int32_t row) const {
        std::vector<Report> out;
        for (const Report& r : All()) {
            if (r.row == row) {
                out.push_back(r);
            }
        }
        return out;
    }
    // True when pred held over the reports within the timeout.
    bool WaitFor(const std::function<bool(const std::vector<Report>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] { return pred(reports_); });
    }
    bool WaitForFinal(std::int32_t row,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        return WaitFor(
            [row](const std::vector<Report>& rs) {
                for (const Report& r : rs) {
                    if (r.row == row && (r.value == UPG_DONE || r.value == UPG_FAILED)) {
                        return true;
                    }
                }
                return false;
            },
            timeout);
    }
    // From now on every report is a fault: the library promised none.
    void Close() {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    int Late() const {
        std::lock_guard lock(mu_);
        return late_;
    }
    bool AllFromUser() const {
        std::lock_guard lock(mu_);
        for (const Report& r : reports_) {
            if (r.user != this) {
                return false;
            }
        }
        return true;
    }

  private:
    void Add(const Report& r) {
        std::function<void(const Report&)> hook;
        {
            std::lock_guard lock(mu_);
            hook = hook_;
        }
        if (hook) {
            hook(r);
        }
        std::lock_guard lock(mu_);
        late_ += closed_ ? 1 : 0;
        reports_.push_back(r);
        cv_.notify_all();
    }

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<Report> reports_;
    std::function<void(const Report&)> hook_;
    bool closed_ = false;
    int late_ = 0;
};

// The sender's percentages: reports with code 0 made before the first
// non-zero code or flash value (tests that use it send no flash steps).
inline std::vector<std::int32_t> Percentages(const std::vector<Report>& reports) {
    std::vector<std::int32_t> out;
    for (const Report& r : reports) {
        if (r.code == 0) {
            out.push_back(r.value);
        }
    }
    return out;
}

}  // namespace qdx::test
