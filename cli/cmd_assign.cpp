// qdxctl assign: addresses many cameras at once, from a plan file or from a
// start address. A dry run shows every change and every conflict first;
// --apply sends them one after the other and a search confirms each.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ask.h"
#include "assign_plan.h"
#include "camera_search.h"
#include "core/batch_plan.h"
#include "core/camera_address.h"
#include "core/csv.h"
#include "core/ip_text.h"
#include "failures.h"
#include "journal_cli.h"
#include "request_outcome.h"
#include "terminal_text.h"
#include "wire/device_info.h"

namespace qdx::cli {
namespace {

// Gives cameras new addresses, from plan rows read out of a file or built by counting up from a
// start address. The first search supplies the current records, and from these and the rows come
// the Change entries, their problems and the order of sending. Nothing is sent while a change has
// a problem, without --apply, or before the question is settled. The same vector of changes then
// passes through sending, a second search and the printing of results, each step reading the state
// and detail left by the one before, so these steps can't be reordered.
const CommandSyntax kSyntax{
    "assign",
    "[PLAN.csv | --start IP SERIAL...|--all]",
    Msg::kHelpAssign,
    {
        {"--start", "IP", Msg::kOptStart},
        {"--step", "N", Msg::kOptStep},
        {"--mask", "M", Msg::kOptMaskEvery},
        {"--gateway", "G", Msg::kOptGatewayEvery},
        {"--all", nullptr, Msg::kOptAllSearch},
        {"--apply", nullptr, Msg::kOptApply},
        {"--yes", nullptr, Msg::kOptYes},
        {"--force", nullptr, Msg::kOptForceTake},
        {"--json", nullptr, Msg::kOptAssignJson},
    },
    0,
    -1,
};

// A multicast modify answers within three attempts of about a second.
constexpr auto kFirstWait = std::chrono::milliseconds(4500);
// Twice kFirstWait (2 x 4500 ms). Both go to RequestAndWait for one camera, so they limit a single
// change and not the whole run.
constexpr auto kBound = std::chrono::seconds(9);

using core::PlanRow;

// Progress goes to stderr, apart from the result lines that PrintResults writes to stdout. A
// detail is shown in brackets, as in "SN1: failed (no outcome)".
void SayState(const Change& c) {
    // The strings built here are temporaries; they live until the whole call has ended, so the
    // c_str() pointers stay valid while fprintf reads them.
    std::fprintf(stderr, "%s: %s%s%s\n", ForTerminal(c.plan.serial).c_str(), c.state.c_str(),
                 c.detail.empty() ? "" : " (", c.detail.empty() ? "" : (c.detail + ")").c_str());
}

// What the command line asks for: a plan file's rows, or a run from --start.
struct AssignRequest {
    // Set before the other options are read, so that later refusals can already be given in the
    // form asked for.
    bool json = false;
    std::vector<PlanRow> plan;           // from the plan file; a run is planned after the search
    std::optional<std::uint32_t> first;  // --start
    bool all = false;
    // ReadRunOptions keeps this within 1 to 65535; PlanRun relies on it being positive when it
    // widens it to an unsigned type.
    long step = 1;
    std::string mask, gateway;  // for every camera of a run, as they will be sent
};

// Reads the plan form: exactly one operand, the file, and none of the options that describe a run.
// Nullopt means the rows are in out->plan; otherwise the result is the exit code, with the refusal
// already made.
std::optional<int> ReadPlanOption(const Args& args, AssignRequest* out) {
    if (args.Operands().size() != 1 || out->all || args.Has("--step") || args.Has("--mask") ||
        args.Has("--gateway")) {
        return RefuseUsage(kSyntax, Say(Msg::kGivePlan));
    }
    std::string why;
    std::optional<std::vector<PlanRow>> rows = ReadPlan(args.Operands().front(), &why);
    if (!rows) {
        return RefuseUsage(kSyntax, why, out->json);
    }
    // A file that was read without error but holds no rows is refused too, apart from the
    // unreadable file above.
    if (rows->empty()) {
        return RefuseUsage(kSyntax, Say(Msg::kPlanEmpty), out->json);
    }
    out->plan = std::move(*rows);
    return std::nullopt;
}

// Also called after a plan file was read. ReadPlanOption has by then refused the options handled
// here, so the call changes nothing in that form.
std::optional<int> ReadRunOptions(const Args& args, AssignRequest* out) {
    if (const auto s = args.Value("--step")) {
        char* end = nullptr;
        out->step = std::strtol(s->c_str(), &end, 10);
        // No digits leaves end at the start, and "12x" leaves it on the x. A number too large for
        // long comes back as the largest long, which the upper limit catches.
        if (end == s->c_str() || *end != '\0' || out->step < 1 || out->step > 65535) {
            return RefuseUsage(kSyntax, Say(Msg::kStepNumber, {ForTerminal(*s)}));
        }
    }
    if (const std::optional<std::string> start = args.Value("--start")) {
        // Kept as a number and not as text, because PlanRun adds the step to it.
        out->first = core::ParseDotted(*start);
        if (!out->first) {
            return RefuseUsage(kSyntax, NotAnAddress(*start), out->json);
        }
    }
    for (auto [option, value] :
         {std::pair{"--mask", &out->mask}, std::pair{"--gateway", &out->gateway}}) {
        if (const auto typed = args.Value(option)) {
            // The canonical text is stored, not the typed one, since PlanRun copies it into each
            // row as it stands.
            const std::optional<std::string> canonical = core::CanonicalDotted(*typed);
            if (!canonical) {
                return RefuseUsage(kSyntax,
                                   Say(Msg::kOptionWantsAddress, {option, ForTerminal(*typed)}),
                                   out->json);
            }
            *value = *canonical;
        }
    }
    return std::nullopt;
}

std::optional<int> ParseRequest(int argc, char** argv, Args* args, AssignRequest* out) {
    if (auto exit = ParseArgs(kSyntax, argc, argv, args)) {
        return exit;
    }
    out->json = args->Has("--json");
    out->all = args->Has("--all");
    const bool start = args->Has("--start");
    if (!start) {
        if (auto exit = ReadPlanOption(*args, out)) {
            return exit;
        }
    } else if (out->all == !args->Operands().empty()) {
        // Reached when --all and serial numbers are both given or both missing; exactly one of
        // them must name the cameras.
        return RefuseUsage(kSyntax, Say(Msg::kStartWants), out->json);
    }
    return ReadRunOptions(*args, out);
}

// A run from --start: the serial numbers given, or every camera of the search
// lowest address first, at IP, IP + step, ...
std::optional<int> PlanRun(const AssignRequest& req, std::vector<std::string> serials,
                           const SearchResult& found, std::vector<PlanRow>* plan) {
    if (req.all) {
        std::vector<const FoundCamera*> sorted;
        for (const FoundCamera& f : found.cameras) {
            sorted.push_back(&f);
        }
        // Sorts pointers, so the records stay where they are in the search result. Cameras that
        // share an address compare equal and keep the order of the search, which decides who gets
        // the lower new address.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const FoundCamera* a, const FoundCamera* b) {
                             return core::CompareByIp(a->record, b->record) < 0;
                         });
        for (const FoundCamera* f : sorted) {
            serials.push_back(SlotUtf8(f->record.strSerialNo));
        }
    }
    std::uint64_t ip = *req.first;
    for (const std::string& s : serials) {
        if (ip > 0xFFFFFFFFu) {
            return RefuseUsage(kSyntax, Say(Msg::kPastLast), req.json);
        }
        PlanRow row;
        row.serial = s;
        row.ip = core::Dotted(static_cast<std::uint32_t>(ip));
        row.mask = req.mask;
        row.gateway = req.gateway;
        plan->push_back(std::move(row));
        ip += static_cast<std::uint64_t>(req.step);
    }
    return std::nullopt;
}

