// The journal's filter and the field-by-field change of an entry.
#include "model/journal_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace qdx::model {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool Holds(std::string_view text, const std::string& lowerNeedle) {
    return Lower(text).find(lowerNeedle) != std::string::npos;
}

}  // namespace

bool Matches(const core::JournalEntry& entry, const JournalFilter& filter) {
    if (filter.from && entry.time < *filter.from) {
        return false;
    }
    if (filter.to && entry.time > *filter.to) {
        return false;
    }
    if (filter.camera.empty()) {
        return true;
    }
    const std::string needle = Lower(filter.camera);
    if (Holds(entry.serial, needle) || Holds(entry.mac, needle) || Holds(entry.ip, needle)) {
        return true;
    }
    // A change that moved the camera is found by its new address too.
    return entry.after && (Holds(entry.after->ip, needle) || Holds(entry.after->mac, needle));
}

std::vector<std::size_t> FilterJournal(const std::vector<core::JournalRecord>& records,
                                       const JournalFilter& filter) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (Matches(records[i].entry, filter)) {
            kept.push_back(i);
        }
    }
    return kept;
}

std::vector<FieldChange> ChangesOf(const core::JournalEntry& entry) {
    if (!entry.before || !entry.after) {
        return {};
    }
    const core::JournalFields& b = *entry.before;
    const core::JournalFields& a = *entry.after;
    using Member = std::string core::JournalFields::*;
    static constexpr std::array<std::pair<JournalField, Member>, 8> kFields{{
        {JournalField::kIp, &core::JournalFields::ip},
        {JournalField::kMask, &core::JournalFields::mask},
        {JournalField::kGateway, &core::JournalFields::gateway},
        {JournalField::kDns1, &core::JournalFields::dns1},
        {JournalField::kDns2, &core::JournalFields::dns2},
        {JournalField::kMac, &core::JournalFields::mac},
        {JournalField::kSerial, &core::JournalFields::serial},
        {JournalField::kName, &core::JournalFields::name},
    }};
    std::vector<FieldChange> changes;
    for (const auto& [field, member] : kFields) {
        if (b.*member != a.*member) {
            changes.push_back({field, b.*member, a.*member});
        }
    }
    return changes;
}

}  // namespace qdx::model
