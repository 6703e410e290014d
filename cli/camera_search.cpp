#include "camera_search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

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

std::size_t HashOf(std::initializer_list<std::string_view> texts) {
    std::size_t h = 0;
    for (std::string_view t : texts) {
        h = h * 1000003u ^ std::hash<std::string_view>{}(t);
    }
    return h;
}

// What a search has taken already: each camera once by serial number, each
// (address, serial number, MAC) once among those who answered where, each
// (serial number, MAC) once among those heard. The sets hold places in the
// result's lists, not copies of their texts: a search of 50 000 cameras, each
// answering ten requests, keeps each text once.
struct Seen {
    explicit Seen(const SearchResult& r)
        : serials(0, SerialHash{&r}, SameSerial{&r}),
          answered(0, ReplyHash{&r}, SameReply{&r}),
          heard(0, HeardHash{&r}, SameHeard{&r}) {}

    static std::string_view SerialAt(const SearchResult& r, std::size_t i) {
        const FoundCamera& c = r.cameras[i];
        return c.brief ? wire::SlotText(c.briefRecord.strSerialNo)
                       : wire::SlotText(c.record.strSerialNo);
    }
    struct SerialHash {
        const SearchResult* r;
        std::size_t operator()(std::size_t i) const { return HashOf({SerialAt(*r, i)}); }
    };
    struct SameSerial {
        const SearchResult* r;
        bool operator()(std::size_t a, std::size_t b) const {
            return SerialAt(*r, a) == SerialAt(*r, b);
        }
    };
    // A reply not taken yet, looked up without making an entry for it.
    struct ReplyKey {
        std::string_view ip, serial, mac;
    };
    struct ReplyHash {
        using is_transparent = void;
        const SearchResult* r;
        std::size_t operator()(const ReplyKey& k) const { return HashOf({k.ip, k.serial, k.mac}); }
        std::size_t operator()(std::size_t i) const { return (*this)(KeyAt(i)); }
        ReplyKey KeyAt(std::size_t i) const {
            const SearchResult::Reply& a = r->answeredAt[i];
            return {a.ip, a.serial, a.mac};
        }
    };
    struct SameReply {
        using is_transparent = void;
        const SearchResult* r;
        static bool Same(const ReplyKey& a, const ReplyKey& b) {
            return a.ip == b.ip && a.serial == b.serial && a.mac == b.mac;
        }
        ReplyKey KeyAt(std::size_t i) const { return ReplyHash{r}.KeyAt(i); }
        bool operator()(std::size_t x, std::size_t y) const { return Same(KeyAt(x), KeyAt(y)); }
        bool operator()(const ReplyKey& a, std::size_t y) const { return Same(a, KeyAt(y)); }
        bool operator()(std::size_t x, const ReplyKey& b) const { return Same(KeyAt(x), b); }
    };
    struct HeardHash {
        const SearchResult* r;
        std::size_t operator()(std::size_t i) const {
            return HashOf({r->heard[i].first, r->heard[i].second});
        }
    };
    struct SameHeard {
        const SearchResult* r;
        bool operator()(std::size_t x, std::size_t y) const { return r->heard[x] == r->heard[y]; }
    };
    std::unordered_set<std::size_t, SerialHash, SameSerial> serials;
    std::unordered_set<std::size_t, ReplyHash, SameReply> answered;
    std::unordered_set<std::size_t, HeardHash, SameHeard> heard;
};

// Appends item to list unless set holds an equal one: the set compares by
// place, so the candidate is put in place first and taken back if it was
// there already.
template <typename List, typename Set, typename Item>
void AddOnce(List& list, Set& set, Item&& item) {
    list.push_back(std::forward<Item>(item));
    if (!set.insert(list.size() - 1).second) {
        list.pop_back();
    }
}

// One reply into the result: counted, and unless its address is one the
// desktop program would not list, heard, answered at its address and, the
// first time its serial number comes, a camera of the list.
void TakeReply(const Event& e, bool broadcast, Seen& seen, SearchResult& result) {
    ++result.replies;
    FoundCamera c;
    c.brief = broadcast;
    std::string_view ip;
    std::string_view mac;
    if (broadcast) {
        c.briefRecord = RecordOf<DeviceInfoBrief>(e);
        ip = wire::SlotText(c.briefRecord.NetIpAddr);
        mac = wire::SlotText(c.briefRecord.NetMacAddr);
    } else {
        c.record = RecordOf<DeviceInfo>(e);
        ip = wire::SlotText(c.record.NetIpAddr);
        mac = wire::SlotText(c.record.NetMacAddr);
    }
    if (!core::IsListedCameraAddress(ip)) {
        ++result.ignored;
        return;
    }
    const std::string serial = core::GbkToUtf8(broadcast ? wire::SlotText(c.briefRecord.strSerialNo)
                                                         : wire::SlotText(c.record.strSerialNo));
    const std::string macText = core::GbkToUtf8(mac);
    std::string ipText = core::GbkToUtf8(ip);
    // Most replies answer a repeat of the request: their camera is in every
    // list already. Told apart before anything is made for them, so that the
    // search keeps up with the replies and the library's queue stays short.
    if (seen.answered.find(Seen::ReplyKey{ipText, serial, macText}) != seen.answered.end()) {
        return;
    }
    AddOnce(result.heard, seen.heard, std::pair(serial, macText));
    AddOnce(result.answeredAt, seen.answered,
            SearchResult::Reply{std::move(ipText), serial, macText});
    AddOnce(result.cameras, seen.serials, c);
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
    Seen seen(result);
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
    // Counted once, not per holder: a box of thousands on one address.
    std::unordered_map<std::string_view, std::size_t> perSerial;
    for (const SearchResult::Reply& h : holders) {
        ++perSerial[h.serial];
    }
    std::string text;
    for (const SearchResult::Reply& h : holders) {
        const bool twice = perSerial[h.serial] > 1;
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

namespace {
template <typename Record>
core::RowMarks RecordMarks(const core::ConflictIndex& index, const Record& r) {
    return index.MarksOf(SlotUtf8(r.NetIpAddr), SerialOf(r), SlotUtf8(r.NetMacAddr));
}
}  // namespace

core::ConflictIndex MarksIndex(const SearchResult& found) {
    core::ConflictIndex index;
    for (const FoundCamera& c : found.cameras) {
        if (c.brief) {
            index.AddRow(SlotUtf8(c.briefRecord.NetIpAddr), SerialOf(c.briefRecord));
        } else {
            index.AddRow(SlotUtf8(c.record.NetIpAddr), SerialOf(c.record));
        }
    }
    for (const auto& [serial, mac] : found.heard) {
        index.Heard(serial, mac);
    }
    return index;
}

core::RowMarks MarksOf(const core::ConflictIndex& index, const FoundCamera& camera) {
    return camera.brief ? RecordMarks(index, camera.briefRecord)
                        : RecordMarks(index, camera.record);
}

}  // namespace qdx::cli
