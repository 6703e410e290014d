// qdxctl search: one search of the local network, each camera listed once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "camera_search.h"
#include "commands.h"
#include "core/csv.h"
#include "core/ip_text.h"
#include "core/net_doctor.h"
#include "failures.h"
#include "json_line.h"
#include "terminal_text.h"

namespace qdx::cli {
namespace {

using Clock = std::chrono::steady_clock;

const CommandSyntax kSyntax{
    "search",
    "",
    Msg::kHelpSearch,
    {
        {"--broadcast", nullptr, Msg::kOptBroadcast},
        {"--json", nullptr, Msg::kOptSearchJson},
        {"--csv", nullptr, Msg::kOptSearchCsv},
    },
    0,
    0,
};

// A camera as listed: the texts of its first reply, full record or short one,
// decoded for display. Made for one line as it is printed, not kept: a list
// of 50 000 holds the replies once and no second copy of their texts.
struct Camera {
    bool brief = false;
    std::string ip, name, gateway, mask, mac, dns1, dns2, serial, hardware, software;
    std::int32_t webPort = 0;
    std::string card;  // the local card whose subnet holds ip; empty: none
};

// The fields both records carry.
template <typename Record>
Camera Common(const Record& r) {
    Camera c;
    c.ip = SlotUtf8(r.NetIpAddr);
    c.gateway = SlotUtf8(r.NetGateway);
    c.mac = SlotUtf8(r.NetMacAddr);
    c.serial = SlotUtf8(r.strSerialNo);
    c.hardware = SlotUtf8(r.strHardVer);
    c.software = SlotUtf8(r.strSoftVer);
    return c;
}

Camera TextsOf(const FoundCamera& f, const SearchResult& found) {
    Camera c;
    if (f.brief) {
        c = Common(f.briefRecord);
        c.brief = true;
    } else {
        const DeviceInfo& i = f.record;
        c = Common(i);
        c.name = SlotUtf8(i.DevName);
        c.mask = SlotUtf8(i.NetMask);
        c.dns1 = SlotUtf8(i.NetDns1);
        c.dns2 = SlotUtf8(i.NetDns2);
        c.webPort = wire::WebPort(i);
    }
    c.card = core::CardOfAddress(found.addresses, c.ip);
    return c;
}

// What is printed, in the order printed: the cameras by address (equal
// addresses in the order they came), with their marks.
struct Listing {
    const SearchResult& found;
    const core::ConflictIndex& marks;
    std::vector<std::uint32_t> order;  // indexes into found.cameras

    core::RowMarks MarksAt(std::uint32_t i) const { return MarksOf(marks, found.cameras[i]); }
};

std::vector<std::uint32_t> ByAddress(const SearchResult& found) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    keys.reserve(found.cameras.size());
    for (std::size_t i = 0; i < found.cameras.size(); ++i) {
        const FoundCamera& f = found.cameras[i];
        keys.emplace_back(core::AddressOrder(f.brief ? wire::SlotText(f.briefRecord.NetIpAddr)
                                                     : wire::SlotText(f.record.NetIpAddr)),
                          static_cast<std::uint32_t>(i));
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const auto& k : keys) {
        order.push_back(k.second);
    }
    return order;
}

// The marks as one table cell: a small group's others by name, as they are
// most often two or three; a large one's first few, with how many more and
// the group's size. The rows of a group are the table's rows at its address,
// next to each other.
std::string MarksCell(const core::RowMarks& m) {
    std::string out;
    if (!m.group.empty()) {
        out += "same IP as " + core::JoinTexts(m.sameIp, ",");
        if (const std::size_t more = m.UnnamedPeers(); more > 0) {
            out += " and " + std::to_string(more) + " more (" + std::to_string(m.groupSize) +
                   " cameras at " + m.group + ")";
        }
    }
    if (!m.otherMacs.empty()) {
        out += std::string(out.empty() ? "" : "; ") + "serial also from " +
               core::JoinTexts(m.otherMacs, ",");
    }
    return out;
}

std::string JsonArray(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i > 0 ? "," : "") + JsonString(values[i]);
    }
    return out + "]";
}

