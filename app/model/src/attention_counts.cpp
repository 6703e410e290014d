#include "model/attention_counts.h"

#include <utility>

#include "model/result_queue.h"

namespace qdx::model {

void AttentionCounts::Heard(const DeviceInfo& record) {
    // The intake notes only the replies it may list.
    if (HasListableAddress(record)) {
        Heard(core::ColumnText(record, core::kColumnSerial),
              core::ColumnText(record, core::kColumnMac));
    }
}

void AttentionCounts::Heard(std::string serial, std::string_view mac) {
    const auto [it, fresh] = serials_.try_emplace(std::move(serial));
    Serial& s = it->second;
    if (fresh) {
        s.mac = mac;
        return;
    }
    if (s.several || s.mac == mac) {
        return;
    }
    s.several = true;
    for (const std::size_t member : s.members) {
        Mark(member);
    }
}

void AttentionCounts::Added(const core::DeviceRows& rows, std::size_t i, bool outside) {
    const core::DeviceRow& row = rows[i];
    const std::size_t arrival = marked_.size();
    marked_.push_back(false);
    outside_ += outside ? 1 : 0;

    // The intake has heard the row's reply already: one lookup, no copy.
    const std::string& serial = row.texts[core::kColumnSerial];
    auto it = serials_.find(serial);
    if (it == serials_.end() ||
        (!it->second.several && it->second.mac != row.texts[core::kColumnMac])) {
        Heard(serial, row.texts[core::kColumnMac]);
        it = serials_.find(serial);
    }
    Serial& s = it->second;
    s.members.push_back(arrival);
    if (s.several) {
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
    if (!marked_[arrival]) {
        marked_[arrival] = true;
        ++conflicts_;
    }
}

void AttentionCounts::Clear() {
    marked_.clear();
    addresses_.clear();
    serials_.clear();
    conflicts_ = 0;
    outside_ = 0;
}

}  // namespace qdx::model
