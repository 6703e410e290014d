// Firmware upgrade requests: the context's upgrade state, the dispatcher that
// connects the cameras of every request all at once, each with a time of its
// own, and hands each connected job its threads, and the clean-up that stops
// the dispatcher and the jobs.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "operations.h"
#include "platform.h"
#include "seams.h"
#include "upgrade_job.h"

namespace qdx {

using platform::PollEntry;

struct UpgradeRequest {
    // Taken at the call: what every camera of the request receives.
    std::shared_ptr<const UpgradePackage> package;
    std::vector<UpgradeTarget> targets;  // copied at the call, null entries left out
    UpgradeCallback callback = nullptr;
    void* user = nullptr;
};

struct UpgradeState {
    std::mutex mutex;
    std::condition_variable dispatcherDone;
    // Requests not yet taken by the dispatcher, in the order of the calls.
    // One dispatcher at a time connects them all: a request made while it
    // connects is taken in at once, so that no camera waits for another.
    std::deque<UpgradeRequest> pending;
    WakeEvent requestEvent;
    bool dispatcherRunning = false;
    // Set by a clean-up while it waits for the dispatcher: no further target
    // is connected, and the connects under way are called off.
    std::atomic<bool> callOff{false};
    WakeEvent callOffEvent;
    // The jobs whose connect is over (connected, or failed and reported),
    // in the order of the requests and their lists. The dispatcher keeps the
    // others until then.
    std::vector<std::unique_ptr<UpgradeJob>> upgradeJobs;
    std::vector<std::uint64_t> jobOrder;  // each job's place, beside it
    // Threads stopping jobs that a CleanGradeRes from an UpgradeCallback handed
    // over; a clean-up from any other thread waits for them, so that no report
    // comes once it has returned.
    int handedOver = 0;
    std::condition_variable handedOverDone;
};

void UpgradeStateDeleter::operator()(UpgradeState* state) const noexcept {
    delete state;
}

namespace {

std::mutex g_stateCreation;

UpgradeState& EnsureState(ContextState& ctx) {
    std::lock_guard lock(g_stateCreation);
    if (!ctx.upgrade) {
        ctx.upgrade.reset(new UpgradeState);
    }
    return *ctx.upgrade;
}

UpgradeState* ExistingState(const ContextState& ctx) {
    std::lock_guard lock(g_stateCreation);
    return ctx.upgrade.get();
}

// Descriptors left to the rest of the program (its files, its other sockets)
// when the connects under way are bounded by the process's limit.
constexpr std::size_t kDescriptorsKept = 64;
// Each connect's own time: a camera busy accepting others still gets in, and
// an unreachable one is given up within one operator's wait.
constexpr int kConnectMillis = 20000;

// Connects under way at once: as many as the process can hold, so that no
// camera waits for the unreachable ones ahead of it. A connect holds two
// descriptors (its socket and its job's stop event), and so does every job
// connected before it until the clean-up; a socket refused for want of room
// waits for the next connect to end (see StartConnects).
std::size_t ConnectsAtOnce() {
    const std::size_t limit = platform::SocketLimit();
    return limit > 2 * kDescriptorsKept ? (limit - kDescriptorsKept) / 2 : 1;
}

using Clock = std::chrono::steady_clock;

// A target the dispatcher still owns: its connect is not over. Its job is made
// when its connect begins, so that the targets still waiting hold no
// descriptor.
struct Unresolved {
    std::unique_ptr<UpgradeJob> job;
    UpgradeTarget target{};
    std::shared_ptr<const UpgradePackage> package;
    UpgradeCallback callback = nullptr;
    void* user = nullptr;
    std::uint64_t order = 0;
    Clock::time_point deadline{};  // once its connect is under way
};

class Dispatcher {
  public:
    Dispatcher(const ContextPtr& ctx, UpgradeState& st) : ctx_(ctx), st_(st) {}

    void Run();

  private:
    // Under the state's lock.
    void TakeRequests();

    bool Abandoned() const { return st_.callOff.load() || ctx_->Stopping(); }

    // Begins the next connects, up to the bound (ConnectsAtOnce) and as long
    // as the process has room for their sockets. False when called off.
    bool StartConnects();

    // Waits for the connects under way, for a new request and for a
    // call-off, whichever comes first. False when called off.
    bool AwaitConnects();

    // The job's connect is over: its threads start, and the context takes it,
    // unless a clean-up came meanwhile, which has already taken the list.
    void Resolve(Unresolved u, bool connected);

    // Called off: the connects under way and the targets not yet begun end
    // here, without a report.
    void CallOff();

