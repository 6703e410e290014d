// qdxctl assign: addresses many cameras at once, from a plan file or from a
// start address. A dry run shows every change and every conflict first;
// --apply sends them one after the other and a search confirms each.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "camera_search.h"
#include "core/batch_plan.h"
#include "core/camera_address.h"
#include "core/csv.h"
#include "core/device_marks.h"
#include "core/gbk_codec.h"
#include "core/ip_text.h"
#include "core/param_rules.h"
#include "core/strict_rules.h"
#include "failures.h"
#include "journal_cli.h"
#include "request_outcome.h"
#include "terminal_text.h"
#include "wire/device_info.h"

namespace qdx::cli {
namespace {

const CommandSyntax kSyntax{
    "assign",
    "[PLAN.csv | --start IP SERIAL...|--all]",
    "Gives many cameras their network settings at once. Either a plan file or\n"
    "--start IP with the cameras' serial numbers (or --all: every camera of the\n"
    "search, in the order 'qdxctl search' lists them, lowest address first), which\n"
    "get IP, IP + step, IP + 2 x step, ... all inside IP's subnet.\n"
    "\n"
    "A plan file is CSV whose first line names the columns: serial and ip, and\n"
    "mask, gateway and name where wanted, in any order (the Chinese captions of\n"
    "the desktop program's export work too; other columns are ignored, so a list\n"
    "from 'qdxctl search --csv' can be edited and given back). A mask, gateway or\n"
    "name left empty keeps the camera's; a gateway left empty, or as the camera\n"
    "has it, becomes the one the camera's rules require at a new subnet (the new\n"
    "address's first three parts and 1). Addresses are read as decimal, leading\n"
    "zeros dropped (198.18.1.010 is 198.18.1.10), and sent that way.\n"
    "\n"
    "It searches first and prints the plan: old -> new for each camera, and\n"
    "every conflict: an address planned twice, an address another camera holds\n"
    "(--force takes it all the same), a serial number heard from several MACs\n"
    "(a change keyed by it would reach all of them), a camera on its gateway's\n"
    "address, a run that leaves its subnet, and whatever the rules of 'qdxctl\n"
    "modify' refuse. An address a camera of the plan leaves is free once that\n"
    "camera has moved: the changes are sent in an order that lands each on a\n"
    "free address (the NOTE says which waits for which); moves that wait on each\n"
    "other round a cycle (A to B's address and B to A's) are refused. Without\n"
    "--apply nothing is sent. With --apply (and --yes, or a 'y' on the terminal)\n"
    "each change is sent by multicast, one after the other, keyed by the camera's\n"
    "own record and journalled as sent before it goes out; then a search confirms\n"
    "each: sent -> acknowledged -> confirmed, or failed. The result is printed as\n"
    "CSV (or JSON lines with --json), progress on stderr.\n"
    "\n"
    "Exit status: 0 when the plan holds (dry run) or every change was confirmed,\n"
    "1 when one was not, 2 on bad usage or a refused plan (nothing sent).",
    {
        {"--start", "IP", "the first address"},
        {"--step", "N", "the distance between addresses (1)"},
        {"--mask", "M", "the subnet mask for every camera"},
        {"--gateway", "G", "the default gateway for every camera"},
        {"--all", nullptr, "every camera the search finds"},
        {"--apply", nullptr, "send the changes"},
        {"--yes", nullptr, "do not ask before sending"},
        {"--force", nullptr, "take addresses other cameras hold"},
        {"--json", nullptr, "print JSON lines instead of the table and CSV"},
    },
    0,
    -1,
};

// A multicast modify answers within three attempts of about a second.
constexpr auto kFirstWait = std::chrono::milliseconds(4500);
constexpr auto kBound = std::chrono::seconds(9);

using core::PlanRow;

struct Change {
    PlanRow plan;
    const FoundCamera* camera = nullptr;
    DeviceInfo before{};
    DeviceInfo after{};
    std::vector<std::string> problems;
    bool unchanged = false;
    std::string state;  // sent, acknowledged, confirmed, failed
    std::string detail;
    std::vector<std::string> waitsFor;  // the plan's cameras whose moves go out first
};

template <std::size_t N>
std::string Shown(const char (&slot)[N]) {
    return core::GbkToUtf8(wire::SlotText(slot));
}

std::optional<std::vector<PlanRow>> ReadPlan(const std::string& path, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *why = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    core::PlanFile file = core::ReadPlanCsv(text);
    if (!file.error.empty()) {
        *why = ForTerminal(path) + ":" + file.error;
        return std::nullopt;
    }
    return std::move(file.rows);
}

// Works out the camera's new record and what stands against it. runStart: the
// start address of a run (--start), whose subnet the camera must stay in.
void Plan(Change& c, const std::optional<std::string>& runStart) {
    c.before = c.camera->record;
    const PlanRow& p = c.plan;
    const std::string gateway = Shown(c.before.NetGateway);
    core::ParamEdit e;
    e.ip = p.ip;
    e.mask = p.mask.empty() ? Shown(c.before.NetMask) : p.mask;
    // A gateway cell that still holds the camera's own gateway (a list read
    // back) is no choice of the user's: a new subnet gets the one its rules
    // require, as 'qdxctl modify --ip' does.
    const bool ownGateway =
        p.gateway.empty() || (core::ParseDotted(p.gateway) && core::ParseDotted(gateway) &&
                              *core::ParseDotted(p.gateway) == *core::ParseDotted(gateway));
    e.gateway = ownGateway ? core::GatewayForAddress(p.ip, gateway) : p.gateway;
    e.dns1 = Shown(c.before.NetDns1);
    e.dns2 = Shown(c.before.NetDns2);
    e.mac = Shown(c.before.NetMacAddr);
    e.serial = Shown(c.before.strSerialNo);
    if (!core::ParseDotted(p.ip)) {
        c.problems.push_back(NotAnAddress(p.ip));
        return;
    }
    c.problems = core::StrictParamProblems(c.before, e);
    c.after = c.before;
    if (c.problems.empty()) {
        const core::ConfirmOutcome out = core::ConfirmParams(c.after, e);
        if (!out.accepted) {
            c.problems = out.messages;
        }
    }
    if (c.problems.empty() && runStart) {
        const std::string outside =
            core::OutsideSubnetProblem(p.ip, *runStart, Shown(c.after.NetMask));
        if (!outside.empty()) {
            c.problems.push_back(outside);
        }
    }
    if (!p.name.empty()) {
        const std::optional<std::string> gbk = core::Utf8ToGbk(p.name);
        if (!gbk) {
            c.problems.push_back(core::NotGbkMessage("设备名称"));
        } else if (gbk->size() > sizeof c.after.DevName - 1) {
            c.problems.push_back(core::TooLongMessage("设备名称", sizeof c.after.DevName));
        } else {
            std::memset(c.after.DevName, 0, sizeof c.after.DevName);
            wire::PutSlotText(c.after.DevName, *gbk);
        }
    }
    c.unchanged = c.problems.empty() && std::memcmp(&c.after, &c.before, sizeof c.after) == 0;
}

// Addresses planned twice, addresses others hold, serials heard from more
// than one MAC; and the order to send in. Gives the indexes of the changes in
// that order.
std::vector<std::size_t> FindConflicts(std::vector<Change>& changes, const SearchResult& found,
                                       bool force) {
    std::map<std::string, std::vector<std::string>> planned;
    std::map<std::string, std::size_t> order;  // serial -> its place in the plan
    std::vector<core::AddressMove> moves;
    std::vector<std::size_t> moveOf;  // moves' index -> changes' index
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const Change& c = changes[k];
        if (c.camera != nullptr) {
            planned[c.plan.ip].push_back(c.plan.serial);
            order.emplace(c.plan.serial, k);
            moves.push_back({Shown(c.before.NetIpAddr), c.plan.ip});
            moveOf.push_back(k);
        }
    }
    const core::MoveOrder sequence = core::OrderMoves(moves);
    std::vector<bool> blocked(changes.size(), false);
    for (std::size_t m : sequence.blocked) {
        blocked[moveOf[m]] = true;
    }
    core::ConflictIndex held;
    for (const FoundCamera& f : found.cameras) {
        held.AddRow(Shown(f.record.NetIpAddr), Shown(f.record.strSerialNo));
    }
    for (const auto& [serial, mac] : found.heard) {
        held.Heard(serial, mac);
    }
    for (std::size_t k = 0; k < changes.size(); ++k) {
        Change& c = changes[k];
        if (c.camera == nullptr) {
            continue;
        }
        const std::vector<std::string>& same = planned[c.plan.ip];
        if (same.size() > 1) {
            c.problems.push_back("IP地址" + c.plan.ip + "在计划中出现了" +
                                 std::to_string(same.size()) + "次：" +
                                 core::JoinTexts(same, ", "));
        }
        std::vector<std::string> holders;
        std::vector<std::string> leaving;  // cameras of the plan that move away first
        for (const std::string& s : held.HoldersOf(c.plan.ip, c.plan.serial)) {
            const auto it = order.find(s);
            const bool movesAway =
                it != order.end() && changes[it->second].camera != nullptr &&
                changes[it->second].plan.ip != Shown(changes[it->second].before.NetIpAddr);
            if (movesAway && changes[it->second].plan.ip != c.plan.ip) {
                leaving.push_back(s);
            } else {
                holders.push_back(s);
            }
        }
        if (!holders.empty() && !force) {
            c.problems.push_back(core::HeldAddressMessage(c.plan.ip, holders) +
                                 " (--force takes it all the same)");
        }
        if (blocked[k] && !force) {
            const std::string ring =
                "：计划中的修改成环（如A改到B的地址、B又改到A的地址），没有能先发的一个；"
                "请先把其中一台改到空闲地址";
            c.problems.push_back(leaving.empty()
                                     ? "到IP地址" + c.plan.ip + "的修改在等成环的修改" + ring
                                     : core::HeldAddressMessage(c.plan.ip, leaving) +
                                           "，而它们的修改又在等别的设备让出地址" + ring);
        } else {
            c.waitsFor = leaving;
        }
        const core::RowMarks marks =
            held.MarksOf(Shown(c.before.NetIpAddr), c.plan.serial, Shown(c.before.NetMacAddr));
        if (!marks.otherMacs.empty()) {
            c.problems.push_back("序列号" + c.plan.serial + "还从MAC地址 " +
                                 core::JoinTexts(marks.otherMacs, ", ") +
                                 " 应答：按序列号发送的修改会改变所有这些设备");
        }
    }
    // With --force a cycle goes out in the plan's order, after the rest.
    std::vector<std::size_t> out;
    for (std::size_t m : sequence.order) {
        out.push_back(moveOf[m]);
    }
    for (std::size_t m : sequence.blocked) {
        out.push_back(moveOf[m]);
    }
    return out;
}

void PrintPlan(const std::vector<Change>& changes, bool json) {
    Table table({"SERIAL", "OLD IP", "", "NEW IP", "MASK", "GATEWAY", "NAME", "NOTE"});
    for (const Change& c : changes) {
        const bool known = c.camera != nullptr;
        const std::string oldIp = known ? Shown(c.before.NetIpAddr) : "";
        const std::string mask = known && c.problems.empty() ? Shown(c.after.NetMask) : c.plan.mask;
        const std::string gateway =
            known && c.problems.empty() ? Shown(c.after.NetGateway) : c.plan.gateway;
        const std::string name = known && c.problems.empty() ? Shown(c.after.DevName) : c.plan.name;
        const std::string waits = core::JoinTexts(c.waitsFor, ", ");
        const std::string note = !c.problems.empty() ? core::JoinTexts(c.problems, "; ")
                                 : c.unchanged       ? "unchanged"
                                 : !waits.empty()    ? "sent after " + waits + " has left it"
                                                     : "";
        if (json) {
            JsonObject o;
            o.Text("serial", c.plan.serial)
                .Text("old_ip", oldIp)
                .Text("new_ip", c.plan.ip)
                .Text("mask", mask)
                .Text("gateway", gateway)
                .Text("name", name);
            if (!waits.empty() && c.problems.empty()) {
                o.Text("sent_after", waits);
            }
            o.Bool("ok", c.problems.empty());
            if (!c.problems.empty()) {
                o.Text("error", core::JoinTexts(c.problems, "\n"));
            }
            std::printf("%s\n", o.Str().c_str());
        } else {
            table.AddRow({c.plan.serial, oldIp, "->", c.plan.ip, mask, gateway, name, note});
        }
    }
    if (!json) {
        table.Print(stdout);
    }
    std::fflush(stdout);
}

void SayState(const Change& c) {
    std::fprintf(stderr, "%s: %s%s%s\n", ForTerminal(c.plan.serial).c_str(), c.state.c_str(),
                 c.detail.empty() ? "" : " (", c.detail.empty() ? "" : (c.detail + ")").c_str());
}

}  // namespace

