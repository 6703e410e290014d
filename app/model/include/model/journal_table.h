// The journal of changes as the operator reads it in Orvelle: which entries a
// filter by camera and by time keeps, and what each change altered, field by
// field. Plain data: the window puts words and columns around it.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/journal.h"

namespace qdx::model {

struct JournalFilter {
    // A piece of a serial number, MAC or address, in any case; empty: every camera.
    std::string camera;
    // Seconds since the epoch, both bounds kept; none: no bound.
    std::optional<std::time_t> from;
    std::optional<std::time_t> to;
};

bool Matches(const core::JournalEntry& entry, const JournalFilter& filter);

// The indexes of the records the filter keeps, oldest first.
std::vector<std::size_t> FilterJournal(const std::vector<core::JournalRecord>& records,
                                       const JournalFilter& filter);

// One setting that a change altered.
enum class JournalField { kIp, kMask, kGateway, kDns1, kDns2, kMac, kSerial, kName };
struct FieldChange {
    JournalField field;
    std::string before;
    std::string after;
};
// The settings whose value differs between the entry's before and after, in
// the order of JournalField; empty unless the entry holds both.
std::vector<FieldChange> ChangesOf(const core::JournalEntry& entry);

}  // namespace qdx::model
