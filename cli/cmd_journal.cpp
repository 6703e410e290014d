// qdxctl journal: what Orvelle and qdxctl changed on site, from the journal
// in the user's state directory.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/journal.h"
#include "failures.h"
#include "terminal_text.h"

namespace qdx::cli {
namespace {

const CommandSyntax kSyntax{
    "journal",
    "",
    "Prints the journal of changes that Orvelle and qdxctl sent (modify, batch\n"
    "addressing, reboot, reset, time sync, upgrade): one line each, oldest first,\n"
    "from $XDG_STATE_HOME/qdx/journal.jsonl (else ~/.local/state/qdx/).\n"
    "Times are UTC, as 2026-12-22T06:30:00Z; --since and --until take such a\n"
    "time or any beginning of one down to the year (2026-12-22, 2026-12-22T06,\n"
    "2026), which stands for all of it: --since 2026-12-22 starts at that day's\n"
    "first second, --until 2026-12-22 keeps that whole day.\n"
    "A line of the file that cannot be read (cut short, edited by hand) is left\n"
    "out, and stderr says how many were.\n"
    "\n"
    "Exit status: 0 when it printed what was asked (also nothing), 2 on bad usage\n"
    "(a time it cannot read among them).",
    {
        {"--serial", "S", "only the entries of the camera with serial number S"},
        {"--since", "TIME", "only entries at or after TIME"},
        {"--until", "TIME", "only entries at or before TIME (a day: up to its end)"},
        {"--json", nullptr, "print the journal's own JSON lines"},
        {"--path", nullptr, "print where the journal is and exit"},
    },
    0,
    0,
};

// The span a --since or --until value stands for; nullopt after saying why.
std::optional<std::optional<core::TimeSpan>> TimeOption(const Args& args, const char* name) {
    const std::optional<std::string> text = args.Value(name);
    if (!text) {
        return std::optional<core::TimeSpan>();
    }
    const std::optional<core::TimeSpan> span = core::ParseTimeSpan(*text);
    if (!span) {
        RefuseUsage(kSyntax, std::string(name) + " '" + ForTerminal(*text) +
                                 "' is not a time: give a UTC time as 2026-12-22T06:30:00Z or a "
                                 "beginning of one (2026-12-22, 2026-12-22T06)");
        return std::nullopt;
    }
    return span;
}

}  // namespace

int RunJournal(int argc, char** argv) {
    Args args;
    if (auto exit = ParseArgs(kSyntax, argc, argv, &args)) {
        return *exit;
    }
    const std::string path = core::JournalPath();
    if (args.Has("--path")) {
        std::printf("%s\n", path.c_str());
        return kExitOk;
    }
    const std::optional<std::string> serial = args.Value("--serial");
    const auto since = TimeOption(args, "--since");
    const auto until = TimeOption(args, "--until");
    if (!since || !until) {
        return kExitUsage;
    }
    const bool json = args.Has("--json");
    const core::JournalContents journal = core::ReadJournal(path);
    Table table({"TIME", "PROGRAM", "ACTION", "SERIAL", "IP", "OUTCOME", "DETAIL"});
    for (const core::JournalRecord& r : journal.records) {
        const core::JournalEntry& e = r.entry;
        if (serial && e.serial != *serial) {
            continue;
        }
        if ((*since && e.time < (*since)->first) || (*until && e.time >= (*until)->end)) {
            continue;
        }
        if (json) {
            std::printf("%s\n", r.line.c_str());
            continue;
        }
        std::string ip = e.ip;
        // A change of address shows where it went.
        if (e.after && !e.after->ip.empty() && e.after->ip != ip) {
            ip += " -> " + e.after->ip;
        }
        table.AddRow(
            {core::IsoTime(e.time), e.program, e.action, e.serial, ip, e.outcome, e.detail});
    }
    if (!json && table.Rows() > 0) {
        table.Print(stdout);
    }
    std::fflush(stdout);
    if (journal.unreadable > 0) {
        std::fprintf(stderr, "qdxctl journal: %zu line%s of %s could not be read and %s left out\n",
                     journal.unreadable, journal.unreadable == 1 ? "" : "s", path.c_str(),
                     journal.unreadable == 1 ? "is" : "are");
    }
    return kExitOk;
}

}  // namespace qdx::cli
