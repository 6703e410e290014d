// qdxctl journal: what Orvelle and qdxctl changed on site, from the journal
// in the user's state directory.
#include <cstdio>
#include <string>
#include <vector>

#include "command_outcome.h"
#include "core/journal.h"
#include "fleet_cli.h"

namespace qdx::cli {
namespace {

const CommandSpec kSpec{
    "journal",
    "",
    "Prints the journal of changes that Orvelle and qdxctl sent (modify, batch\n"
    "addressing, reboot, reset, time sync, upgrade): one line each, oldest first,\n"
    "from $XDG_STATE_HOME/qdx/journal.jsonl (else ~/.local/state/qdx/).\n"
    "Times are UTC, as 2026-12-22T06:30:00Z; --since and --until take such a\n"
    "time or any beginning of one (2026-12-22, 2026-12-22T06).\n"
    "\n"
    "Exit status: 0 when it printed what was asked (also nothing), 2 on bad usage.",
    {
        {"--serial", "S", "only the entries of the camera with serial number S"},
        {"--since", "TIME", "only entries at or after TIME"},
        {"--until", "TIME", "only entries before TIME (a beginning: up to its end)"},
        {"--json", nullptr, "print the journal's own JSON lines"},
        {"--path", nullptr, "print where the journal is and exit"},
    },
    0,
    0,
};

}  // namespace

int RunJournal(int argc, char** argv) {
    Args args;
    if (auto exit = ParseArgs(kSpec, argc, argv, &args)) {
        return *exit;
    }
    const std::string path = core::JournalPath();
    if (args.Has("--path")) {
        std::printf("%s\n", path.c_str());
        return kExitOk;
    }
    const std::optional<std::string> serial = args.Value("--serial");
    const std::optional<std::string> since = args.Value("--since");
    const std::optional<std::string> until = args.Value("--until");
    const bool json = args.Has("--json");
    Table table({"TIME", "PROGRAM", "ACTION", "SERIAL", "IP", "OUTCOME", "DETAIL"});
    for (const std::string& line : core::Journal::ReadLines(path)) {
        const std::string time = core::JournalText(line, "time").value_or("");
        if (serial && core::JournalText(line, "serial") != *serial) {
            continue;
        }
        if (since && time < *since) {
            continue;
        }
        // A beginning of a time stands for all of it: 2026-12-22 up to its end.
        if (until && time.compare(0, until->size(), *until) >= 0) {
            continue;
        }
        if (json) {
            std::printf("%s\n", line.c_str());
            continue;
        }
        std::string ip = core::JournalText(line, "ip").value_or("");
        // A change of address shows where it went.
        const std::size_t after = line.find("\"after\":{");
        if (after != std::string::npos) {
            const std::string to =
                core::JournalText(std::string_view(line).substr(after), "ip").value_or(ip);
            if (to != ip) {
                ip += " -> " + to;
            }
        }
        table.AddRow({time, core::JournalText(line, "program").value_or(""),
                      core::JournalText(line, "action").value_or(""),
                      core::JournalText(line, "serial").value_or(""), ip,
                      core::JournalText(line, "outcome").value_or(""),
                      core::JournalText(line, "detail").value_or("")});
    }
    if (!json && table.Rows() > 0) {
        table.Print(stdout);
    }
    return kExitOk;
}

}  // namespace qdx::cli
