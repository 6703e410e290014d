// The platform layer on loopback, the same cases on Linux and (under Wine) on
// Windows, where the system reports them differently: a datagram longer than the
// buffer, the wake event, a refused and a called-off connect, and the package
// file read as binary.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net.h"
#include "platform.h"

namespace {

using namespace qdx;

// A datagram socket on 127.0.0.1 and its address.
struct Bound {
    Socket sock;
    sockaddr_in addr{};
};

Bound BindLoopback(bool nonBlocking = true) {
    Bound b;
    b.sock.Reset(platform::OpenSocket(SOCK_DGRAM));
    EXPECT_TRUE(b.sock.Valid());
    MakeAddress("127.0.0.1", 0, &b.addr);
    EXPECT_EQ(platform::Bind(b.sock.Get(), b.addr), 0);
#ifdef _WIN32
    int len = sizeof b.addr;
#else
    socklen_t len = sizeof b.addr;
#endif
    EXPECT_EQ(::getsockname(b.sock.Get(), reinterpret_cast<sockaddr*>(&b.addr), &len), 0);
    if (nonBlocking) {
        EXPECT_TRUE(platform::SetNonBlocking(b.sock.Get()));
    }
    return b;
}

std::vector<char> Bytes(std::size_t n) {
    std::vector<char> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<char>('A' + i % 26);
    }
    return v;
}

TEST(Platform, DatagramLengthsAsTheSearchAndTheReplyWaitsReadThem) {
    Bound rx = BindLoopback();
    Bound tx = BindLoopback();
    struct Case {
        std::size_t sent;
        std::size_t buffer;
        bool whole;  // ReceiveDatagram: the datagram's own length, else longer than buffer
    };
    for (const Case c : {Case{420, 420, true}, Case{100, 420, true}, Case{421, 420, false},
                         Case{2000, 420, false}}) {
        SCOPED_TRACE(std::to_string(c.sent) + " bytes into " + std::to_string(c.buffer));
        const auto data = Bytes(c.sent);
        ASSERT_EQ(platform::SendTo(tx.sock.Get(), data.data(), data.size(), rx.addr),
                  static_cast<long>(c.sent));
        ASSERT_EQ(WaitSocketReady(rx.sock.Get(), 5000000), 1);
        std::vector<char> got(c.buffer);
        const long n = platform::ReceiveDatagram(rx.sock.Get(), got.data(), got.size());
        if (c.whole) {
            EXPECT_EQ(n, static_cast<long>(c.sent));
        } else {
            EXPECT_GT(n, static_cast<long>(c.buffer)) << "a longer datagram read as fitting";
        }
    }
    // A reply wait reads 16 bytes: a longer reply is its first 16, from its sender.
    for (const std::size_t sent : {std::size_t{16}, std::size_t{8}, std::size_t{420}}) {
        SCOPED_TRACE(std::to_string(sent) + " bytes into 16");
        const auto data = Bytes(sent);
        ASSERT_EQ(platform::SendTo(tx.sock.Get(), data.data(), data.size(), rx.addr),
                  static_cast<long>(sent));
        ASSERT_EQ(WaitSocketReady(rx.sock.Get(), 5000000), 1);
        char got[16]{};
        sockaddr_in from{};
        const long n = platform::ReceiveFrom(rx.sock.Get(), got, sizeof got, false, &from);
        ASSERT_EQ(n, static_cast<long>(std::min<std::size_t>(sent, 16)));
        EXPECT_EQ(std::memcmp(got, data.data(), static_cast<std::size_t>(n)), 0);
        EXPECT_EQ(from.sin_port, tx.addr.sin_port);
    }
    // Nothing there: without waiting, nothing read.
    char got[16];
    EXPECT_LT(platform::ReceiveFrom(rx.sock.Get(), got, sizeof got, true, nullptr), 0);
}

// The broadcast search reads from a socket that stays blocking: once what was
// pending is read (an empty datagram too), the next read must give nothing at
// once, not wait for the next datagram. Should it wait, a late datagram sent
// after ten seconds ends the wait, and the read returns that one instead.
TEST(Platform, ABurstReadNeverWaitsOnABlockingSocket) {
    Bound rx = BindLoopback(false);
    Bound tx = BindLoopback();
    const auto data = Bytes(144);
    ASSERT_EQ(platform::SendTo(tx.sock.Get(), data.data(), data.size(), rx.addr), 144);
    ASSERT_EQ(platform::SendTo(tx.sock.Get(), data.data(), 0, rx.addr), 0);
    ASSERT_EQ(WaitSocketReady(rx.sock.Get(), 5000000), 1);

    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    std::thread late([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return returned; })) {
            platform::SendTo(tx.sock.Get(), "late", 4, rx.addr);
        }
    });
    std::vector<char> got(144);
    const long first = platform::ReceiveDatagram(rx.sock.Get(), got.data(), got.size());
    // The empty datagram may take a moment to be pending after the first.
    ASSERT_EQ(WaitSocketReady(rx.sock.Get(), 5000000), 1);
    const long second = platform::ReceiveDatagram(rx.sock.Get(), got.data(), got.size());
    const long third = platform::ReceiveDatagram(rx.sock.Get(), got.data(), got.size());
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_all();
    late.join();
    EXPECT_EQ(first, 144);
    EXPECT_EQ(second, 0) << "the empty datagram is read, and so taken away";
    EXPECT_LT(third, 0) << "the read waited for a datagram that came later";
}

