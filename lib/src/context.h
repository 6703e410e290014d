// The library context behind a SearchContext handle, and the set of live
// handles that the exports test.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform.h"
#include "qdxnet.h"
#include "reply_rules.h"

namespace qdx {

struct UpgradeState;  // upgrade.cpp
struct UpgradeStateDeleter {
    void operator()(UpgradeState* state) const noexcept;
};

// Shared by the handle and by every worker that runs for it: the handle's
// reference goes at Cleanup, the state dies with its last worker, so no worker
// ever reads freed memory.
struct ContextState {
    ContextState(EventCallback callback, void* user);
    virtual ~ContextState();
    ContextState(const ContextState&) = delete;
    ContextState& operator=(const ContextState&) = delete;

    // Calls the event callback, if any, unless Cleanup has begun: the caller
    // may free what userData points to once Cleanup has returned.
    void Raise(std::int32_t code, void* data) const;
    bool Stopping() const { return stopRequested.load(std::memory_order_acquire); }
    // Cleanup: sets stopRequested and waits for the event calls in progress on
    // other threads (never for one on this thread: a callback may call Cleanup),
    // at most 3 s (seams::CleanupEventWait).
    void StopEvents();

    // The system's socket library, held first and so given up last: after
    // every socket of the context's workers and upgrade jobs is closed.
    const platform::NetworkUse networkUse;

    std::atomic<bool> stopRequested{false};
    const EventCallback eventCallback;
    void* const userData;

    // Discovery.
    std::atomic<std::int32_t> multicastBusy{0};

    // Configuration commands.
    std::atomic<std::int32_t> modifyBusy{0};
    std::atomic<std::int32_t> modifyAwaitingReply{1};
    std::atomic<std::int32_t> rebootBusy{0};
    std::atomic<std::int32_t> resetBusy{0};
    DeviceInfo modifyRecord{};  // copied at the call, owned by the running modify
    char modifyTargetIp[20]{};  // empty: multicast form
    // Reboot and reset each keep their own target (copied at the call). They
    // and the unicast modify bind PORT_UC_MODIFY with reuse, so a reply can
    // reach any of their sockets: what each wait may take for the running
    // operation of each kind is kept here, under commandMutex.
    std::mutex commandMutex;
    CommandInFlight rebootInFlight;
    CommandInFlight resetInFlight;
    ModifyInFlight modifyInFlight;

    // Firmware upgrade.
    std::unique_ptr<UpgradeState, UpgradeStateDeleter> upgrade;

  private:
    mutable std::mutex eventMutex_;
    mutable std::condition_variable eventsIdle_;
    mutable int eventsInFlight_ = 0;
};

using ContextPtr = std::shared_ptr<ContextState>;

// Handles given out by Startup. Lookup gives the context of a live handle, or
// null for anything else (a stale handle, or a pointer to other memory).
ContextPtr LookupContext(const SearchContext* handle);
SearchContext* RegisterContext(ContextPtr state);
// Removes the handle from the live set; gives its context (null if not live).
ContextPtr UnregisterContext(const SearchContext* handle);
// Number of live handles (for tests).
std::size_t LiveContextCount();

// Copies a caller's text with its NUL into a buffer of N bytes. A text that does
// not fit (or a null text) leaves the buffer empty and gives false.
bool CopyCallerText(char* buffer, std::size_t size, const char* text);
template <std::size_t N>
bool CopyCallerText(char (&buffer)[N], const char* text) {
    return CopyCallerText(buffer, N, text);
}

// Starts a detached worker thread that runs fn. False when no thread could be
// started (the caller then undoes what it set up for the worker).
template <typename Fn>
bool StartDetached(Fn&& fn) noexcept;

}  // namespace qdx

#include "context_inl.h"
