#include "context.h"

#include <cstring>
#include <unordered_map>

namespace qdx {

ContextState::ContextState(EventCallback callback, void* user)
    : eventCallback(callback), userData(user) {}

ContextState::~ContextState() = default;

namespace {
// The context whose callback this thread is running, if any.
thread_local const ContextState* t_raisingFor = nullptr;
}  // namespace

void ContextState::Raise(std::int32_t code, void* data) const {
    if (eventCallback == nullptr) {
        return;
    }
    {
        std::lock_guard lock(eventMutex_);
        if (stopRequested.load(std::memory_order_acquire)) {
            return;
        }
        ++eventsInFlight_;
    }
    struct Leave {
        const ContextState* self;
        const ContextState* outer;
        ~Leave() {
            t_raisingFor = outer;
            {
                std::lock_guard lock(self->eventMutex_);
                --self->eventsInFlight_;
            }
            self->eventsIdle_.notify_all();
        }
    } leave{this, t_raisingFor};
    t_raisingFor = this;
    eventCallback(code, data, userData);
}

void ContextState::StopEvents() {
    std::unique_lock lock(eventMutex_);
    stopRequested.store(true, std::memory_order_release);
    const int own = t_raisingFor == this ? 1 : 0;
    // Bounded: a callback that waits for the very thread that is in Cleanup
    // (a message sent to its window) would otherwise hold both for good. The
    // worker that runs it owns the context too, so nothing is freed under it.
    eventsIdle_.wait_for(lock, seams::CleanupEventWait(), [&] { return eventsInFlight_ <= own; });
}

namespace {
// The handle is a token: its address is the key, and it is never dereferenced
// before it has been found in this map.
struct Registry {
    std::mutex mutex;
    std::unordered_map<const SearchContext*, ContextPtr> live;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // lives to the very end of the process
    return *registry;
}
}  // namespace

}  // namespace qdx

// The opaque handle type of the interface. One byte of its own, so that every
// handle has a distinct address for as long as it is live.
struct SearchContext {
    char token;
};

namespace qdx {

ContextPtr LookupContext(const SearchContext* handle) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.live.find(handle);
    return it == r.live.end() ? nullptr : it->second;
}

SearchContext* RegisterContext(ContextPtr state) {
    auto* handle = new SearchContext{};
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.live.emplace(handle, std::move(state));
    return handle;
}

ContextPtr UnregisterContext(const SearchContext* handle) {
    Registry& r = TheRegistry();
    ContextPtr state;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.live.find(handle);
        if (it == r.live.end()) {
            return nullptr;
        }
        state = std::move(it->second);
        r.live.erase(it);
    }
    delete handle;
    return state;
}

std::size_t LiveContextCount() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.live.size();
}

bool CopyCallerText(char* buffer, std::size_t size, const char* text) {
    std::memset(buffer, 0, size);
    if (text == nullptr) {
        return false;
    }
    const std::size_t n = ::strnlen(text, size);
    if (n >= size) {
        return false;
    }
    std::memcpy(buffer, text, n + 1);
    return true;
}

}  // namespace qdx
