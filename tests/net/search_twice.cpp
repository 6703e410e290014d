// Two multicast searches in one library context with a shell command between
// them (a card brought up, say): prints, for each, the cameras heard (distinct
// serial numbers) and the replies. The cards are listed at each operation, so
// the second search uses what the command changed.
//   search_twice 'COMMAND'      (inside the namespace harness)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "context.h"
#include "qdxnet.h"
#include "sim/netns_guard.h"
#include "wire/device_info.h"

namespace {

struct Heard {
    std::mutex mutex;
    std::set<std::string> serials;
    std::size_t replies = 0;

    static void QDX_CALL Callback(std::int32_t code, void* data, void* user) {
        if (code != MSG_MC_SEARCH_REPLY || data == nullptr) {
            return;
        }
        auto* self = static_cast<Heard*>(user);
        const auto* record = static_cast<const DeviceInfo*>(data);
        std::lock_guard lock(self->mutex);
        self->serials.insert(std::string(qdx::wire::SlotText(record->strSerialNo)));
        ++self->replies;
    }
};

bool SearchOnce(SearchContext* handle, Heard* heard, const char* name) {
    {
        std::lock_guard lock(heard->mutex);
        heard->serials.clear();
        heard->replies = 0;
    }
    if (QdxDeviceCamSearchMulticast(handle) != 0) {
        return false;
    }
    const qdx::ContextPtr ctx = qdx::LookupContext(handle);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ctx && ctx->multicastBusy.load() != 0) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard lock(heard->mutex);
    std::printf("%s %zu %zu\n", name, heard->serials.size(), heard->replies);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qdx::test::RequirePrivateNetwork();
    if (argc != 2) {
        std::fprintf(stderr, "usage: search_twice 'COMMAND'\n");
        return 2;
    }
    Heard heard;
    SearchContext* handle = nullptr;
    if (QdxDeviceCamSearchStartup(&Heard::Callback, &heard, &handle) != 0) {
        return 1;
    }
    int rc = 0;
    if (!SearchOnce(handle, &heard, "first")) {
        rc = 1;
    } else if (std::system(argv[1]) != 0) {
        std::fprintf(stderr, "search_twice: the command between the searches failed\n");
        rc = 1;
    } else if (!SearchOnce(handle, &heard, "second")) {
        rc = 1;
    }
    QdxDeviceCamSearchCleanup(handle);
    return rc;
}
