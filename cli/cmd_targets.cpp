// qdxctl reboot, reset and timesync over several cameras: targets given as
// addresses or serial numbers, or --all (every camera a search finds), one
// request after the other on one context, an outcome per camera.
#include <cstdio>
#include <string>
#include <vector>

#include "ask.h"
#include "camera_search.h"
#include "cmd_targets.h"
#include "core/event_messages.h"
#include "failures.h"
#include "journal_cli.h"
#include "request_outcome.h"
#include "target_resolution.h"
#include "terminal_text.h"

namespace qdx::cli {
namespace {

// The library's wait is 34 ms; these only guard against a request ignored
// while the one before it was ending, and against a hang.
constexpr auto kFirstWait = std::chrono::milliseconds(1500);
constexpr auto kBound = std::chrono::seconds(5);

// What a line may say of the camera: a reply proves only the address it came
// from, so a serial number only where the search heard one camera there.
Said Label(const Target& t) {
    if (!t.holders.empty()) {
        return Say(Msg::kHeldByLabel, {t.ip, HolderNames(t.holders)});
    }
    return t.serial.empty() ? t.ip : t.ip + " " + ForTerminal(t.serial);
}

// The journal's detail for a shared address: who may have got it.
std::string HeldDetail(const Target& t) {
    return t.holders.empty() ? std::string()
                             : "sent to an address held by " + HolderNames(t.holders);
}

// The journal keeps its details in one language, whoever reads them.
std::string WithHeld(const std::string& message, const Target& t) {
    const std::string held = HeldDetail(t);
    return held.empty() ? message : message + "; " + held;
}

// The line of one target: JSON members, then the serial numbers of the
// holders of a shared address if any.
void PrintJson(JsonObject line, const Target& t) {
    if (!t.holders.empty()) {
        std::vector<std::string> serials;
        for (const SearchResult::Reply& h : t.holders) {
            serials.push_back(h.serial);
        }
        line.Texts("held_by", serials);
    }
    std::printf("%s\n", line.Str().c_str());
}

int Report(const char* command, const Target& t, const std::optional<Event>& e, bool json,
           bool several, std::int32_t rc, const char* success) {
    // A request sent to the camera's address (not to the group) can fail for
    // want of a way there.
    const bool unicast = std::string(command) != "timesync";
    JsonObject line;
    line.Text("command", command);
    if (!t.ip.empty()) {
        line.Text("ip", t.ip);
    }
    if (!t.serial.empty()) {
        line.Text("serial", t.serial);
    }
    if (!e) {
        const Said why = rc != QDX_OK ? LibraryRefused(rc) : Say(Msg::kNoOutcomeWithin, {"5"});
        JournalCommand(command, t.ip, t.serial, t.mac, "failed", WithHeld(why.en, t));
        const int exit =
            Fail(command, json, line, several ? Label(t) + ": " + why : why, kExitFailed);
        if (unicast) {
            SayIfOutsideSubnets(command, t.ip);
        }
        return exit;
    }
    const bool ok = core::EventIsSuccess(e->code);
    const std::string message(core::EventMessage(e->code));
    // Said before the line is printed: a script that reads stdout up to the
    // last line has the hint already on stderr.
    const bool outside = !ok && unicast && SayIfOutsideSubnets(command, t.ip);
    if (json) {
        line.Number("event", e->code).Text("event_word", OutcomeWord(e->code));
        line.Text("message", message).Bool("ok", ok);
        if (outside) {
            line.Bool("in_local_subnet", false);
        }
        PrintJson(line, t);
    } else if (several) {
        std::printf("%s: %s\n", Label(t).shown.c_str(), OutcomeText(e->code));
    } else {
        std::printf("%s\n", OutcomeText(e->code));
    }
    std::fflush(stdout);
    JournalCommand(command, t.ip, t.serial, t.mac, ok ? success : "failed", WithHeld(message, t));
    return ok ? kExitOk : kExitFailed;
}

// The operands and options as the command takes them; nothing when they hold.
std::optional<int> RefuseOperands(const CommandSyntax& syntax, const Args& args, TargetKind kind) {
    const bool json = args.Has("--json");
    const bool all = args.Has("--all");
    const std::vector<std::string>& operands = args.Operands();
    if (kind != TargetKind::kTimeSync && !all && operands.empty()) {
        return RefuseUsage(syntax, Say(Msg::kWrongArgumentCount), json);
    }
    if (all && !operands.empty()) {
        return RefuseUsage(syntax, Say(Msg::kAllAndTargets), json);
    }
    for (const std::string& o : operands) {
        // Something with only digits and dots is meant as an address.
        if (o.find_first_not_of("0123456789.") == std::string::npos && !IsDottedAddress(o)) {
            return RefuseUsage(syntax, NotAnAddress(o), json);
        }
    }
    return std::nullopt;
}

// One request reaches every camera of the group; the cameras do not answer,
// so each target's outcome is that one sending's: "sent" at best, never
// acknowledged. The journal has each target before the request leaves.
int SyncTime(Session& session, std::vector<Target> targets, bool json, bool several) {
    if (targets.empty()) {
        targets.push_back({});
    }
    for (const Target& t : targets) {
        JournalCommand("timesync", t.ip, t.serial, t.mac, "sent", HeldDetail(t));
    }
    std::int32_t rc = 0;
    const std::optional<Event> e = RequestAndWait(
        session, [&] { return QdxDeviceCamSearchTimeSynch(session.Handle()); },
        {EVT_TIME_SYNC_SENT, EVT_TIME_SYNC_FAILED}, kBound, kBound, &rc);
    int exit = kExitOk;
    for (const Target& t : targets) {
        if (Report("timesync", t, e, json, several, rc, "sent") != kExitOk) {
            exit = kExitFailed;
        }
    }
    return exit;
}

// A reboot or reset: one request to each target's address, one after the other.
int RestartEach(Session& session, const char* command, const std::vector<Target>& targets,
                TargetKind kind, bool json, bool several) {
    const auto request =
        kind == TargetKind::kReboot ? &QdxDeviceCamSearchReboot : &QdxDeviceCamSearchReset;
    int exit = kExitOk;
    for (const Target& t : targets) {
        // Written ahead: killed during the request, the journal still has it.
        JournalCommand(command, t.ip, t.serial, t.mac, "sent", HeldDetail(t));
        std::int32_t rc = 0;
        const auto send = [&] { return request(session.Handle(), t.ip.c_str()); };
        const std::optional<Event> e =
            kind == TargetKind::kReboot
                ? RequestAndWait(session, send, {MSG_REBOOT_REPLY, EVT_REBOOT_FAILED}, kFirstWait,
                                 kBound, &rc)
                : RequestAndWait(session, send, {MSG_RESET_REPLY, EVT_RESET_FAILED}, kFirstWait,
                                 kBound, &rc);
        if (Report(command, t, e, json, several, rc, "acknowledged") != kExitOk) {
            exit = kExitFailed;
        }
    }
    return exit;
}

}  // namespace

int RunTargetsCommand(const CommandSyntax& syntax, int argc, char** argv, TargetKind kind) {
    Args args;
    if (auto exit = ParseArgs(syntax, argc, argv, &args)) {
        return *exit;
    }
    if (auto exit = RefuseOperands(syntax, args, kind)) {
        return *exit;
    }
    const bool json = args.Has("--json");
    const bool all = args.Has("--all");
    const bool timeSync = kind == TargetKind::kTimeSync;
    std::vector<Target> targets;
    if (!timeSync || all || !args.Operands().empty()) {
        // A reboot or reset searches even for addresses: the search tells the
        // serial number of the camera there, and whether another holds it too.
        // A time sync goes to the whole group whoever holds what: its targets
        // are only listed.
        TargetRules rules;
        rules.searchAlways = !timeSync;
        rules.force = timeSync || args.Has("--force");
        int exit = kExitOk;
        std::optional<std::vector<Target>> resolved =
            ResolveTargets(syntax.name, args.Operands(), all, json, &exit, rules);
        if (!resolved) {
            return exit;
        }
        targets = std::move(*resolved);
    }
    // More than one camera is asked about on a terminal. Without one, a reset
    // wants --yes; a reboot goes on, as scripts have always called it.
    if (kind != TargetKind::kTimeSync) {
        const std::string n = std::to_string(targets.size());
        const bool reset = kind == TargetKind::kReset;
        if (auto exit = AskBeforeSending(
                syntax, args, targets.size() > 1, Tr(reset ? Msg::kAskReset : Msg::kAskReboot, {n}),
                Say(reset ? Msg::kRefuseResetMany : Msg::kRefuseRebootMany, {n}),
                reset ? WithoutTerminal::kRefuse : WithoutTerminal::kGoOn)) {
            return *exit;
        }
    }
    Session session;
    if (!session.Ok()) {
        JsonObject line;
        line.Text("command", syntax.name);
        return Fail(syntax.name, json, line, Say(Msg::kLibraryNoStart), kExitFailed);
    }
    bool several = targets.size() > 1;
    for (const Target& t : targets) {
        several = several || !t.holders.empty();
    }
    return timeSync ? SyncTime(session, std::move(targets), json, several)
                    : RestartEach(session, syntax.name, targets, kind, json, several);
}

}  // namespace qdx::cli
