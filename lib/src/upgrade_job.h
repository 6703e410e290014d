// One camera's firmware transfer: a TCP connection with a sender thread that
// streams the package and a receiver thread that relays the camera's replies.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "context.h"
#include "net.h"
#include "platform.h"
#include "qdxnet.h"
#include "upgrade_package.h"

namespace qdx {

using platform::WakeEvent;

// The sender's thread id, handed from the sender to the thread that started it.
// A mutex and a condition variable, so that the taker cannot miss the one
// notification, whichever side comes first. (The C++ runtime of mingw-w64
// builds std::atomic::wait from a table of shared waiters, and a waiter there
// could sleep on after the sender had stored and notified.)
class ThreadIdHandOff {
  public:
    void Give(int threadId);
    // Waits until Give has been called; its id.
    int Take();

  private:
    std::mutex mutex_;
    std::condition_variable given_;
    int threadId_ = 0;
    bool isGiven_ = false;
};

class UpgradeJob {
  public:
    // kNoRoom: the process or the system had no descriptor for the socket
    // (or for the job's stop event) just now; nothing was reported, and the
    // job is to be dropped and made again later.
    enum class ConnectStep { kConnected, kInProgress, kFailed, kNoRoom };

    UpgradeJob(const char* ipAddress, std::shared_ptr<const UpgradePackage> package,
               std::int32_t rowIndex, UpgradeCallback callback, void* user);
    virtual ~UpgradeJob();
    UpgradeJob(const UpgradeJob&) = delete;
    UpgradeJob& operator=(const UpgradeJob&) = delete;

    // Opens the socket and begins a connect that does not block: the
    // dispatcher waits for many at once. A failure is reported (-10), as the
    // last thing this does.
    ConnectStep BeginConnect();
    // Once ConnFd() is writable: kConnected, or kFailed (reported, as the
    // last thing this does).
    ConnectStep FinishConnect();
    // The connect's time ran out: reports -10, as the last thing this does.
    void ConnectTimedOut();
    int ConnFd() const { return conn.Get(); }
    // Starts the receiver, then the sender, on a connected job.
    void Launch();
    // Ends the receiver, then the sender, and waits for both.
    void StopThreads();
    std::int32_t RowIndex() const { return rowIndex; }

  private:
    void SenderMain();
    void ReceiverMain();
    void Report(std::int32_t value, std::int32_t code) const;
    // Hands all n bytes to the connection, waiting for room when it is full.
    // 0, or the errno of the send that failed.
    int SendWhole(const std::uint8_t* bytes, std::size_t n) const;
    // The connect failed: the socket and the stop event are given back.
    void DropConnection();

    // Made as the connect begins and dropped again when it fails: a job left
    // without threads holds no descriptor, however many of them a request
    // leaves behind.
    std::optional<WakeEvent> stopEvent;
    std::thread senderThread;
    std::thread receiverThread;
    // Shared by every job of the request; read by offset.
    const std::shared_ptr<const UpgradePackage> package;
    std::atomic<std::int32_t> receiverStop{0};
    std::atomic<std::int32_t> senderStop{0};
    // Shut down by the receiver when it leaves; closed only by the destructor,
    // after both threads are done with it, so no send can reach a descriptor
    // that meanwhile belongs to someone else.
    Socket conn;
    const std::int32_t rowIndex;
    const UpgradeCallback callback;
    void* const user;
    char deviceIp[20]{};
    ThreadIdHandOff senderTid;
};

// Marks the calling thread as one from which an UpgradeCallback is called (the
// dispatcher, every sender and receiver): a CleanGradeRes made from such a
// callback must not wait for its own thread.
void MarkUpgradeThread() noexcept;
bool OnUpgradeThread() noexcept;

// For tests: the rowIndex of every job the context holds, in order.
std::vector<std::int32_t> UpgradeJobRows(const ContextState& ctx);

}  // namespace qdx
