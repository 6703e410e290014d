#include "context.h"

#include <cstring>
#include <unordered_map>

namespace qdx {

ContextState::ContextState(EventCallback callback, void* user)
    : eventCallback(callback), userData(user) {}

ContextState::~ContextState() = default;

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
