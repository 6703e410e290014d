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

// Lists journal records, filtered by serial number and time, as the journal's own JSON lines or as
// a table. The options are checked before the journal is read, and --path ends the command before
// either. Lines that could not be read are counted on stderr and don't change the exit code.
const CommandSyntax kSyntax{
    "journal",
    "",
    Msg::kHelpJournal,
    {
        {"--serial", "S", Msg::kOptJournalSerial},
        {"--since", "TIME", Msg::kOptSince},
        {"--until", "TIME", Msg::kOptUntil},
        {"--json", nullptr, Msg::kOptJournalJson},
        {"--path", nullptr, Msg::kOptJournalPath},
    },
    0,
    0,
};

// The span a --since or --until value stands for; nullopt after saying why.
std::optional<std::optional<core::TimeSpan>> TimeOption(const Args& args, const char* name) {
    const std::optional<std::string> text = args.Value(name);
    if (!text) {
        // The outer optional is filled and the inner one empty: the option was not given, so it
        // sets no limit. A plain nullopt would tell RunJournal that the value was refused.
        return std::optional<core::TimeSpan>();
    }
    const std::optional<core::TimeSpan> span = core::ParseTimeSpan(*text);
    if (!span) {
        // The exit code returned here is dropped; RunJournal returns kExitUsage itself when it
        // sees the empty outer optional.
        RefuseUsage(kSyntax, Say(Msg::kNotATime, {name, ForTerminal(*text)}));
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
    // Both options are read before either result is tested, so two bad values are both reported in
    // one run.
    const auto since = TimeOption(args, "--since");
    const auto until = TimeOption(args, "--until");
    if (!since || !until) {
        return kExitUsage;
    }
    const bool json = args.Has("--json");
    const core::JournalContents journal = core::ReadJournal(path);
    Table table({Tr(Msg::kColTime), Tr(Msg::kColProgram), Tr(Msg::kColAction), Tr(Msg::kColSerial),
                 Tr(Msg::kColAddress), Tr(Msg::kColOutcome), Tr(Msg::kColDetail)});
    for (const core::JournalRecord& r : journal.records) {
        const core::JournalEntry& e = r.entry;
        if (serial && e.serial != *serial) {
            continue;
        }
        // The start of --since is included and the end of --until is not. Where a value stands for
        // a whole day, giving the same day to both shows all of that day.
        if ((*since && e.time < (*since)->first) || (*until && e.time >= (*until)->end)) {
            continue;
        }
        if (json) {
            // Prints the record's line as it is instead of building a new one from the table's
            // columns.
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
    // Without a matching record nothing is printed, not even the column headings.
    if (!json && table.Rows() > 0) {
        table.Print(stdout);
    }
    // Flushed before the message on stderr, so that it comes after the rows when both streams go
    // to the same place.
    std::fflush(stdout);
    if (journal.unreadable > 0) {
        const std::string n = std::to_string(journal.unreadable);
        // The count is for the whole journal, whatever --serial, --since and --until left out.
        std::fprintf(stderr, "qdxctl journal: %s\n",
                     journal.unreadable == 1 ? Tr(Msg::kUnreadableOne, {path}).c_str()
                                             : Tr(Msg::kUnreadable, {n, path}).c_str());
    }
    return kExitOk;
}

}  // namespace qdx::cli