// The table's cells of one camera; short records carry no name and no mask,
// and their columns are left out.
std::vector<std::string> TableRow(const Camera& c, const core::RowMarks& marks, bool brief) {
    if (brief) {
        return {c.ip,
                c.gateway,
                c.mac,
                c.serial,
                c.hardware,
                c.software,
                c.card.empty() ? core::kNotInSubnets : c.card,
                MarksCell(marks)};
    }
    return {c.ip,
            c.name,
            c.gateway,
            c.mask,
            c.mac,
            c.serial,
            c.hardware,
            c.software,
            c.card.empty() ? core::kNotInSubnets : c.card,
            MarksCell(marks)};
}

// The aligned table of the cameras, its rows made from the records as it
// prints them instead of kept.
void PrintTable(const Listing& l, bool brief) {
    std::vector<std::string> headers{
        Tr(Msg::kColIp),   Tr(Msg::kColName),   Tr(Msg::kColGateway),  Tr(Msg::kColMask),
        Tr(Msg::kColMac),  Tr(Msg::kColSerial), Tr(Msg::kColHardware), Tr(Msg::kColSoftware),
        Tr(Msg::kColCard), Tr(Msg::kColMarks)};
    if (brief) {
        headers.erase(headers.begin() + 3);
        headers.erase(headers.begin() + 1);
    }
    Table(std::move(headers)).PrintMade(stdout, l.order.size(), [&](std::size_t k) {
        const std::uint32_t i = l.order[k];
        return TableRow(TextsOf(l.found.cameras[i], l.found), l.MarksAt(i), brief);
    });
}

void PrintJson(const Listing& l) {
    core::MemberLists members(l.marks);
    for (const std::uint32_t i : l.order) {
        const Camera c = TextsOf(l.found.cameras[i], l.found);
        const core::RowMarks m = l.MarksAt(i);
        JsonObject o;
        o.Text("ip", c.ip);
        if (!c.brief) {
            o.Text("name", c.name);
        }
        o.Text("gateway", c.gateway);
        if (!c.brief) {
            o.Text("mask", c.mask);
        }
        o.Text("mac", c.mac);
        if (!c.brief) {
            o.Text("dns1", c.dns1).Text("dns2", c.dns2).Number("web_port", c.webPort);
        }
        o.Text("serial", c.serial).Text("hardware", c.hardware).Text("software", c.software);
        // The local card whose subnet holds the address; "" and false for a
        // camera in none of this computer's subnets.
        o.Text("card", c.card).Bool("in_local_subnet", !c.card.empty());
        // The marks are arrays: the object is closed after them. A group's
        // members come once, on its first line.
        std::string line = o.Str();
        line.pop_back();
        line += ",\"same_ip\":" + JsonArray(m.sameIp) +
                ",\"other_macs\":" + JsonArray(m.otherMacs) +
                ",\"conflict_group\":" + JsonString(m.group) +
                ",\"group_size\":" + std::to_string(m.groupSize);
        if (const std::vector<std::string>* all = members.Take(m)) {
            line += ",\"group_members\":" + JsonArray(*all);
        }
        std::printf("%s}\n", line.c_str());
    }
}

// A CSV line of camera texts; control characters show as '?', as in the
// table, for a CSV is read on terminals too (the exact texts are in --json).
std::string CsvForTerminal(std::vector<std::string> cells) {
    for (std::string& c : cells) {
        c = ForTerminal(c);
    }
    return core::CsvLine(cells);
}

// The group's columns come before the marks, which stay the last two.
void PrintCsv(const Listing& l) {
    std::printf("%s\n",
                core::CsvLine({"ip", "name", "gateway", "mask", "mac", "dns1", "dns2", "web_port",
                               "serial", "hardware", "software", "card", "conflict_group",
                               "group_size", "group_members", "same_ip", "other_macs"})
                    .c_str());
    core::MemberLists members(l.marks);
    for (const std::uint32_t i : l.order) {
        const Camera c = TextsOf(l.found.cameras[i], l.found);
        const core::RowMarks m = l.MarksAt(i);
        std::vector<std::string> cells{
            c.ip,     c.name,     c.gateway,  c.mask,
            c.mac,    c.dns1,     c.dns2,     c.brief ? "" : std::to_string(c.webPort),
            c.serial, c.hardware, c.software, c.card.empty() ? core::kNotInSubnets : c.card};
        for (const auto& more : {core::ExportedGroup(m, members.Take(m)), core::ExportedMarks(m)}) {
            cells.insert(cells.end(), more.begin(), more.end());
        }
        std::printf("%s\n", CsvForTerminal(std::move(cells)).c_str());
    }
}

