#include "journal_cli.h"

#include <cstdio>
#include <ctime>

#include "core/journal.h"

namespace qdx::cli {
namespace {

void Write(const core::JournalEntry& e) {
    core::Journal& journal = core::ProcessJournal();
    if (!journal.Append(e)) {
        // Said once; the work goes on.
        const std::string why = journal.TakeProblem();
        if (!why.empty()) {
            std::fprintf(stderr,
                         "qdxctl: the journal cannot be written (%s); going on without it\n",
                         why.c_str());
        }
    }
}

}  // namespace

void JournalChange(const char* action, const DeviceInfo& before, const DeviceInfo& after,
                   const std::string& outcome, const std::string& detail) {
    core::JournalEntry e = core::ChangeEntry(action, before, after);
    e.time = std::time(nullptr);
    e.program = "qdxctl";
    e.card = core::CardFor(e.ip);
    e.outcome = outcome;
    e.detail = detail;
    Write(e);
}

void JournalCommand(const char* action, const std::string& ip, const std::string& serial,
                    const std::string& mac, const std::string& outcome, const std::string& detail) {
    core::JournalEntry e;
    e.time = std::time(nullptr);
    e.program = "qdxctl";
    e.action = action;
    e.ip = ip;
    e.serial = serial;
    e.mac = mac;
    e.card = ip.empty() ? std::string() : core::CardFor(ip);
    e.outcome = outcome;
    e.detail = detail;
    Write(e);
}

}  // namespace qdx::cli