    const ContextPtr& ctx_;
    UpgradeState& st_;
    std::deque<Unresolved> waiting_;
    std::vector<Unresolved> connecting_;
    std::uint64_t nextOrder_ = 0;
};

void Dispatcher::Run() {
    for (;;) {
        {
            std::lock_guard lock(st_.mutex);
            // A call-off is over once the dispatcher has stopped
            // connecting; what was queued before it the clean-up dropped,
            // what came after it goes on.
            if (st_.callOff.load()) {
                st_.callOffEvent.Drain();
                st_.callOff.store(false);
            }
            st_.requestEvent.Drain();
            TakeRequests();
            if ((waiting_.empty() && connecting_.empty()) || ctx_->Stopping()) {
                st_.pending.clear();
                st_.dispatcherRunning = false;
                st_.dispatcherDone.notify_all();
                return;
            }
        }
        if (!StartConnects() || !AwaitConnects()) {
            CallOff();
        }
    }
}

void Dispatcher::TakeRequests() {
    while (!st_.pending.empty()) {
        UpgradeRequest request = std::move(st_.pending.front());
        st_.pending.pop_front();
        for (const UpgradeTarget& target : request.targets) {
            Unresolved u;
            u.target = target;
            u.package = request.package;
            u.callback = request.callback;
            u.user = request.user;
            u.order = nextOrder_++;
            waiting_.push_back(std::move(u));
        }
    }
}

bool Dispatcher::StartConnects() {
    const std::size_t bound = ConnectsAtOnce();
    while (!waiting_.empty() && connecting_.size() < bound) {
        if (Abandoned()) {
            return false;
        }
        Unresolved u = std::move(waiting_.front());
        waiting_.pop_front();
        if (!u.job) {
            u.job = std::make_unique<UpgradeJob>(u.target.ipAddress, u.package, u.target.rowIndex,
                                                 u.callback, u.user);
        }
        switch (u.job->BeginConnect()) {
            case UpgradeJob::ConnectStep::kInProgress: {
                const int millis =
                    std::max(1, kConnectMillis / static_cast<int>(seams::TimeDivisor()));
                u.deadline = Clock::now() + std::chrono::milliseconds(millis);
                connecting_.push_back(std::move(u));
                break;
            }
            case UpgradeJob::ConnectStep::kConnected:
                Resolve(std::move(u), true);
                break;
            case UpgradeJob::ConnectStep::kNoRoom:
                if (!connecting_.empty()) {
                    // The process is out of descriptors: the target is tried
                    // again, first, once a connect under way has ended and
                    // given its socket back. Its job is made anew then.
                    u.job.reset();
                    waiting_.push_front(std::move(u));
                    return !Abandoned();
                }
                // Nothing under way gives one back: a socket that cannot be
                // made, as any other.
                Resolve(std::move(u), false);
                break;
            case UpgradeJob::ConnectStep::kFailed:
                Resolve(std::move(u), false);
                break;
        }
    }
    return !Abandoned();
}

bool Dispatcher::AwaitConnects() {
    if (connecting_.empty()) {
        return !Abandoned();
    }
    std::vector<platform::PollFd> fds;
    fds.reserve(connecting_.size() + 2);
    fds.push_back(PollEntry(st_.callOffEvent.Fd(), POLLIN));
    fds.push_back(PollEntry(st_.requestEvent.Fd(), POLLIN));
    Clock::time_point first = Clock::time_point::max();
    for (const Unresolved& u : connecting_) {
        fds.push_back(PollEntry(u.job->ConnFd(), POLLOUT));
        first = std::min(first, u.deadline);
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
    const int timeout = static_cast<int>(std::clamp<long long>(wait + 1, 0, 60000));
    if (platform::Poll(fds.data(), fds.size(), timeout) < 0) {
        return !Abandoned();
    }
    if (fds[0].revents != 0 || Abandoned()) {
        return false;
    }
    const Clock::time_point now = Clock::now();
    std::vector<Unresolved> still;
    std::vector<std::pair<Unresolved, bool>> over;
    for (std::size_t k = 0; k < connecting_.size(); ++k) {
        Unresolved& u = connecting_[k];
        if (fds[k + 2].revents != 0) {
            over.emplace_back(std::move(u), true);
        } else if (now >= u.deadline) {
            over.emplace_back(std::move(u), false);
        } else {
            still.push_back(std::move(u));
        }
    }
    connecting_ = std::move(still);
    for (auto& [u, ready] : over) {
        if (Abandoned()) {
            return false;  // the rest of over goes with the call-off
        }
        if (!ready) {
            u.job->ConnectTimedOut();
            Resolve(std::move(u), false);
        } else {
            const bool connected = u.job->FinishConnect() == UpgradeJob::ConnectStep::kConnected;
            Resolve(std::move(u), connected);
        }
    }
    return !Abandoned();
}

void Dispatcher::Resolve(Unresolved u, bool connected) {
    if (connected && !Abandoned()) {
        u.job->Launch();
    }
    std::unique_lock lock(st_.mutex);
    if (st_.callOff.load()) {
        lock.unlock();
        u.job.reset();
        return;
    }
    const auto at = std::upper_bound(st_.jobOrder.begin(), st_.jobOrder.end(), u.order);
    const auto index = at - st_.jobOrder.begin();
    st_.jobOrder.insert(at, u.order);
    st_.upgradeJobs.insert(st_.upgradeJobs.begin() + index, std::move(u.job));
}

void Dispatcher::CallOff() {
    waiting_.clear();
    connecting_.clear();
}

void RunUpgradeDispatch(const ContextPtr& ctx, UpgradeState& st) {
    MarkUpgradeThread();
    Dispatcher(ctx, st).Run();
}

}  // namespace

void RequestUpgrade(const ContextPtr& ctx, const char* path, const UpgradeTargetList* targets,
                    UpgradeCallback callback, void* user) {
    UpgradeRequest request;
    // Read once, here: a file that changes after the call changes nothing any
    // camera of this request receives.
    request.package = TakeUpgradePackage(path);
    if (targets != nullptr && targets->items != nullptr) {
        for (std::int32_t i = 0; i < targets->count; ++i) {
            if (const UpgradeTarget* t = targets->items[i]) {
                request.targets.push_back(*t);
            }
        }
    }
    request.callback = callback;
    request.user = user;

    UpgradeState& st = EnsureState(*ctx);
    std::lock_guard lock(st.mutex);
    st.pending.push_back(std::move(request));
    if (st.dispatcherRunning) {
        st.requestEvent.Signal();
        return;
    }
    st.dispatcherRunning = StartDetached([ctx, &st] { RunUpgradeDispatch(ctx, st); });
    if (!st.dispatcherRunning) {
        st.pending.clear();
    }
}

void CleanUpgradeJobs(const ContextPtr& ctx) {
    UpgradeState* st = ExistingState(*ctx);
    if (st == nullptr) {
        return;
    }
    // Called from an UpgradeCallback, this thread is one of those to wait for:
    // the jobs are then stopped by a thread of their own, right after.
    const bool reentered = OnUpgradeThread();
    std::vector<std::unique_ptr<UpgradeJob>> jobs;
    {
        std::unique_lock lock(st->mutex);
        st->pending.clear();
        if (st->dispatcherRunning) {
            st->callOff.store(true);
            st->callOffEvent.Signal();
            if (!reentered) {
                st->dispatcherDone.wait(lock, [st] { return !st->dispatcherRunning; });
            }
        }
        jobs.swap(st->upgradeJobs);
        st->jobOrder.clear();
        // Counted with the swap, so that a clean-up on another thread that
        // finds the list empty still waits for these jobs.
        st->handedOver += reentered ? 1 : 0;
    }
    if (reentered) {
        auto owned = std::make_shared<std::vector<std::unique_ptr<UpgradeJob>>>(std::move(jobs));
        // The context (and with it st) lives until the jobs are stopped.
        const auto done = [ctx, st] {
            std::lock_guard lock(st->mutex);
            --st->handedOver;
            st->handedOverDone.notify_all();
        };
        if (!StartDetached([owned, done] {
                owned->clear();
                done();
            })) {
            // No thread to stop them: better they run on than a thread waits
            // for itself.
            for (auto& job : *owned) {
                static_cast<void>(job.release());
            }
            done();
        }
        return;
    }
    // First to last, each job's threads ended before the next is stopped.
    for (auto& job : jobs) {
        job.reset();
    }
    std::unique_lock lock(st->mutex);
    st->handedOverDone.wait(lock, [st] { return st->handedOver == 0; });
}

void StopUpgradesForCleanup(const ContextPtr& ctx) {
    CleanUpgradeJobs(ctx);
}

std::vector<std::int32_t> UpgradeJobRows(const ContextState& ctx) {
    std::vector<std::int32_t> rows;
    if (UpgradeState* st = ExistingState(ctx)) {
        std::lock_guard lock(st->mutex);
        for (const auto& job : st->upgradeJobs) {
            rows.push_back(job->RowIndex());
        }
    }
    return rows;
}

}  // namespace qdx