// Decides whether anything is sent: nullopt lets RunAssign go on, a value ends the command with
// that exit code. Problems are looked at before --apply, so a dry run of a plan with conflicts
// ends with kExitUsage and not kExitOk.
std::optional<int> RefuseOrAsk(const std::vector<Change>& changes, const Args& args) {
    std::size_t refused = 0;
    std::size_t toSend = 0;
    for (const Change& c : changes) {
        refused += c.problems.empty() ? 0 : 1;
        // Cameras that already have their settings are left out, so the question names the number
        // of requests that will go out.
        toSend += c.problems.empty() && !c.unchanged ? 1 : 0;
    }
    if (refused > 0) {
        std::fprintf(
            stderr, "qdxctl assign: %s\n",
            Tr(Msg::kPlanRefused, {std::to_string(refused), std::to_string(changes.size())})
                .c_str());
        // One refused change stops the whole plan, even when the others have no problem.
        return kExitUsage;
    }
    if (!args.Has("--apply")) {
        std::fprintf(
            stderr, "%s\n",
            toSend == 1 ? Tr(Msg::kDryRunOne) : Tr(Msg::kDryRun, {std::to_string(toSend)}).c_str());
        return kExitOk;
    }
    const std::string question =
        toSend == 1 ? Tr(Msg::kAskAssignOne) : Tr(Msg::kAskAssign, {std::to_string(toSend)});
    return AskBeforeSending(kSyntax, args, true, question, Say(Msg::kRefuseApply),
                            WithoutTerminal::kRefuse);
}

