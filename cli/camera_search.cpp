#include "camera_search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "core/gbk_codec.h"
#include "core/ip_text.h"
#include "core/net_doctor.h"
#include "library_events.h"
#include "progress.h"
#include "wire/device_info.h"

namespace qdx::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The library ends a search after more than 5 and at most 6 quiet seconds; we
// listen as long, and on while replies still come.
constexpr auto kSearchTime = 6100ms;
constexpr auto kQuietAfter = 150ms;
// A network that never falls quiet still gets an answer.
constexpr auto kLongest = 60s;
constexpr auto kRedraw = 100ms;

template <typename Record>
Record RecordOf(const Event& e) {
    Record r{};
    std::copy_n(e.data.begin(), std::min(e.data.size(), sizeof r),
                reinterpret_cast<std::uint8_t*>(&r));
    return r;
}

}  // namespace

SearchResult SearchCameras(const char* command, bool broadcast, bool showProgress) {
    SearchResult result;
    const std::int32_t replyCode = broadcast ? MSG_BC_SEARCH_REPLY : MSG_MC_SEARCH_REPLY;
    std::set<std::string> serials;
    const Clock::time_point start = Clock::now();
    Session session;
    if (!session.Ok()) {
        return result;
    }
    const std::int32_t rc = broadcast ? QdxDeviceCamSearchBroadCast(session.Handle())
                                      : QdxDeviceCamSearchMulticast(session.Handle());
    if (rc != QDX_OK) {
        std::fprintf(stderr, "qdxctl %s: the library refused the search (code %d)\n", command, rc);
        return result;
    }
    result.ran = true;
    const std::uint16_t port = broadcast ? std::uint16_t{PORT_BC} : std::uint16_t{PORT_MC_LOCAL};
    result.cards =
        base::CurrentCards(broadcast ? base::CardUse::kBroadcast : base::CardUse::kMulticast);
    result.addresses = base::ListIpv4Addresses();
    // Watches the search's socket from the outside: who holds its port, and
    // what the kernel dropped for it (the library says so only in its debug
    // lines; the ten exports stay ten).
    Clock::time_point watched{};
    auto watch = [&](Clock::time_point now) {
        if (now - watched < 200ms) {
            return;
        }
        watched = now;
        if (auto d = core::OwnSocketDrops(port)) {
            result.dropped = std::max(result.dropped, *d);
        } else if (result.portHolder.empty() && now - start < 2s) {
            result.portHolder = core::PortHolder(port);
        }
    };
    Progress progress(broadcast ? "searching by broadcast..." : "searching...",
                      showProgress && StderrIsTerminal());
    Clock::time_point last = start;
    Clock::time_point drawn{};
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point end =
            std::min(std::max(start + kSearchTime, last + kQuietAfter), start + kLongest);
        if (now >= end) {
            break;
        }
        watch(now);
        if (now - drawn >= kRedraw) {
            progress.Update(result.cameras.size());
            drawn = now;
        }
        std::optional<Event> e = session.Events().WaitNext(std::min(end, now + kRedraw));
        if (!e || e->code != replyCode) {
            continue;
        }
        last = e->at;
        ++result.replies;
        FoundCamera c;
        c.brief = broadcast;
        std::string ip;
        std::string serial;
        if (broadcast) {
            c.briefRecord = RecordOf<DeviceInfoBrief>(*e);
            ip = wire::SlotText(c.briefRecord.NetIpAddr);
            serial = wire::SlotText(c.briefRecord.strSerialNo);
        } else {
            c.record = RecordOf<DeviceInfo>(*e);
            ip = wire::SlotText(c.record.NetIpAddr);
            serial = wire::SlotText(c.record.strSerialNo);
        }
        if (!core::IsListedCameraAddress(ip)) {
            ++result.ignored;
            continue;
        }
        result.heard.emplace_back(
            core::GbkToUtf8(serial),
            core::GbkToUtf8(broadcast ? wire::SlotText(c.briefRecord.NetMacAddr)
                                      : wire::SlotText(c.record.NetMacAddr)));
        if (serials.insert(serial).second) {
            result.cameras.push_back(c);
        }
    }
    progress.Done();
    return result;
}  // Cleanup: the search stops, no more events

}  // namespace qdx::cli
