// The ten exports: handle tests and return codes, then the operation.
#include <atomic>
#include <new>

#include "context.h"
#include "operations.h"
#include "qdxnet.h"
#include "seams.h"

namespace {

constexpr std::int32_t kOk = QDX_OK;
constexpr std::int32_t kNull = QDX_ERR_NULL;
constexpr std::int32_t kNoMemory = QDX_ERR_NO_MEMORY;
constexpr std::int32_t kNotLive = QDX_ERR_NOT_LIVE;

// Runs op on the context of a live handle; the codes of the frame otherwise.
template <typename Op>
std::int32_t WithContext(SearchContext* handle, Op&& op) noexcept {
    if (handle == nullptr) {
        return kNull;
    }
    try {
        qdx::ContextPtr ctx = qdx::LookupContext(handle);
        if (!ctx) {
            return kNotLive;
        }
        op(ctx);
    } catch (...) {
        // Nothing may cross the C boundary. A request that could not be set up
        // is the same, to the caller, as one that found no camera.
    }
    return kOk;
}

}  // namespace

extern "C" {

QDX_API int32_t QDX_CALL QdxDeviceCamSearchStartup(EventCallback callback, void* user,
                                                   SearchContext** out) {
    if (out == nullptr) {
        return kNull;
    }
    try {
        if (qdx::seams::FailAllocation()) {
            throw std::bad_alloc();
        }
        auto state = std::make_shared<qdx::ContextState>(callback, user);
        *out = qdx::RegisterContext(std::move(state));
    } catch (...) {
        return kNoMemory;
    }
    return kOk;
}

QDX_API int32_t QDX_CALL QdxDeviceCamSearchCleanup(SearchContext* context) {
    if (context == nullptr) {
        return kNull;
    }
    try {
        qdx::ContextPtr ctx = qdx::UnregisterContext(context);
        if (!ctx) {
            return kNotLive;
        }
        // Sets stopRequested; waits for event calls in progress on other threads.
        ctx->StopEvents();
        qdx::StopUpgradesForCleanup(ctx);
    } catch (...) {
        // Nothing may cross the C boundary. What can throw here is the system
        // refusing a lock (the handle then stays in the live set, and a second
        // Cleanup ends it) or a thread while the jobs stop (the handle has left
        // the set; the context dies with its last worker). The interface has
        // no code for either, and Cleanup answers as done.
    }
    return kOk;
}

QDX_API int32_t QDX_CALL QdxDeviceCamSearchMulticast(SearchContext* context) {
    return WithContext(context, [](const qdx::ContextPtr& c) { qdx::RequestMulticastSearch(c); });
}

QDX_API int32_t QDX_CALL QdxDeviceCamSearchBroadCast(SearchContext* context) {
    return WithContext(context, [](const qdx::ContextPtr& c) { qdx::RequestBroadcastSearch(c); });
}

QDX_API int32_t QDX_CALL QdxDeviceCamSearchTimeSynch(SearchContext* context) {
    return WithContext(context, [](const qdx::ContextPtr& c) { qdx::RequestTimeSync(c); });
}

QDX_API int32_t QDX_CALL QdxDeviceCamSearchReboot(SearchContext* context, const char* ip) {
    return WithContext(context, [ip](const qdx::ContextPtr& c) { qdx::RequestReboot(c, ip); });
}

QDX_API int32_t QDX_CALL QdxDeviceCamSearchReset(SearchContext* context, const char* ip) {
    return WithContext(context, [ip](const qdx::ContextPtr& c) { qdx::RequestReset(c, ip); });
}

QDX_API int32_t QDX_CALL QdxDeviceCamSearchModify(SearchContext* context, const DeviceInfo* record,
                                                  const char* ip) {
    return WithContext(
        context, [record, ip](const qdx::ContextPtr& c) { qdx::RequestModify(c, record, ip); });
}

QDX_API int32_t QDX_CALL QdxDeviceCamSearchUpgrade(SearchContext* context, const char* path,
                                                   const UpgradeTargetList* targets,
                                                   UpgradeCallback callback, void* user) {
    return WithContext(context, [=](const qdx::ContextPtr& c) {
        qdx::RequestUpgrade(c, path, targets, callback, user);
    });
}

QDX_API int32_t QDX_CALL QdxDeviceCamSearchCleanGradeRes(SearchContext* context) {
    return WithContext(context, [](const qdx::ContextPtr& c) { qdx::CleanUpgradeJobs(c); });
}

}  // extern "C"