// Sends the changes one after the other, in the order that lands each on a
// free address. False when the library could not start.
bool SendChanges(std::vector<Change>& changes, const std::vector<std::size_t>& sendOrder) {
    // One session serves all the changes and ends with this function, before ConfirmBySearch
    // starts its own search.
    Session session;
    if (!session.Ok()) {
        return false;
    }
    // The order holds indexes into changes, so the vector itself, and with it the printed results,
    // keeps the order of the plan.
    for (std::size_t k : sendOrder) {
        Change& c = changes[k];
        // Nothing is sent or journalled for these. They are settled here, and ConfirmBySearch
        // passes over them.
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
            session, [&] { return QdxDeviceCamSearchModify(session.Handle(), &c.after, nullptr); },
            {MSG_MC_MODIFY_REPLY, EVT_MODIFY_FAILED}, kFirstWait, kBound, &rc);
        if (e && e->code == MSG_MC_MODIFY_REPLY) {
            c.state = "acknowledged";
        } else {
            c.state = "failed";
            // The first cause that applies is named: the library refused the call, it reported
            // EVT_MODIFY_FAILED, or neither awaited event came.
            c.detail = rc != QDX_OK ? LibraryRefused(rc).en : e ? "参数修改失败" : "no outcome";
        }
        SayState(c);
    }
    return true;
}

// The serial answers with its new settings, or the change did not hold.
void ConfirmBySearch(std::vector<Change>& changes) {
    const SearchResult after = SearchCameras("assign", false);
    for (Change& c : changes) {
        if (c.unchanged) {
            continue;
        }
        // Looked up by serial number, because the address is what the change may have altered.
        const FoundCamera* now = CameraWithSerial(after, c.plan.serial);
        const auto same = [&](const auto& a, const auto& b) {
            return wire::SlotText(a) == wire::SlotText(b);
        };
        const bool holds = now != nullptr && same(now->record.NetIpAddr, c.after.NetIpAddr) &&
                           same(now->record.NetMask, c.after.NetMask) &&
                           same(now->record.NetGateway, c.after.NetGateway) &&
                           same(now->record.DevName, c.after.DevName);
        // What the search finds outranks what sending reported. A change marked failed becomes
        // confirmed if the camera holds the settings, and an acknowledged one becomes failed if it
        // doesn't. A failed change that doesn't hold keeps its earlier detail, which names the
        // cause.
        if (c.state == "acknowledged" || holds) {
            if (holds) {
                c.state = "confirmed";
                c.detail.clear();
            } else {
                c.state = "failed";
                c.detail = now == nullptr ? "did not answer the search"
                                          : "answers with " + SlotUtf8(now->record.NetIpAddr);
            }
        }
        SayState(c);
    }
}

// The result of every change, journalled; true when each was confirmed.
bool PrintResults(const std::vector<Change>& changes, bool json) {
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
                .Text("old_ip", SlotUtf8(c.before.NetIpAddr))
                .Text("new_ip", SlotUtf8(c.after.NetIpAddr))
                .Text("state", c.state)
                .Bool("ok", c.state == "confirmed");
            if (!c.detail.empty()) {
                // In JSON the text is called "error" unless the change is confirmed. A confirmed
                // change has a detail only when it was unchanged, since ConfirmBySearch clears the
                // others.
                o.Text(c.state == "confirmed" ? "detail" : "error", c.detail);
            }
            std::printf("%s\n", o.Str().c_str());
        } else {
            std::printf("%s\n", core::CsvLine({c.plan.serial, SlotUtf8(c.before.NetIpAddr),
                                               SlotUtf8(c.after.NetIpAddr), c.state, c.detail})
                                    .c_str());
        }
        // Follows the "sent" entry that SendChanges wrote, so a finished change has two journal
        // entries and an interrupted one only the first.
        if (!c.unchanged) {
            JournalChange("assign", c.before, c.after, c.state, c.detail);
        }
    }
    std::fflush(stdout);
    return allConfirmed;
}

}  // namespace

int RunAssign(int argc, char** argv) {
    Args args;
    AssignRequest req;
    if (auto exit = ParseRequest(argc, argv, &args, &req)) {
        return *exit;
    }
    const SearchResult found = SearchCameras("assign", false);
    if (!found.ran) {
        return kExitFailed;
    }
    // A start address marks the run form. Its rows can only be made now, since --all takes its
    // serial numbers from the search; a plan file's rows are already in req.plan.
    if (req.first) {
        if (auto exit = PlanRun(req, args.Operands(), found, &req.plan)) {
            return *exit;
        }
    }
    std::vector<Change> changes = PlanChanges(
        req.plan, found,
        req.first ? std::optional<std::string>(core::Dotted(*req.first)) : std::nullopt);
    const std::vector<std::size_t> sendOrder = FindConflicts(changes, found, args.Has("--force"));
    PrintPlan(changes, req.json);
    if (auto exit = RefuseOrAsk(changes, args)) {
        return *exit;
    }
    if (!SendChanges(changes, sendOrder)) {
        return kExitFailed;
    }
    ConfirmBySearch(changes);
    // A single unconfirmed change makes the whole command fail, though others may have gone
    // through.
    return PrintResults(changes, req.json) ? kExitOk : kExitFailed;
}

}  // namespace qdx::cli
