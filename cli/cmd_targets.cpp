// qdxctl reboot, reset and timesync over several cameras: targets given as
// addresses or serial numbers, or --all (every camera a search finds), one
// request after the other on one context, an outcome per camera.
#include <cstdio>
#include <string>
#include <vector>

#include "command_outcome.h"
#include "core/event_messages.h"
#include "fleet_cli.h"
#include "journal_cli.h"
#include "targets_cli.h"

namespace qdx::cli {
namespace {

// The library's wait is 34 ms; these only guard against a request ignored
// while the one before it was ending, and against a hang.
constexpr auto kFirstWait = std::chrono::milliseconds(1500);
constexpr auto kBound = std::chrono::seconds(5);

int Report(const char* command, const Target& t, const std::optional<Event>& e, bool json,
           bool several, std::int32_t rc) {
    JsonObject line;
    line.Text("command", command).Text("ip", t.ip);
    if (!t.serial.empty()) {
        line.Text("serial", t.serial);
    }
    if (!e) {
        const std::string why =
            rc != QDX_OK ? LibraryRefused(rc) : "no outcome from the library within 5 s";
        JournalCommand(command, t.ip, t.serial, "", "failed", why);
        return Fail(command, json, line, several ? t.ip + ": " + why : why, kExitFailed);
    }
    const bool ok = core::EventIsSuccess(e->code);
    const std::string message(core::EventMessage(e->code));
    if (json) {
        line.Number("event", e->code).Text("message", message).Bool("ok", ok);
        std::printf("%s\n", line.Str().c_str());
    } else if (several) {
        std::printf("%s%s%s: %s\n", t.ip.c_str(), t.serial.empty() ? "" : " ",
                    ForTerminal(t.serial).c_str(), message.c_str());
    } else {
        std::printf("%s\n", message.c_str());
    }
    std::fflush(stdout);
    JournalCommand(command, t.ip, t.serial, "", ok ? "acknowledged" : "failed", message);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace

int RunTargetsCommand(const CommandSpec& spec, int argc, char** argv, TargetKind kind) {
    Args args;
    if (auto exit = ParseArgs(spec, argc, argv, &args)) {
        return *exit;
    }
    const bool json = args.Has("--json");
    const bool all = args.Has("--all");
    const std::vector<std::string>& operands = args.Operands();
    if (kind != TargetKind::kTimeSync && !all && operands.empty()) {
        return RefuseUsage(spec, args, "wrong number of arguments");
    }
    if (all && !operands.empty()) {
        return RefuseUsage(spec, args, "--all and targets do not mix");
    }
    for (const std::string& o : operands) {
        // Something with only digits and dots is meant as an address.
        if (o.find_first_not_of("0123456789.") == std::string::npos && !IsDottedAddress(o)) {
            return RefuseUsage(spec, args, NotAnAddress(o));
        }
    }
    int exit = kExitOk;
    std::vector<Target> targets;
    if (all || !operands.empty()) {
        std::optional<std::vector<Target>> resolved =
            ResolveTargets(spec.name, operands, all, json, &exit);
        if (!resolved) {
            return exit;
        }
        targets = std::move(*resolved);
    }
    if (kind == TargetKind::kReset && targets.size() > 1 && !args.Has("--yes")) {
        return RefuseUsage(spec, args,
                           "resetting " + std::to_string(targets.size()) +
                               " cameras to their factory settings wants --yes");
    }
    Session session;
    if (!session.Ok()) {
        JsonObject line;
        line.Text("command", spec.name);
        return Fail(spec.name, json, line, "the library could not start", kExitFailed);
    }
    const bool several = targets.size() > 1;
    if (kind == TargetKind::kTimeSync) {
        // One request reaches every camera of the group; the cameras do not
        // answer, so each target's outcome is that one sending's.
        std::int32_t rc = 0;
        const std::optional<Event> e = RequestAndWait(
            session, [&] { return QdxDeviceCamSearchTimeSynch(session.Handle()); },
            {EVT_TIME_SYNC_SENT, EVT_TIME_SYNC_FAILED}, kBound, kBound, &rc);
        if (targets.empty()) {
            targets.push_back({"", ""});
        }
        for (const Target& t : targets) {
            if (t.ip.empty() && e) {
                const bool ok = core::EventIsSuccess(e->code);
                const std::string message(core::EventMessage(e->code));
                if (json) {
                    JsonObject line;
                    line.Text("command", "timesync")
                        .Number("event", e->code)
                        .Text("message", message)
                        .Bool("ok", ok);
                    std::printf("%s\n", line.Str().c_str());
                } else {
                    std::printf("%s\n", message.c_str());
                }
                JournalCommand("timesync", "", "", "", ok ? "sent" : "failed", message);
                exit = ok ? kExitOk : kExitFailed;
                continue;
            }
            if (Report("timesync", t, e, json, several, rc) != kExitOk) {
                exit = kExitFailed;
            }
        }
        return exit;
    }
    const auto request =
        kind == TargetKind::kReboot ? &QdxDeviceCamSearchReboot : &QdxDeviceCamSearchReset;
    for (const Target& t : targets) {
        std::int32_t rc = 0;
        const auto send = [&] { return request(session.Handle(), t.ip.c_str()); };
        const std::optional<Event> e =
            kind == TargetKind::kReboot
                ? RequestAndWait(session, send, {MSG_REBOOT_REPLY, EVT_REBOOT_FAILED}, kFirstWait,
                                 kBound, &rc)
                : RequestAndWait(session, send, {MSG_RESET_REPLY, EVT_RESET_FAILED}, kFirstWait,
                                 kBound, &rc);
        if (Report(spec.name, t, e, json, several, rc) != kExitOk) {
            exit = kExitFailed;
        }
    }
    return exit;
}

}  // namespace qdx::cli