// How the search went, on stderr: what it found, and why it may have heard
// less than it should.
void SaySummary(const SearchResult& found, const core::ConflictIndex& marks, std::size_t outside,
                bool broadcast, double seconds) {
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", seconds);
    if (found.replies == 0) {
        std::fprintf(stderr, "%s\n", Tr(Msg::kSearchNoneIn, {took}).c_str());
    } else {
        std::string left;
        if (found.ignored > 0) {
            left = Tr(Msg::kSearchLeftOut, {std::to_string(found.ignored)});
        }
        std::size_t marked = 0;
        for (const FoundCamera& f : found.cameras) {
            marked += MarksOf(marks, f).Any() ? 1 : 0;
        }
        if (marked > 0) {
            left += Tr(Msg::kSearchMarked, {std::to_string(marked)});
        }
        const std::size_t n = found.cameras.size();
        std::fprintf(stderr, "%s\n",
                     Tr(n == 1 ? Msg::kSearchFoundOne : Msg::kSearchFound,
                        {std::to_string(n), std::to_string(found.replies), left, took})
                         .c_str());
    }
    // Why it may have heard less than it should.
    if (found.cards.PerCard()) {
        std::fprintf(stderr, "%s\n", Tr(Msg::kSearchedOutOf, {found.cards.Names()}).c_str());
    }
    if (!found.portHolder.empty()) {
        std::fprintf(stderr, "%s\n",
                     Tr(Msg::kSearchPortHeld, {std::to_string(broadcast ? PORT_BC : PORT_MC_LOCAL),
                                               ForTerminal(found.portHolder)})
                         .c_str());
    }
    if (found.dropped > 0) {
        std::fprintf(stderr, "%s\n", Tr(Msg::kSearchLost, {std::to_string(found.dropped)}).c_str());
    }
    if (outside > 0) {
        std::fprintf(stderr, "%s\n",
                     outside == 1 ? Tr(Msg::kSearchOutsideOne)
                                  : Tr(Msg::kSearchOutside, {std::to_string(outside)}).c_str());
    }
    if (found.replies == 0 || found.dropped > 0 || !found.portHolder.empty()) {
        std::fprintf(stderr, "%s\n", Tr(Msg::kSearchDoctor));
    }
}

}  // namespace

int RunSearch(int argc, char** argv) {
    Args args;
    if (auto exit = ParseArgs(kSyntax, argc, argv, &args)) {
        return *exit;
    }
    // Refused before the search goes out, as every usage error is.
    if (args.Has("--json") && args.Has("--csv")) {
        return RefuseUsage(kSyntax, Say(Msg::kJsonCsv));
    }
    const bool broadcast = args.Has("--broadcast");
    const Clock::time_point start = Clock::now();
    SearchResult found = SearchCameras("search", broadcast);
    if (!found.ran) {
        return kExitFailed;
    }
    // Who answered where serves the commands that send to an address; the
    // list needs only its marks, and gives the rest back before it prints.
    decltype(found.answeredAt)().swap(found.answeredAt);
    const core::ConflictIndex marks = MarksIndex(found);
    decltype(found.heard)().swap(found.heard);
    std::size_t outside = 0;
    for (const FoundCamera& f : found.cameras) {
        const std::string ip =
            f.brief ? SlotUtf8(f.briefRecord.NetIpAddr) : SlotUtf8(f.record.NetIpAddr);
        outside += core::CardOfAddress(found.addresses, ip).empty() ? 1 : 0;
    }
    const Listing listing{found, marks, ByAddress(found)};
    if (args.Has("--json")) {
        PrintJson(listing);
    } else if (args.Has("--csv")) {
        PrintCsv(listing);
    } else if (!found.cameras.empty()) {
        PrintTable(listing, broadcast);
    }
    std::fflush(stdout);

    SaySummary(found, marks, outside, broadcast,
               std::chrono::duration<double>(Clock::now() - start).count());
    return found.cameras.empty() ? kExitFailed : kExitOk;
}

}  // namespace qdx::cli
