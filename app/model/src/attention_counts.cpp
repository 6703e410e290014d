#include "model/attention_counts.h"

#include <algorithm>

#include "model/result_queue.h"

namespace qdx::model {

void AttentionCounts::Heard(const DeviceInfo& record) {
    // The intake notes only the replies it may list.
    if (HasListableAddress(record)) {
        Heard(core::ColumnText(record, core::kColumnSerial),
              core::ColumnText(record, core::kColumnMac));
    }
}

void AttentionCounts::Heard(std::string_view serial, std::string_view mac) {
    Serial& s = serials_[std::string(serial)];
    if (std::find(s.macs.begin(), s.macs.end(), mac) != s.macs.end()) {
        return;
    }
    s.macs.emplace_back(mac);
    for (const std::size_t member : s.members) {
        if (rows_[member].mac != mac) {
            Mark(member);
        }
    }
}

void AttentionCounts::Added(const core::DeviceRows& rows, std::size_t i, bool outside) {
    const core::DeviceRow& row = rows[i];
    const std::size_t arrival = rows_.size();
    const std::string& mac = row.texts[core::kColumnMac];
    rows_.push_back(Row{mac, false});
    outside_ += outside ? 1 : 0;

    Serial& s = serials_[row.texts[core::kColumnSerial]];
    s.members.push_back(arrival);
    if (std::any_of(s.macs.begin(), s.macs.end(), [&](const std::string& m) { return m != mac; })) {
        Mark(arrival);
    }
    // A row without an address is in no conflict of addresses; the second
    // row at an address marks the first as well as itself.
    const std::string& ip = row.texts[core::kColumnIp];
    if (!row.record || ip.empty()) {
        return;
    }
    Address& a = addresses_[ip];
    if (++a.rows == 1) {
        a.first = arrival;
        return;
    }
    if (a.rows == 2) {
        Mark(a.first);
    }
    Mark(arrival);
}

void AttentionCounts::Mark(std::size_t arrival) {
    Row& row = rows_[arrival];
    if (!row.marked) {
        row.marked = true;
        ++conflicts_;
    }
}

void AttentionCounts::Clear() {
    rows_.clear();
    addresses_.clear();
    serials_.clear();
    conflicts_ = 0;
    outside_ = 0;
}

}  // namespace qdx::model
