#include "camera_search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "base/port_use.h"
#include "core/camera_address.h"
#include "core/gbk_codec.h"
#include "core/ip_text.h"
#include "core/net_doctor.h"
#include "library_events.h"
#include "progress.h"
#include "terminal_text.h"
#include "time_scale.h"
#include "wire/device_info.h"

namespace qdx::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The library ends a search after more than 5 and at most 6 quiet seconds; we
// listen as long, and on while replies still come.
constexpr auto kSearchTime = 6100ms;
// The least a search lasts in the library under a time divisor.
constexpr auto kShortestSearch = 2s;
constexpr auto kQuietAfter = 150ms;
// A network that never falls quiet still gets an answer.
constexpr auto kLongest = 60s;
constexpr auto kRedraw = 100ms;

// Under QDXNET_TIME_DIVISOR (tests of whole programs) the library's search
// lasts its share of its time, two seconds at the least (qdxnet.h); the
// listening here its share too, outlasting the library's by as much as
// without a divisor. The library's limits.
Clock::duration Share(Clock::duration d) {
    const long n = TimeDivisor();
    if (n <= 1) {
        return d;
    }
    return std::max<Clock::duration>(d / n, kShortestSearch + kSearchTime - 5s);
}

template <typename Record>
Record RecordOf(const Event& e) {
    Record r{};
    std::copy_n(e.data.begin(), std::min(e.data.size(), sizeof r),
                reinterpret_cast<std::uint8_t*>(&r));
    return r;
}

// What a search has taken already: each camera once by serial number, each
// (address, serial number, MAC) once among those who answered where.
struct Seen {
    std::set<std::string> serials;
    std::set<std::tuple<std::string, std::string, std::string>> answered;
};

// One reply into the result: counted, and unless its address is one the
// desktop program would not list, heard, answered at its address and, the
// first time its serial number comes, a camera of the list.
void TakeReply(const Event& e, bool broadcast, Seen& seen, SearchResult& result) {
    ++result.replies;
    FoundCamera c;
    c.brief = broadcast;
    std::string ip;
    std::string serial;
    if (broadcast) {
        c.briefRecord = RecordOf<DeviceInfoBrief>(e);
        ip = wire::SlotText(c.briefRecord.NetIpAddr);
        serial = wire::SlotText(c.briefRecord.strSerialNo);
    } else {
        c.record = RecordOf<DeviceInfo>(e);
        ip = wire::SlotText(c.record.NetIpAddr);
        serial = wire::SlotText(c.record.strSerialNo);
    }
    if (!core::IsListedCameraAddress(ip)) {
        ++result.ignored;
        return;
    }
    result.heard.emplace_back(core::GbkToUtf8(serial),
                              core::GbkToUtf8(broadcast ? wire::SlotText(c.briefRecord.NetMacAddr)
                                                        : wire::SlotText(c.record.NetMacAddr)));
    if (seen.answered.emplace(ip, result.heard.back().first, result.heard.back().second).second) {
        result.answeredAt.push_back(
            {core::GbkToUtf8(ip), result.heard.back().first, result.heard.back().second});
    }
    if (seen.serials.insert(serial).second) {
        result.cameras.push_back(c);
    }
}

}  // namespace

