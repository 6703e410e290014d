// Discovery: one worker per search sends its request, then reports every
// genuine reply until the network has been quiet for more than five seconds of
// the system clock, and never for longer than thirty seconds in all.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "net.h"
#include "operations.h"
#include "reply_rules.h"
#include "wire/msg_header.h"

namespace qdx {
namespace {

struct SearchKind {
    std::uint32_t request;
    std::uint32_t reply;
    int timesSent;
    std::size_t datagramSize;  // the largest datagram read; longer ones are dropped
    bool multicast;
};

constexpr SearchKind kMulticastSearch{MSG_MC_SEARCH, MSG_MC_SEARCH_REPLY, 10,
                                      wire::kMcSearchReplySize, true};
constexpr SearchKind kBroadcastSearch{MSG_BC_SEARCH, MSG_BC_SEARCH_REPLY, 1,
                                      wire::kBcSearchReplySize, false};

constexpr long kWaitMicros = 2000;
constexpr std::int64_t kQuietSeconds = 5;
// Whatever arrives, a search ends after this: a stream of datagrams (replies
// or not) would otherwise hold the search and its busy flag for as long as it
// lasts. A burst of twenty thousand cameras at line rate lasts under a second.
constexpr std::int64_t kMaxListenSeconds = 30;

// Clears the multicast flag when the worker leaves, whichever way it leaves.
struct BusyRelease {
    std::atomic<std::int32_t>* flag;
    ~BusyRelease() {
        if (flag != nullptr) {
            flag->store(0, std::memory_order_release);
        }
    }
};

void RunSearch(const ContextPtr& ctx, const SearchKind& kind) {
    // Declared before the socket, so the socket is closed first: a search
    // started as soon as the flag is clear can bind the port again.
    BusyRelease release{kind.multicast ? &ctx->multicastBusy : nullptr};
    Socket sock;
    sockaddr_in dest{};
    if (kind.multicast) {
        OpenMulticastSocket(&sock);
        MakeAddress(MC_GROUP, PORT_MC_DEVICE, &dest);
    } else {
        OpenBroadcastSocket(&sock);
        MakeAddress(BC_ADDRESS, PORT_BC, &dest);
    }

    const wire::HeaderBytes request = wire::EncodeHeader(kind.request);
    for (int i = 0; i < kind.timesSent; ++i) {
        SendAllTo(sock.Get(), request.data(), static_cast<int>(request.size()), dest);
    }

    std::vector<std::uint8_t> buffer(kind.datagramSize);
    std::vector<std::uint8_t> payload(kind.datagramSize - wire::kHeaderSize);
    std::int64_t start = CurrentTimeSeconds();
    std::int64_t begun = start;
    while (!ctx->Stopping()) {
        const std::int64_t now = CurrentTimeSeconds();
        // A clock set back would hold the search (and its flag) for as long
        // as it was set back: count the quiet time and the whole search from
        // the new reading.
        start = std::min(start, now);
        begun = std::min(begun, now);
        if (now - begun >= kMaxListenSeconds) {
            break;
        }
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        if (WaitSocketReady(sock.Get(), kWaitMicros) == 1) {
            // The datagram's real length, so one longer than the reply is
            // seen and dropped whole.
            const long n = platform::ReceiveDatagram(sock.Get(), buffer.data(), buffer.size());
            if (TakeSearchReply(kind.reply, buffer, n, payload)) {
                ctx->Raise(static_cast<std::int32_t>(kind.reply), payload.data());
            }
            continue;
        }
        if (now - start > kQuietSeconds) {
            break;
        }
    }
}

}  // namespace

void RequestMulticastSearch(const ContextPtr& ctx) {
    std::int32_t idle = 0;
    if (!ctx->multicastBusy.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) {
        return;  // one is running: a silent no-op
    }
    if (!StartDetached([ctx] { RunSearch(ctx, kMulticastSearch); })) {
        ctx->multicastBusy.store(0, std::memory_order_release);
    }
}

void RequestBroadcastSearch(const ContextPtr& ctx) {
    StartDetached([ctx] { RunSearch(ctx, kBroadcastSearch); });
}

}  // namespace qdx