int RunAssign(int argc, char** argv) {
    Args args;
    if (auto exit = ParseArgs(kSyntax, argc, argv, &args)) {
        return *exit;
    }
    const bool json = args.Has("--json");
    const std::optional<std::string> start = args.Value("--start");
    const bool all = args.Has("--all");
    std::vector<PlanRow> plan;
    if (!start) {
        if (args.Operands().size() != 1 || all || args.Has("--step") || args.Has("--mask") ||
            args.Has("--gateway")) {
            return RefuseUsage(kSyntax,
                               "give a plan file, or --start IP with serial numbers or --all");
        }
        std::string why;
        std::optional<std::vector<PlanRow>> rows = ReadPlan(args.Operands().front(), &why);
        if (!rows) {
            return RefuseUsage(kSyntax, why, args.Has("--json"));
        }
        if (rows->empty()) {
            return RefuseUsage(kSyntax, "the plan lists no camera", args.Has("--json"));
        }
        plan = std::move(*rows);
    } else if (all == !args.Operands().empty()) {
        return RefuseUsage(kSyntax, "--start wants serial numbers or --all (not both)",
                           args.Has("--json"));
    }
    long step = 1;
    if (const auto s = args.Value("--step")) {
        char* end = nullptr;
        step = std::strtol(s->c_str(), &end, 10);
        if (end == s->c_str() || *end != '\0' || step < 1 || step > 65535) {
            return RefuseUsage(kSyntax,
                               "--step takes a whole number from 1 to 65535, not '" + *s + "'");
        }
    }
    std::optional<std::uint32_t> first;
    if (start) {
        first = core::ParseDotted(*start);
        if (!first) {
            return RefuseUsage(kSyntax, NotAnAddress(*start), args.Has("--json"));
        }
    }
    // The mask and gateway for every camera, as the cameras will be sent them.
    std::string mask, gateway;
    for (auto [option, value] : {std::pair{"--mask", &mask}, std::pair{"--gateway", &gateway}}) {
        if (const auto typed = args.Value(option)) {
            const std::optional<std::string> canonical = core::CanonicalDotted(*typed);
            if (!canonical) {
                return RefuseUsage(kSyntax,
                                   std::string(option) + " takes a dotted IPv4 address, not '" +
                                       ForTerminal(*typed) + "'",
                                   args.Has("--json"));
            }
            *value = *canonical;
        }
    }

    const SearchResult found = SearchCameras("assign", false);
    if (!found.ran) {
        return kExitFailed;
    }
    if (start) {
        std::vector<std::string> serials = args.Operands();
        if (all) {
            std::vector<const FoundCamera*> sorted;
            for (const FoundCamera& f : found.cameras) {
                sorted.push_back(&f);
            }
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const FoundCamera* a, const FoundCamera* b) {
                                 return core::CompareByIp(a->record, b->record) < 0;
                             });
            for (const FoundCamera* f : sorted) {
                serials.push_back(Shown(f->record.strSerialNo));
            }
        }
        std::uint64_t ip = *first;
        for (const std::string& s : serials) {
            if (ip > 0xFFFFFFFFu) {
                return RefuseUsage(kSyntax, "the addresses run past 255.255.255.255",
                                   args.Has("--json"));
            }
            PlanRow row;
            row.serial = s;
            row.ip = core::Dotted(static_cast<std::uint32_t>(ip));
            row.mask = mask;
            row.gateway = gateway;
            plan.push_back(std::move(row));
            ip += static_cast<std::uint64_t>(step);
        }
    }

    std::vector<Change> changes;
    for (const PlanRow& p : plan) {
        Change c;
        c.plan = p;
        for (const FoundCamera& f : found.cameras) {
            if (Shown(f.record.strSerialNo) == p.serial) {
                c.camera = &f;
                break;
            }
        }
        if (c.camera == nullptr) {
            c.problems.push_back(NoCameraWithSerial(p.serial));
        } else {
            Plan(c, start ? std::optional<std::string>(core::Dotted(*first)) : std::nullopt);
        }
        changes.push_back(std::move(c));
    }
    // A serial number planned twice is two changes to one camera.
    std::map<std::string, int> times;
    for (const Change& c : changes) {
        ++times[c.plan.serial];
    }
    for (Change& c : changes) {
        if (times[c.plan.serial] > 1) {
            c.problems.push_back("序列号" + c.plan.serial + "在计划中出现了多次");
        }
    }
    const std::vector<std::size_t> sendOrder = FindConflicts(changes, found, args.Has("--force"));
    PrintPlan(changes, json);

    std::size_t refused = 0;
    std::size_t toSend = 0;
    for (const Change& c : changes) {
        refused += c.problems.empty() ? 0 : 1;
        toSend += c.problems.empty() && !c.unchanged ? 1 : 0;
    }
    if (refused > 0) {
        std::fprintf(stderr,
                     "qdxctl assign: the plan is refused (%zu of %zu cameras); nothing was sent\n",
                     refused, changes.size());
        return kExitUsage;
    }
    if (!args.Has("--apply")) {
        std::fprintf(stderr, "dry run: %zu change%s to send; --apply sends them\n", toSend,
                     toSend == 1 ? "" : "s");
        return kExitOk;
    }
    if (!args.Has("--yes")) {
        if (!StdinIsTerminal()) {
            return RefuseUsage(kSyntax, "--apply without a terminal to ask on wants --yes",
                               args.Has("--json"));
        }
        if (!ConfirmOnTerminal("send " + std::to_string(toSend) + " change" +
                               (toSend == 1 ? "" : "s") + "?")) {
            std::fprintf(stderr, "nothing was sent\n");
            return kExitFailed;
        }
    }

    {
        Session session;
        if (!session.Ok()) {
            return kExitFailed;
        }
        for (std::size_t k : sendOrder) {
            Change& c = changes[k];
            if (c.unchanged) {
                c.state = "confirmed";
                c.detail = "unchanged";
                continue;
            }
            // Written ahead: a run cut short still tells which cameras may
            // have changed.
            JournalChange("assign", c.before, c.after, "sent");
            c.state = "sent";
            SayState(c);
            std::int32_t rc = 0;
            // The library copies the record at the call.
            const std::optional<Event> e = RequestAndWait(
                session,
                [&] { return QdxDeviceCamSearchModify(session.Handle(), &c.after, nullptr); },
                {MSG_MC_MODIFY_REPLY, EVT_MODIFY_FAILED}, kFirstWait, kBound, &rc);
            if (e && e->code == MSG_MC_MODIFY_REPLY) {
                c.state = "acknowledged";
            } else {
                c.state = "failed";
                c.detail = rc != QDX_OK ? LibraryRefused(rc) : e ? "参数修改失败" : "no outcome";
            }
            SayState(c);
        }
    }

    // The serial answers with its new settings, or the change did not hold.
    const SearchResult after = SearchCameras("assign", false);
    for (Change& c : changes) {
        if (c.unchanged) {
            continue;
        }
        const FoundCamera* now = nullptr;
        for (const FoundCamera& f : after.cameras) {
            if (Shown(f.record.strSerialNo) == c.plan.serial) {
                now = &f;
                break;
            }
        }
        const auto same = [&](const auto& a, const auto& b) {
            return wire::SlotText(a) == wire::SlotText(b);
        };
        const bool holds = now != nullptr && same(now->record.NetIpAddr, c.after.NetIpAddr) &&
                           same(now->record.NetMask, c.after.NetMask) &&
                           same(now->record.NetGateway, c.after.NetGateway) &&
                           same(now->record.DevName, c.after.DevName);
        if (c.state == "acknowledged" || holds) {
            if (holds) {
                c.state = "confirmed";
                c.detail.clear();
            } else {
                c.state = "failed";
                c.detail = now == nullptr ? "did not answer the search"
                                          : "answers with " + Shown(now->record.NetIpAddr);
            }
        }
        SayState(c);
    }

    bool allConfirmed = true;
    if (!json) {
        std::printf("%s\n",
                    core::CsvLine({"serial", "old_ip", "new_ip", "state", "detail"}).c_str());
    }
    for (const Change& c : changes) {
        allConfirmed = allConfirmed && c.state == "confirmed";
        if (json) {
            JsonObject o;
            o.Text("command", "assign")
                .Text("serial", c.plan.serial)
                .Text("old_ip", Shown(c.before.NetIpAddr))
                .Text("new_ip", Shown(c.after.NetIpAddr))
                .Text("state", c.state)
                .Bool("ok", c.state == "confirmed");
            if (!c.detail.empty()) {
                o.Text(c.state == "confirmed" ? "detail" : "error", c.detail);
            }
            std::printf("%s\n", o.Str().c_str());
        } else {
            std::printf("%s\n", core::CsvLine({c.plan.serial, Shown(c.before.NetIpAddr),
                                               Shown(c.after.NetIpAddr), c.state, c.detail})
                                    .c_str());
        }
        if (!c.unchanged) {
            JournalChange("assign", c.before, c.after, c.state, c.detail);
        }
    }
    std::fflush(stdout);
    return allConfirmed ? kExitOk : kExitFailed;
}

}  // namespace qdx::cli
