// The camera side on TCP: the firmware connection, its header and package,
// the flash progress and the result, faults applied.
#include <sys/epoll.h>

#include <algorithm>
#include <cstring>

#include "fleet_impl.h"

namespace qdx::sim {

std::uint32_t Fleet::Impl::ConnEvents(const Camera& cam) const {
    bool stopReading = false;
    {
        std::lock_guard lock(cam.mu);
        stopReading = cam.faults.stopReadingTcp;
    }
    return stopReading ? EPOLLRDHUP : (EPOLLIN | EPOLLRDHUP);
}

namespace {

// True while the peer has not closed its end: a connection whose FIN (or
// RST) the kernel has already taken is over for the client, even when this
// camera's loop has not read its end yet.
bool PeerStillOpen(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) {
        return false;
    }
    return info.tcpi_state == TCP_ESTABLISHED;
}

}  // namespace

// The most transfers open at once counts what the clients hold open: each
// camera's loop notices a closed connection in its own time, so a loop busy
// elsewhere would otherwise count a connection its client ended before it
// opened the next one.
void Fleet::Impl::TransferBegins(Camera& cam, const Conn& conn) {
    ++transfersOpen_;
    {
        std::lock_guard lock(transferFdsMu_);
        std::size_t now = 1;
        for (const int fd : transferFds_) {
            now += PeerStillOpen(fd) ? 1 : 0;
        }
        transferFds_.push_back(conn.fd.Get());
        mostTransfersOpen_ = std::max(mostTransfersOpen_.load(), now);
    }
    std::lock_guard lock(cam.mu);
    ++cam.transfersOpen;
    cam.stats.mostTransfersAtOnce = std::max(cam.stats.mostTransfersAtOnce, cam.transfersOpen);
}

void Fleet::Impl::TransferEnds(Camera& cam, Conn& conn) {
    if (conn.transfer) {
        conn.transfer = false;
        --transfersOpen_;
        {
            std::lock_guard lock(transferFdsMu_);
            std::erase(transferFds_, conn.fd.Get());
        }
        std::lock_guard lock(cam.mu);
        --cam.transfersOpen;
    }
}

void Fleet::Impl::RefreshTcp(Camera& cam) {
    bool want = false;
    bool dropSyn = false;
    std::string ip;
    {
        std::lock_guard lock(cam.mu);
        want = !cam.faults.refuseTcp && Clock::now() >= cam.restartUntil;
        dropSyn = cam.faults.dropSyn;
        ip = cam.ip;
    }
    // A listener of the other kind goes first.
    if (cam.listener.Valid() && (!want || dropSyn != cam.synFiller.Valid())) {
        if (cam.listenWatch != nullptr) {
            cam.loop->Remove(cam.listenWatch);
            cam.listenWatch = nullptr;
        }
        cam.listener.Reset();
        cam.synFiller.Reset();
    }
    if (want && !cam.listener.Valid()) {
        cam.listener = OpenListener(ip, dropSyn);
        if (cam.listener.Valid() && dropSyn) {
            // Completed by the kernel into the queue, never accepted: every
            // further SYN finds the queue full and is dropped.
            cam.synFiller.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const sockaddr_in a = MakeAddr(ip, PORT_UPGRADE);
            if (!cam.synFiller.Valid() ||
                ::connect(cam.synFiller.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) !=
                    0) {
                cam.synFiller.Reset();
            }
        } else if (cam.listener.Valid()) {
            cam.listenWatch = cam.loop->Add(cam.listener.Get(), EPOLLIN,
                                            [this, &cam](std::uint32_t) { OnAccept(cam); });
        }
    }
    const std::uint32_t events = ConnEvents(cam);
    for (auto& conn : cam.conns) {
        cam.loop->Modify(conn->watch, events);
    }
}