SearchResult SearchCameras(const char* command, bool broadcast, bool showProgress) {
    SearchResult result;
    const std::int32_t replyCode = broadcast ? MSG_BC_SEARCH_REPLY : MSG_MC_SEARCH_REPLY;
    const std::uint16_t port = broadcast ? std::uint16_t{PORT_BC} : std::uint16_t{PORT_MC_LOCAL};
    // The library cannot bind a port another socket holds, and the cameras
    // answer to that port: a search now would hear nothing and look like a
    // network without cameras.
    result.portHolder = base::PortHolder(port);
    if (!result.portHolder.empty()) {
        std::fprintf(
            stderr, "qdxctl %s: %s\n%s\n", command,
            Tr(Msg::kPortHeldBefore, {std::to_string(port), ForTerminal(result.portHolder)})
                .c_str(),
            Tr(Msg::kSearchDoctor));
        return result;
    }
    Seen seen;
    const Clock::time_point start = Clock::now();
    Session session;
    if (!session.Ok()) {
        return result;
    }
    const std::int32_t rc = broadcast ? QdxDeviceCamSearchBroadCast(session.Handle())
                                      : QdxDeviceCamSearchMulticast(session.Handle());
    if (rc != QDX_OK) {
        std::fprintf(stderr, "qdxctl %s: %s\n", command,
                     Tr(Msg::kSearchRefused, {std::to_string(rc)}).c_str());
        return result;
    }
    result.ran = true;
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
        if (auto d = base::OwnSocketDrops(port)) {
            result.dropped = std::max(result.dropped, *d);
        } else if (result.portHolder.empty() && now - start < 2s) {
            result.portHolder = base::PortHolder(port);
        }
    };
    Progress progress(broadcast ? "searching by broadcast..." : "searching...",
                      showProgress && StderrIsTerminal());
    Clock::time_point last = start;
    Clock::time_point drawn{};
    const Clock::duration searchTime = Share(kSearchTime);
    const Clock::duration longest = Share(kLongest);
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point end =
            std::min(std::max(start + searchTime, last + kQuietAfter), start + longest);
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
        TakeReply(*e, broadcast, seen, result);
    }
    progress.Done();
    return result;
}  // Cleanup: the search stops, no more events

bool SameAddress(const std::string& a, const std::string& b) {
    const std::optional<std::uint32_t> x = core::ParseDotted(a);
    const std::optional<std::uint32_t> y = core::ParseDotted(b);
    return x && y ? *x == *y : a == b;
}

std::vector<SearchResult::Reply> HoldersOf(const SearchResult& found, const std::string& ip) {
    // By value: a target typed by the user and a camera's address text name
    // one address however each is written.
    std::vector<SearchResult::Reply> out;
    for (const SearchResult::Reply& r : found.answeredAt) {
        if (SameAddress(ip, r.ip)) {
            out.push_back(r);
        }
    }
    // In a stable order, whichever answered first.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.serial, a.mac) < std::tie(b.serial, b.mac);
    });
    return out;
}

std::string HolderNames(const std::vector<SearchResult::Reply>& holders) {
    std::string text;
    for (const SearchResult::Reply& h : holders) {
        const bool twice =
            std::count_if(holders.begin(), holders.end(),
                          [&](const SearchResult::Reply& o) { return o.serial == h.serial; }) > 1;
        text += (text.empty() ? "" : ", ") + ForTerminal(h.serial);
        if (twice) {
            text += " (MAC " + ForTerminal(h.mac) + ")";
        }
    }
    return text;
}

Said SharedAddressRefusal(const SearchResult& found, const std::string& ip) {
    const std::vector<SearchResult::Reply> holders = HoldersOf(found, ip);
    if (holders.size() < 2) {
        return Said("");
    }
    return Say(Msg::kSharedRefused,
               {ForTerminal(ip), std::to_string(holders.size()), HolderNames(holders)});
}

bool SayIfOutsideSubnets(const char* command, const std::string& ip) {
    if (!core::ParseDotted(ip) || !core::CardOfAddress(base::ListIpv4Addresses(), ip).empty()) {
        return false;
    }
    std::fprintf(stderr, "qdxctl %s: %s\n", command,
                 Tr(Msg::kOutsideSubnets, {ForTerminal(ip)}).c_str());
    return true;
}

bool IsDottedAddress(const std::string& text) {
    return core::ParseDotted(text).has_value();
}

std::vector<core::RowMarks> MarksOf(const SearchResult& found) {
    core::ConflictIndex index;
    std::vector<std::string> ips, serials, macs;
    for (const FoundCamera& c : found.cameras) {
        ips.push_back(c.brief ? SlotUtf8(c.briefRecord.NetIpAddr) : SlotUtf8(c.record.NetIpAddr));
        serials.push_back(c.brief ? SerialOf(c.briefRecord) : SerialOf(c.record));
        macs.push_back(c.brief ? SlotUtf8(c.briefRecord.NetMacAddr)
                               : SlotUtf8(c.record.NetMacAddr));
        index.AddRow(ips.back(), serials.back());
    }
    for (const auto& [serial, mac] : found.heard) {
        index.Heard(serial, mac);
    }
    std::vector<core::RowMarks> out;
    for (std::size_t i = 0; i < ips.size(); ++i) {
        out.push_back(index.MarksOf(ips[i], serials[i], macs[i]));
    }
    return out;
}

}  // namespace qdx::cli
