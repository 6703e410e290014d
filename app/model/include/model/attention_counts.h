// The list's rows that need a look, counted as they change rather than over
// the whole list: a row in conflict (its address listed by another row, its
// serial number heard from another MAC) and a row outside this computer's
// subnets. A slice of the intake costs the counts in proportion to the slice,
// so the status line can show them after every slice at any list size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/device_rows.h"

namespace qdx::model {

class AttentionCounts {
  public:
    // A reply heard, listed or not: what DeviceRows::NoteHeard notes of it.
    void Heard(const DeviceInfo& record);
    // rows[i] was just appended. outside: it is in none of the subnets.
    void Added(const core::DeviceRows& rows, std::size_t i, bool outside);
    // The subnets changed: outside is the new count over every row.
    void SetOutside(std::size_t outside) { outside_ = outside; }
    // Every row deleted, every reply forgotten.
    void Clear();

    // Rows whose DeviceRows::MarksOf has a mark.
    std::size_t Conflicts() const { return conflicts_; }
    std::size_t Outside() const { return outside_; }

  private:
    void Heard(std::string serial, std::string_view mac);
    void Mark(std::size_t arrival);

    struct Address {
        std::size_t rows = 0;
        std::size_t first = 0;  // the first row's arrival
    };
    // A row's own MAC counts as heard with its serial number, so the row is
    // marked exactly when a second MAC is heard with it.
    struct Serial {
        std::string mac;                   // the first heard
        bool several = false;              // another one heard since
        std::vector<std::size_t> members;  // the rows that carry it, by arrival
    };
    // Rows by arrival: a row's index when it was appended. Sorting moves rows,
    // never their arrival, and rows are only ever deleted all together; marks
    // only come, never go, until then.
    std::vector<bool> marked_;
    std::unordered_map<std::string, Address> addresses_;
    std::unordered_map<std::string, Serial> serials_;
    std::size_t conflicts_ = 0;
    std::size_t outside_ = 0;
};

}  // namespace qdx::model