void Fleet::Impl::OnAccept(Camera& cam) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(cam.listener.Get(), reinterpret_cast<sockaddr*>(&peer), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        int one = 1;
        // Every reply header goes out as written, so a split header really
        // arrives in pieces.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_shared<Conn>();
        conn->fd.Reset(fd);
        conn->peerIp = IpText(peer.sin_addr);
        conn->peerPort = ntohs(peer.sin_port);
        std::weak_ptr<Conn> weak = conn;
        conn->watch = cam.loop->Add(fd, ConnEvents(cam), [this, &cam, weak](std::uint32_t events) {
            if (auto c = weak.lock()) {
                OnConn(cam, c, events);
            }
        });
        cam.conns.push_back(conn);
        {
            std::lock_guard lock(cam.mu);
            ++cam.stats.connections;
        }
        Notify();
    }
}

void Fleet::Impl::RecordPackage(Camera& cam, const Conn& conn) {
    if (!options_.keepPackages) {
        return;
    }
    Record(cam, Via::kTcpPackage, PORT_UPGRADE, conn.peerIp, conn.peerPort, cam.ip, conn.package);
}

void Fleet::Impl::CloseConn(Camera& cam, const std::shared_ptr<Conn>& conn) {
    if (!conn->open) {
        return;
    }
    conn->open = false;
    TransferEnds(cam, *conn);
    if (conn->haveHeader && !conn->complete) {
        RecordPackage(cam, *conn);
    }
    cam.loop->Remove(conn->watch);
    conn->watch = nullptr;
    conn->fd.Reset();
    std::erase(cam.conns, conn);
    Notify();
}

void Fleet::Impl::OnConn(Camera& cam, const std::shared_ptr<Conn>& conn, std::uint32_t events) {
    long closeAfter = -1;
    bool stopReading = false;
    {
        std::lock_guard lock(cam.mu);
        closeAfter = cam.faults.closeAfterBytes;
        stopReading = cam.faults.stopReadingTcp;
    }
    if (stopReading) {
        // Only a hang-up wakes a connection that is not read; once the peer has
        // gone there is nothing left to hold.
        if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
            CloseConn(cam, conn);
        }
        return;
    }
    static thread_local std::vector<std::uint8_t> buf(kMaxDatagram);
    for (;;) {
        ssize_t n = 0;
        if (!conn->haveHeader) {
            n = ::recv(conn->fd.Get(), conn->header.data() + conn->headerGot,
                       conn->header.size() - conn->headerGot, 0);
        } else if (!conn->complete) {
            std::size_t want = conn->expected - conn->got;
            if (closeAfter >= 0) {
                const auto limit = static_cast<std::size_t>(closeAfter);
                if (conn->got >= limit) {
                    CloseConn(cam, conn);
                    return;
                }
                want = std::min(want, limit - conn->got);
            }
            n = ::recv(conn->fd.Get(), buf.data(), std::min(want, buf.size()), 0);
            if (n > 0) {
                conn->Take(buf.data(), static_cast<std::size_t>(n), options_.keepPackages);
            }
        } else {
            // Anything behind the package is read and dropped.
            n = ::recv(conn->fd.Get(), buf.data(), buf.size(), 0);
        }
        if (n == 0) {
            CloseConn(cam, conn);
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                CloseConn(cam, conn);
            }
            return;
        }
        if (!conn->haveHeader) {
            conn->headerGot += static_cast<std::size_t>(n);
            if (conn->headerGot < conn->header.size()) {
                continue;
            }
            conn->haveHeader = true;
            Record(cam, Via::kTcpHeader, PORT_UPGRADE, conn->peerIp, conn->peerPort, cam.ip,
                   {conn->header.begin(), conn->header.end()});
            Notify();
            const wire::MsgHeader h = wire::DecodeHeader(conn->header.data());
            if (!h.IsGenuine() || h.code != MSG_UPGRADE_START) {
                conn->complete = true;  // nothing of a package follows
                CloseConn(cam, conn);
                return;
            }
            conn->expected = h.length;
            conn->transfer = true;
            TransferBegins(cam, *conn);
            // The length is the peer's word: room grows with what really
            // arrives, so a header claiming 4 GiB costs nothing up front.
            conn->package.reserve(options_.keepPackages
                                      ? std::min<std::size_t>(h.length, std::size_t{16} << 20)
                                      : kPackageHeaderSize);
        }
        if (!conn->complete && conn->got == conn->expected) {
            OnPackage(cam, conn);
        }
    }
}

