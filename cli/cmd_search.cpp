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
// decoded for display.
struct Camera {
    bool brief = false;
    DeviceInfo ipOnly{};  // the sort key: the address slot as received
    std::string serialBytes;
    std::string ip, name, gateway, mask, mac, dns1, dns2, serial, hardware, software;
    std::int32_t webPort = 0;
    core::RowMarks marks;
    std::string card;  // the local card whose subnet holds ip; empty: none
};

// The fields both records carry.
template <typename Record>
Camera Common(const Record& r) {
    Camera c;
    std::copy(std::begin(r.NetIpAddr), std::end(r.NetIpAddr), c.ipOnly.NetIpAddr);
    c.serialBytes = wire::SlotText(r.strSerialNo);
    c.ip = SlotUtf8(r.NetIpAddr);
    c.gateway = SlotUtf8(r.NetGateway);
    c.mac = SlotUtf8(r.NetMacAddr);
    c.serial = SlotUtf8(r.strSerialNo);
    c.hardware = SlotUtf8(r.strHardVer);
    c.software = SlotUtf8(r.strSoftVer);
    return c;
}

Camera FromRecord(const DeviceInfo& i) {
    Camera c = Common(i);
    c.name = SlotUtf8(i.DevName);
    c.mask = SlotUtf8(i.NetMask);
    c.dns1 = SlotUtf8(i.NetDns1);
    c.dns2 = SlotUtf8(i.NetDns2);
    c.webPort = wire::WebPort(i);
    return c;
}

Camera FromBrief(const DeviceInfoBrief& b) {
    Camera c = Common(b);
    c.brief = true;
    return c;
}

// The marks as one table cell.
std::string MarksCell(const core::RowMarks& m) {
    std::string out;
    if (!m.sameIp.empty()) {
        out += "same IP as " + core::JoinTexts(m.sameIp, ",");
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

void PrintTable(const std::vector<Camera>& cameras, bool brief) {
    // Short records carry no name: the column is left out.
    std::vector<std::string> headers{
        Tr(Msg::kColIp),       Tr(Msg::kColName),   Tr(Msg::kColGateway),
        Tr(Msg::kColMac),      Tr(Msg::kColSerial), Tr(Msg::kColHardware),
        Tr(Msg::kColSoftware), Tr(Msg::kColCard),   Tr(Msg::kColMarks)};
    if (brief) {
        headers.erase(headers.begin() + 1);
    }
    Table table(headers);
    for (const Camera& c : cameras) {
        std::vector<std::string> row{c.ip,
                                     c.name,
                                     c.gateway,
                                     c.mac,
                                     c.serial,
                                     c.hardware,
                                     c.software,
                                     c.card.empty() ? core::kNotInSubnets : c.card,
                                     MarksCell(c.marks)};
        if (brief) {
            row.erase(row.begin() + 1);
        }
        table.AddRow(std::move(row));
    }
    table.Print(stdout);
}

void PrintJson(const std::vector<Camera>& cameras) {
    for (const Camera& c : cameras) {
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
        // The marks are arrays: the object is closed after them.
        std::string line = o.Str();
        line.pop_back();
        line += ",\"same_ip\":" + JsonArray(c.marks.sameIp) +
                ",\"other_macs\":" + JsonArray(c.marks.otherMacs) + "}";
        std::printf("%s\n", line.c_str());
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

void PrintCsv(const std::vector<Camera>& cameras) {
    std::printf("%s\n",
                core::CsvLine({"ip", "name", "gateway", "mask", "mac", "dns1", "dns2", "web_port",
                               "serial", "hardware", "software", "card", "same_ip", "other_macs"})
                    .c_str());
    for (const Camera& c : cameras) {
        const std::vector<std::string> marks = core::ExportedMarks(c.marks);
        std::printf("%s\n",
                    CsvForTerminal({c.ip, c.name, c.gateway, c.mask, c.mac, c.dns1, c.dns2,
                                    c.brief ? "" : std::to_string(c.webPort), c.serial, c.hardware,
                                    c.software, c.card.empty() ? core::kNotInSubnets : c.card,
                                    marks[0], marks[1]})
                        .c_str());
    }
}

// How the search went, on stderr: what it found, and why it may have heard
// less than it should.
void SaySummary(const SearchResult& found, const std::vector<Camera>& cameras, std::size_t outside,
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
        for (const Camera& c : cameras) {
            marked += c.marks.Any() ? 1 : 0;
        }
        if (marked > 0) {
            left += Tr(Msg::kSearchMarked, {std::to_string(marked)});
        }
        std::fprintf(stderr, "%s\n",
                     Tr(cameras.size() == 1 ? Msg::kSearchFoundOne : Msg::kSearchFound,
                        {std::to_string(cameras.size()), std::to_string(found.replies), left, took})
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
    const SearchResult found = SearchCameras("search", broadcast);
    if (!found.ran) {
        return kExitFailed;
    }
    std::vector<Camera> cameras;
    const std::vector<core::RowMarks> marks = MarksOf(found);
    std::size_t outside = 0;
    for (std::size_t i = 0; i < found.cameras.size(); ++i) {
        const FoundCamera& f = found.cameras[i];
        cameras.push_back(f.brief ? FromBrief(f.briefRecord) : FromRecord(f.record));
        cameras.back().marks = marks[i];
        cameras.back().card = core::CardOfAddress(found.addresses, cameras.back().ip);
        outside += cameras.back().card.empty() ? 1 : 0;
    }

    std::stable_sort(cameras.begin(), cameras.end(), [](const Camera& a, const Camera& b) {
        return core::CompareByIp(a.ipOnly, b.ipOnly) < 0;
    });
    if (args.Has("--json")) {
        PrintJson(cameras);
    } else if (args.Has("--csv")) {
        PrintCsv(cameras);
    } else if (!cameras.empty()) {
        PrintTable(cameras, broadcast);
    }
    std::fflush(stdout);

    SaySummary(found, cameras, outside, broadcast,
               std::chrono::duration<double>(Clock::now() - start).count());
    return cameras.empty() ? kExitFailed : kExitOk;
}

}  // namespace qdx::cli
