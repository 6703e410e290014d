// One camera's firmware transfer: its connect, begun and finished for the
// dispatcher's poll, then a sender thread that streams the package in 1 KiB
// writes and a receiver thread that relays the camera's replies, and the stop
// that ends both.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "debug_output.h"
#include "platform.h"
#include "reply_rules.h"
#include "seams.h"
#include "upgrade_job.h"
#include "upgrade_texts.h"
#include "wire/msg_header.h"

namespace qdx {

namespace {

constexpr std::size_t kChunkSize = 1024;
constexpr int kSendBufferSize = 32768;
constexpr int kSilenceMillis = 60000;

using platform::PollEntry;

int CurrentThreadId() {
    return platform::CurrentThreadId();
}

// Errors of a read that mean the camera or the network ended the connection:
// the same, to the operator, as a camera that closed it.
bool IsConnectionEnd(int err) {
    return err == ECONNRESET || err == ECONNABORTED || err == EPIPE || err == ETIMEDOUT;
}

// Set on the dispatcher and on every sender and receiver thread: the threads
// from which an UpgradeCallback is called.
thread_local bool t_onUpgradeThread = false;

}  // namespace

void MarkUpgradeThread() noexcept {
    t_onUpgradeThread = true;
}

bool OnUpgradeThread() noexcept {
    return t_onUpgradeThread;
}

void ThreadIdHandOff::Give(int threadId) {
    {
        std::lock_guard lock(mutex_);
        threadId_ = threadId;
        isGiven_ = true;
    }
    given_.notify_all();
}

int ThreadIdHandOff::Take() {
    std::unique_lock lock(mutex_);
    given_.wait(lock, [this] { return isGiven_; });
    return threadId_;
}

UpgradeJob::UpgradeJob(const char* ipAddress, std::shared_ptr<const UpgradePackage> pkg,
                       std::int32_t row, UpgradeCallback cb, void* userData)
    : package(std::move(pkg)), rowIndex(row), callback(cb), user(userData) {
    // An address that fills its 20 bytes is cut; it then fails to parse and
    // the camera's row gets its connect failure like any unreachable one.
    std::memcpy(deviceIp, ipAddress, ::strnlen(ipAddress, sizeof deviceIp - 1));
}

UpgradeJob::~UpgradeJob() {
    StopThreads();
    conn.Close();
}

void UpgradeJob::Report(std::int32_t value, std::int32_t code) const {
    if (callback != nullptr) {
        callback(value, rowIndex, user, code);
    }
}

UpgradeJob::ConnectStep UpgradeJob::BeginConnect() {
    DropConnection();
    stopEvent.emplace();
    if (stopEvent->Fd() < 0) {
        DropConnection();
        return ConnectStep::kNoRoom;
    }
    conn.Reset(platform::OpenSocket(SOCK_STREAM));
    if (!conn.Valid() && platform::OutOfSockets(platform::LastSocketError())) {
        DropConnection();
        return ConnectStep::kNoRoom;
    }
    if (conn.Valid() && !platform::SetNonBlocking(conn.Get())) {
        conn.Close();
    }
    if (!conn.Valid() || platform::SetOption(conn.Get(), IPPROTO_TCP, TCP_NODELAY, 1) != 0) {
        DropConnection();
        return ConnectStep::kFailed;
    }
    platform::SetOption(conn.Get(), SOL_SOCKET, SO_SNDBUF, kSendBufferSize);

    sockaddr_in camera{};
    // A text that is no address must not become 0.0.0.0, which would reach
    // this very host.
    if (!MakeAddress(deviceIp, PORT_UPGRADE, &camera)) {
        DropConnection();
        Report(UPG_FAILED, UPG_ERR_CONNECT);
        return ConnectStep::kFailed;
    }
    // The connection stays non-blocking: the dispatcher waits for its connect
    // in poll beside the others', the sender and the receiver wait in poll.
    const int err = platform::Connect(conn.Get(), camera);
    if (err == 0) {
        return ConnectStep::kConnected;
    }
    if (err == EINPROGRESS) {
        return ConnectStep::kInProgress;
    }
    DropConnection();
    Report(UPG_FAILED, UPG_ERR_CONNECT);
    return ConnectStep::kFailed;
}

UpgradeJob::ConnectStep UpgradeJob::FinishConnect() {
    if (platform::PendingError(conn.Get()) == 0) {
        return ConnectStep::kConnected;
    }
    DropConnection();
    Report(UPG_FAILED, UPG_ERR_CONNECT);
    return ConnectStep::kFailed;
}

void UpgradeJob::DropConnection() {
    conn.Close();
    stopEvent.reset();
}

void UpgradeJob::ConnectTimedOut() {
    DropConnection();
    Report(UPG_FAILED, UPG_ERR_CONNECT);
}

void UpgradeJob::Launch() {
    senderStop.store(0);
    receiverStop.store(0);
    // A thread the system refuses (std::system_error, or no memory for its
    // state) leaves its member empty: the job then goes on with the thread it
    // has, and the steps below and StopThreads look at which ones exist. There
    // is nothing more to do here: the dispatcher must go on with the other
    // cameras, and no exception may reach the C interface above it.
    try {
        receiverThread = std::thread([this] { ReceiverMain(); });
    } catch (...) {
        // receiverThread stays empty: see above.
    }
    try {
        senderThread = std::thread([this] { SenderMain(); });
    } catch (...) {
        // senderThread stays empty: see above.
    }
    if (senderThread.joinable()) {
        const int tid = senderTid.Take();
        DebugOutput(FormatDebugLine(upgrade_text::kSenderCreated, tid, rowIndex));
    }
    if (receiverThread.joinable()) {
        DebugOutput(FormatDebugLine(upgrade_text::kReceiverCreated, rowIndex));
    }
}

int UpgradeJob::SendWhole(const std::uint8_t* bytes, std::size_t n) const {
    while (n > 0) {
        const long sent = platform::SendNoWait(conn.Get(), bytes, n);
        if (sent > 0) {
            // A part of the piece went out: the rest follows, never the whole
            // piece again, which would repeat bytes in the camera's stream.
            bytes += sent;
            n -= static_cast<std::size_t>(sent);
            continue;
        }
        const int err = sent < 0 ? platform::LastSocketError() : EPIPE;
        if (err == EINTR) {
            continue;
        }
        if (err != EAGAIN && err != EWOULDBLOCK) {
            return err;
        }
        // The send buffer is full: wait until there is room. The receiver's
        // shutdown, when it leaves, wakes this wait too.
        platform::PollFd pfd = PollEntry(conn.Get(), POLLOUT);
        if (platform::Poll(&pfd, 1, -1) < 0) {
            return platform::LastSocketError();
        }
    }
    return 0;
}

void UpgradeJob::SenderMain() {
    MarkUpgradeThread();
    senderTid.Give(CurrentThreadId());
    DebugOutput(FormatDebugLine(upgrade_text::kConnected, deviceIp, rowIndex));

    // The package was taken at the request: a file that could not be opened
    // (or copied) then is reported as the sender's open failure.
    if (package == nullptr || !package->fd.Valid()) {
        DebugOutput(FormatDebugLine(upgrade_text::kOpenFailed, rowIndex,
                                    package != nullptr ? package->error : EINVAL));
        return;
    }
    const int file = package->fd.Get();
    const auto total = static_cast<std::uint32_t>(package->size);
    const wire::HeaderBytes header = wire::EncodeHeader(
        MSG_UPGRADE_START, static_cast<std::int32_t>(wire::BlockCount(total)), total);
    if (SendWhole(header.data(), header.size()) != 0) {
        return;
    }

    std::uint32_t sent = 0;
    int lastPercent = 0;
    std::uint8_t chunk[kChunkSize];
    while (total != 0) {
        if (senderStop.load() != 0) {
            break;
        }
        // Never more than the header announced, even if the file grew.
        const std::size_t want = std::min<std::size_t>(kChunkSize, total - sent);
        long got = 0;
        const std::uint8_t* piece = chunk;
        if (package->bytes != nullptr) {
            // The mapping holds all of total (total is the size, or less).
            piece = package->bytes + sent;
            got = static_cast<long>(want);
        } else {
            got = platform::ReadFileAt(file, chunk, want, sent);
        }
        if (got <= 0) {
            DebugOutput(FormatDebugLine(upgrade_text::kReadFailed, got < 0 ? errno : 0, rowIndex));
            break;
        }
        sent += static_cast<std::uint32_t>(got);
        const auto percent =
            static_cast<int>(static_cast<double>(sent) / static_cast<double>(total) * 100.0);
        if (percent != lastPercent) {
            lastPercent = percent;
            Report(percent, 0);
        }
        if (int sendError = SendWhole(piece, static_cast<std::size_t>(got))) {
            DebugOutput(FormatDebugLine(upgrade_text::kSendFailed, sendError));
            break;
        }
        if (sent >= total) {
            break;
        }
    }
    DebugOutput(FormatDebugLine(upgrade_text::kSentTotal, static_cast<int>(sent),
                                static_cast<int>(total), rowIndex));
    DebugOutput(FormatDebugLine(upgrade_text::kSenderExit, CurrentThreadId()));
}

void UpgradeJob::ReceiverMain() {
    MarkUpgradeThread();
    ReplyHeaderReader header;
    while (receiverStop.load() == 0) {
        const std::uint32_t divisor = seams::TimeDivisor();
        const int timeout = std::max(1, kSilenceMillis / static_cast<int>(divisor));
        platform::PollFd fds[2] = {PollEntry(conn.Get(), POLLIN),
                                   PollEntry(stopEvent->Fd(), POLLIN)};
        const int ready = platform::Poll(fds, 2, timeout);
        if (ready <= 0) {
            Report(UPG_FAILED, UPG_ERR_TIMEOUT);
            continue;
        }
        if (fds[1].revents != 0) {
            stopEvent->Drain();
            break;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        // A reply header may come in pieces: it is examined once all 16 bytes
        // are there.
        const long got = platform::ReceiveNoWait(conn.Get(), header.Next(), header.Room());
        if (got < 0) {
            const int err = platform::LastSocketError();
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) {
                continue;
            }
            if (IsConnectionEnd(err)) {
                Report(UPG_FAILED, UPG_ERR_CLOSED);
            } else {
                DebugOutput(FormatDebugLine(upgrade_text::kReceiveFailed, rowIndex, err));
            }
            break;
        }
        if (got == 0) {
            Report(UPG_FAILED, UPG_ERR_CLOSED);
            break;
        }
        if (!header.Add(static_cast<std::size_t>(got))) {
            continue;
        }
        const UpgradeReplyStep step = DecideUpgradeReply(header.Header());
        if (step.action == UpgradeReplyAction::kEnd) {
            break;
        }
        if (step.action == UpgradeReplyAction::kResult) {
            Report(step.value, step.code);
            DebugOutput(FormatDebugLine(
                step.value == UPG_DONE ? upgrade_text::kUpgradeOk : upgrade_text::kUpgradeFailed,
                rowIndex, step.code));
            break;
        }
        if (step.action == UpgradeReplyAction::kFlashProgress) {
            DebugOutput(FormatDebugLine(upgrade_text::kFlashProgress, rowIndex, step.value));
            Report(step.value, 0);
        }
    }
    // The descriptor itself stays open until the sender is done with it too.
    platform::ShutdownBoth(conn.Get());
}

void UpgradeJob::StopThreads() {
    if (receiverThread.joinable()) {
        receiverStop.store(1);
        stopEvent->Signal();
        receiverThread.join();
    }
    // Wakes a sender that waits for room, also where no receiver ever ran.
    if (conn.Valid()) {
        platform::ShutdownBoth(conn.Get());
    }
    if (senderThread.joinable()) {
        senderStop.store(1);
        senderThread.join();
    }
}

}  // namespace qdx