TEST(Platform, TheWakeEventWakesAPollUntilDrained) {
    platform::WakeEvent event;
    ASSERT_GE(event.Fd(), 0);
    platform::PollFd fd = platform::PollEntry(event.Fd(), POLLIN);
    EXPECT_EQ(platform::Poll(&fd, 1, 0), 0);
    event.Signal();
    event.Signal();
    fd = platform::PollEntry(event.Fd(), POLLIN);
    EXPECT_EQ(platform::Poll(&fd, 1, 5000), 1);
    event.Drain();
    fd = platform::PollEntry(event.Fd(), POLLIN);
    EXPECT_EQ(platform::Poll(&fd, 1, 0), 0);
}

TEST(Platform, ARefusedConnectIsReportedAndAWaitingOneCanBeCalledOff) {
    // A port that was just free: nobody listens there.
    Bound probe = BindLoopback();
    const sockaddr_in nobody = probe.addr;
    probe.sock.Close();

    Socket conn(platform::OpenSocket(SOCK_STREAM));
    ASSERT_TRUE(platform::SetNonBlocking(conn.Get()));
    int err = platform::Connect(conn.Get(), nobody);
    platform::WakeEvent cancel;
    if (err == EINPROGRESS) {
        bool cancelled = true;
        err = platform::AwaitConnect(conn.Get(), cancel, &cancelled);
        EXPECT_FALSE(cancelled);
    }
    EXPECT_EQ(err, ECONNREFUSED);

    // A listener that never accepts, its backlog full: a further connect
    // waits, and the event calls the wait off.
    Socket listener(platform::OpenSocket(SOCK_STREAM));
    sockaddr_in local{};
    MakeAddress("127.0.0.1", 0, &local);
    ASSERT_EQ(platform::Bind(listener.Get(), local), 0);
#ifdef _WIN32
    int len = sizeof local;
#else
    socklen_t len = sizeof local;
#endif
    ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&local), &len), 0);
    ASSERT_EQ(::listen(listener.Get(), 0), 0);
    std::vector<Socket> queued;
    bool cancelled = false;
    for (int k = 0; k < 8 && !cancelled; ++k) {
        queued.emplace_back(platform::OpenSocket(SOCK_STREAM));
        ASSERT_TRUE(platform::SetNonBlocking(queued.back().Get()));
        err = platform::Connect(queued.back().Get(), local);
        if (err == EINPROGRESS) {
            platform::PollFd fd = platform::PollEntry(queued.back().Get(), POLLOUT);
            if (platform::Poll(&fd, 1, 200) == 1) {
                err = platform::PendingError(queued.back().Get());  // taken into the backlog
            } else {
                cancel.Signal();
                err = platform::AwaitConnect(queued.back().Get(), cancel, &cancelled);
                EXPECT_TRUE(cancelled);
            }
        }
        ASSERT_EQ(err, 0);
    }
    EXPECT_TRUE(cancelled) << "every connect went through: the backlog never filled";
}

TEST(Platform, ThePackageFileIsReadByteForByte) {
    // CR LF, a lone LF and ^Z: a text-mode read would change or end them.
    const std::string bytes(
        "ab\r\ncd\ne\x1a"
        "fg\r\n\0\xff",
        15);
    const auto path = std::filesystem::temp_directory_path() / "qdx_platform_test.bom";
    {
        std::FILE* f = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::uint64_t size = 0;
    int error = 0;
    const int fd = platform::OpenRegularFile(path.string().c_str(), &size, &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(size, bytes.size());
    std::string read(64, '\0');
    const long n = platform::ReadFileBytes(fd, read.data(), read.size());
    platform::CloseFile(fd);
    ASSERT_EQ(n, static_cast<long>(bytes.size()));
    read.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(read, bytes);
    std::filesystem::remove(path);

    EXPECT_LT(platform::OpenRegularFile(path.string().c_str(), &size, &error), 0);
    EXPECT_EQ(error, ENOENT);
    EXPECT_LT(platform::OpenRegularFile(path.parent_path().string().c_str(), &size, &error), 0);
    EXPECT_NE(error, 0);
}

}  // namespace
