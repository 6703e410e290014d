// The marks of a fleet's list: cameras that share an IP address, and serial
// numbers heard from more than one MAC address. The list keeps one row per
// serial number (the first reply wins), so a second camera with the same
// serial is never a row of its own: the mark on the first is its only trace.
// Both programs mark alike, and both export the marks with the rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qdx::core {

// One row's marks. Further marks (the card a camera answered on, a subnet
// that does not match) join as further members, and ExportedMarks gives each
// its own column.
struct RowMarks {
    // Serial numbers of the other rows that list this row's IP address.
    std::vector<std::string> sameIp;
    // MAC addresses heard with this row's serial number besides the row's own.
    std::vector<std::string> otherMacs;

    bool Any() const { return !sameIp.empty() || !otherMacs.empty(); }
};

// Texts are UTF-8 as shown. Every listed row goes to AddRow; every reply
// heard, listed or not, to Heard (a row's own reply included).
class ConflictIndex {
  public:
    void AddRow(std::string_view ip, std::string_view serial);
    void Heard(std::string_view serial, std::string_view mac);
    void Clear();

    RowMarks MarksOf(std::string_view ip, std::string_view serial, std::string_view mac) const;
    // Serial numbers of the listed rows at ip, except the given one.
    std::vector<std::string> HoldersOf(std::string_view ip, std::string_view exceptSerial) const;

  private:
    std::unordered_map<std::string, std::vector<std::string>> ipSerials_;
    std::unordered_map<std::string, std::vector<std::string>> serialMacs_;
};

// The tooltip of a marked row: one line per mark; empty without marks.
std::string MarksTooltip(const RowMarks& marks);

// The marks as columns of an export: their headers, and one row's cells (the
// other serials or MACs apart by spaces; empty where the row has no such mark).
std::vector<std::string> ExportedMarkHeaders();
std::vector<std::string> ExportedMarks(const RowMarks& marks);

// The message of the question (Orvelle) or refusal (qdxctl) when a change
// moves a camera onto an address that other listed cameras hold.
std::string HeldAddressMessage(std::string_view ip, const std::vector<std::string>& holders);

std::string JoinTexts(const std::vector<std::string>& texts, std::string_view between);

}  // namespace qdx::core