namespace {

// What a camera writes once a package is in, in order: its flash steps (for a
// good package), then the result, each bent by the faults.
std::vector<std::vector<std::uint8_t>> UpgradeReplies(const PackageCheck& check, const Faults& f,
                                                      std::int32_t status) {
    std::vector<std::vector<std::uint8_t>> headers;
    if (check.ok) {
        for (std::int32_t step : f.flashSteps) {
            headers.push_back(HeaderOnly(MSG_FLASH_PROGRESS, step));
        }
    }
    if (!f.noResult) {
        headers.push_back(HeaderOnly(MSG_UPGRADE_RESULT, status));
    }
    for (auto& h : headers) {
        Bend(h, f, 0);
    }
    return headers;
}

}  // namespace

// The new version counts from the restart on: a camera that restarts later
// answers with its old one until then.
void Fleet::Impl::RestartInto(Camera& cam, const std::string& version, const Faults& f) {
    auto restart = [this, &cam, version, f] {
        {
            std::lock_guard lock(cam.mu);
            std::memset(cam.record.strSoftVer, 0, sizeof cam.record.strSoftVer);
            wire::PutSlotText(cam.record.strSoftVer,
                              version.substr(0, sizeof cam.record.strSoftVer - 1));
        }
        Restart(cam, f);
        Notify();
    };
    if (f.restartDelayMs > 0) {
        cam.loop->After(milliseconds(f.restartDelayMs), restart);
    } else {
        restart();
    }
}

void Fleet::Impl::OnPackage(Camera& cam, const std::shared_ptr<Conn>& conn) {
    conn->complete = true;
    RecordPackage(cam, *conn);
    const PackageCheck check = conn->Check(options_.keepPackages);
    Faults f;
    {
        std::lock_guard lock(cam.mu);
        if (options_.keepPackages) {
            cam.package = conn->package;
        }
        ++cam.stats.upgrades;
        f = cam.faults;
    }
    Notify();
    if (f.silent || f.silentTo.count(MSG_UPGRADE_START) != 0) {
        return;
    }
    const std::int32_t status = check.ok ? f.upgradeStatus : kStatusBadPackage;
    const auto headers = UpgradeReplies(check, f, status);
    const bool restarts = check.ok && !f.noResult && status == UPG_STATUS_OK;
    const std::size_t piece =
        f.splitHeaderBytes > 0 ? static_cast<std::size_t>(f.splitHeaderBytes) : wire::kHeaderSize;
    auto when = Clock::now() + milliseconds(ReplyDelay(cam, f)) +
                milliseconds(std::max(0, f.flashSilenceMs));
    std::weak_ptr<Conn> weak = conn;
    for (std::size_t k = 0; k < headers.size(); ++k) {
        const bool last = k + 1 == headers.size();
        for (std::size_t off = 0; off < headers[k].size(); off += piece) {
            const bool whole = off + piece >= headers[k].size();
            std::vector<std::uint8_t> bytes(
                headers[k].begin() + static_cast<std::ptrdiff_t>(off),
                headers[k].begin() +
                    static_cast<std::ptrdiff_t>(std::min(off + piece, headers[k].size())));
            cam.loop->At(when, [this, &cam, weak, bytes = std::move(bytes), whole, last, restarts,
                                version = check.version, f] {
                auto c = weak.lock();
                if (!c || !c->open) {
                    return;
                }
                if (whole && last && !f.noResult) {
                    // Ended before the asker can hear it has: its next
                    // transfer never overlaps this one in the count.
                    TransferEnds(cam, *c);
                }
                ::send(c->fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (whole) {
                    std::lock_guard lock(cam.mu);
                    ++cam.stats.replies;
                }
                if (whole && last && restarts) {
                    RestartInto(cam, version, f);
                }
                Notify();
            });
            if (!whole) {
                when += milliseconds(std::max(0, f.splitPauseMs));
            }
        }
        when += milliseconds(std::max(0, f.flashStepMs));
    }
}

}  // namespace qdx::sim
