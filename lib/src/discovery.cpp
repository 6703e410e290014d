// Discovery: one worker per search sends its request, then reports every
// genuine reply until the network has been quiet for more than five seconds of
// the system clock, and never for longer than thirty seconds in all. Under
// QDXNET_TIME_DIVISOR both are their share of that, on the steady clock (whole
// seconds of the system clock are too coarse for a share), but two seconds at
// the least: on a busy machine the replies to ten requests take that long. The
// system clock's count ends a search too, whichever comes first (a test that
// paces the clock ends it by that).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "debug_output.h"
#include "net.h"
#include "operations.h"
#include "reply_rules.h"
#include "seams.h"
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
// Datagrams read per call while a burst drains.
constexpr std::size_t kBatchSlots = 64;
constexpr std::int64_t kQuietSeconds = 5;
// Whatever arrives, a search ends after this: a stream of datagrams (replies
// or not) would otherwise hold the search and its busy flag for as long as it
// lasts. A burst of twenty thousand cameras at line rate lasts under a second.
constexpr std::int64_t kMaxListenSeconds = 30;

constexpr std::int64_t kShortestShareMillis = 2000;

// Whether more than seconds divided by the time divisor (two seconds at the
// least) have passed since begun.
bool ShareOver(std::chrono::steady_clock::time_point begun, std::int64_t seconds,
               std::uint32_t divisor) {
    const std::int64_t share = seconds * 1000 / static_cast<std::int64_t>(divisor);
    return std::chrono::steady_clock::now() - begun >
           std::chrono::milliseconds(std::max(share, kShortestShareMillis));
}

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
    const char* what = kind.multicast ? "multicast search" : "broadcast search";
    const base::CardUse use =
        kind.multicast ? base::CardUse::kMulticast : base::CardUse::kBroadcast;
    // The cards as they are now: one plugged in since the last search counts.
    const base::CardChoice cards = CardsFor(use, what);
    Socket sock;
    sockaddr_in dest{};
    if (kind.multicast) {
        OpenMulticastSocket(&sock, cards, what);
        MakeAddress(MC_GROUP, PORT_MC_DEVICE, &dest);
    } else {
        OpenBroadcastSocket(&sock);
        MakeAddress(BC_ADDRESS, PORT_BC, &dest);
    }
    // Room for a burst of thousands of cameras, before the first request
    // makes them answer.
    ReserveReceiveBuffer(sock.Get(), what);
    DatagramBatch batch(sock.Get(), kBatchSlots, kind.datagramSize);

    const wire::HeaderBytes request = wire::EncodeHeader(kind.request);
    SendOutOfCards(sock.Get(), cards, use, what, [&](int fd) {
        int all = 1;
        for (int i = 0; i < kind.timesSent; ++i) {
            all &= SendAllTo(fd, request.data(), static_cast<int>(request.size()), dest);
        }
        return all;
    });

    std::vector<std::uint8_t> payload(kind.datagramSize - wire::kHeaderSize);
    std::uint64_t reported = 0;
    std::int64_t start = CurrentTimeSeconds();
    std::int64_t begun = start;
    const std::uint32_t divisor = seams::TimeDivisor();
    const auto steadyBegun = std::chrono::steady_clock::now();
    while (!ctx->Stopping()) {
        // Once per wakeup, however many datagrams it brings.
        const std::int64_t now = CurrentTimeSeconds();
        // A clock set back would hold the search (and its flag) for as long
        // as it was set back: count the quiet time and the whole search from
        // the new reading.
        start = std::min(start, now);
        begun = std::min(begun, now);
        if (now - begun >= kMaxListenSeconds ||
            (divisor > 1 && ShareOver(steadyBegun, kMaxListenSeconds, divisor))) {
            break;
        }
        if (WaitSocketReady(sock.Get(), kWaitMicros) == 1) {
            // Everything pending, a batch at a time, each reply reported on
            // its own as it was read.
            int got = 0;
            do {
                got = batch.Receive();
                for (int i = 0; i < got && !ctx->Stopping(); ++i) {
                    if (TakeSearchReply(kind.reply, batch.Slot(i), batch.Length(i), payload)) {
                        ++reported;
                        ctx->Raise(static_cast<std::int32_t>(kind.reply), payload.data());
                    }
                }
            } while (got == static_cast<int>(batch.Slots()) && !ctx->Stopping());
            continue;
        }
        if (now - start > kQuietSeconds ||
            (divisor > 1 && ShareOver(steadyBegun, kQuietSeconds, divisor))) {
            break;
        }
    }
    const std::uint64_t dropped = batch.Dropped();
    DebugOutput(FormatDebugLine(
        "%s: %llu replies reported, %llu datagrams dropped by the kernel%s\n", what,
        static_cast<unsigned long long>(reported), static_cast<unsigned long long>(dropped),
        dropped > 0 ? " (its receive buffer was full: replies lost)" : ""));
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
