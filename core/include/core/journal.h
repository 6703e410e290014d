// The journal of what was done on site: every change that Orvelle or qdxctl
// sends (modify, batch addressing, reboot, reset, time sync, upgrade) is
// appended as one JSON line to a file in the user's state directory, so that
// the record of a day's commissioning survives the programs. A journal that
// cannot be written never stops the work: the caller is told once.
#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qdxnet.h"

namespace qdx::core {

// $XDG_STATE_HOME/qdx/journal.jsonl, else ~/.local/state/qdx/journal.jsonl;
// empty when neither is known.
std::string JournalPath();

// The settings of a record that a change may touch, as UTF-8 (name, network
// settings, MAC, serial number).
struct JournalFields {
    std::string ip, gateway, mask, dns1, dns2, mac, serial, name;
    bool operator==(const JournalFields&) const = default;
};
JournalFields FieldsOf(const DeviceInfo& record);

struct JournalEntry {
    std::time_t time = 0;
    std::string program;  // "orvelle", "qdxctl"
    std::string action;   // "modify", "assign", "reboot", "reset", "timesync", "upgrade"
    std::string card;     // the local card whose subnet holds the camera's address
    std::string serial;
    std::string mac;
    std::string ip;  // the address the change went to
    std::optional<JournalFields> before;
    std::optional<JournalFields> after;
    std::string outcome;  // "acknowledged", "confirmed", "failed", "sent", ...
    std::string detail;   // the message shown, a package name, ...
    bool operator==(const JournalEntry&) const = default;
};

// An entry of a change of settings: the record before and the one sent; the
// camera is named as it was before (address, serial number, MAC).
JournalEntry ChangeEntry(const char* action, const DeviceInfo& before, const DeviceInfo& after);

// The entry as one line of JSON (no line break, no raw control character):
// time, program, action, card, serial, mac, ip, outcome, detail, before,
// after, in that order, as stored journals and the scripts over them have
// them. ParseJournalLine reads it back to the same entry, its texts as valid
// UTF-8 (an invalid byte as U+FFFD).
std::string JournalLine(const JournalEntry& entry);
// "2026-12-22T06:30:00Z": always a four-digit year (0000 to 9999).
std::string IsoTime(std::time_t t);

// The name of the local card whose IPv4 subnet holds ip; empty when none.
std::string CardFor(std::string_view ip);

// A top-level text member of a journal line, unescaped; nullopt without it
// or when the line is no JSON object.
std::optional<std::string> JournalText(std::string_view line, std::string_view key);

// A time as IsoTime writes it (2026-12-22T06:30:00Z); nullopt for any other text.
std::optional<std::time_t> ParseIsoTime(std::string_view text);

// A UTC time or any beginning of one, down to the year ("2026",
// "2026-12-22", "2026-12-22T06", "2026-12-22T06:30:00Z"), as the seconds it
// covers: from first up to, not including, end.
struct TimeSpan {
    std::time_t first = 0;
    std::time_t end = 0;
};
std::optional<TimeSpan> ParseTimeSpan(std::string_view text);

// One line of the journal read back; nullopt when it is no JSON object or its
// time is not one that IsoTime writes. A missing text reads as empty.
std::optional<JournalEntry> ParseJournalLine(std::string_view line);

// The journal's file read back: each readable entry with its line as stored,
// oldest first, and how many lines could not be read.
struct JournalRecord {
    std::string line;
    JournalEntry entry;
};
struct JournalContents {
    std::vector<JournalRecord> records;
    std::size_t unreadable = 0;
};
JournalContents ReadJournal(const std::string& path);

class Journal {
  public:
    // The journal at path; JournalPath() when empty.
    explicit Journal(std::string path = {});
    // Appends the line; thread-safe. False when it could not be written: the
    // first failure's reason is kept for Problem().
    bool Append(const JournalEntry& entry);
    // Says, once, why the journal could not be written: the first call after
    // a failure gives the reason, every later one an empty text.
    std::string TakeProblem();
    const std::string& Path() const { return path_; }

    // Every line of the file (empty when there is none).
    static std::vector<std::string> ReadLines(const std::string& path);

  private:
    std::string path_;
    std::mutex mutex_;
    std::string problem_;
    bool said_ = false;
};

// The journal of this process.
Journal& ProcessJournal();

}  // namespace qdx::core
