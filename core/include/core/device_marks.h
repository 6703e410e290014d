// The marks of a fleet's list: cameras that share an IP address, and serial
// numbers heard from more than one MAC address. The list keeps one row per
// serial number (the first reply wins), so a second camera with the same
// serial is never a row of its own: the mark on the first is its only trace.
// Both programs mark alike, and both export the marks with the rows.
//
// The rows that list one address are its conflict group. A box of new cameras
// arrives with one factory address for all, so a group may hold thousands:
// a row names its group (by the address) and its size, and only the first
// few of the others; the group's members are listed once, on its first row
// in an output (MemberLists). Every mark costs the same whatever the group's
// size, and an output grows with the number of rows, not with its square.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qdx::core {

// How many of the other rows of its group a row names itself.
inline constexpr std::size_t kNamedPeers = 5;

// One row's marks. Further marks (the card a camera answered on, a subnet
// that does not match) join as further members, and ExportedMarks gives each
// its own column.
struct RowMarks {
    // The row's conflict group: the address it shares with other listed rows,
    // empty when no other row lists it; and how many rows list the address,
    // this one included (1 for a row alone at its address).
    std::string group;
    std::size_t groupSize = 1;
    // Serial numbers of the first kNamedPeers other rows of the group, in the
    // order the rows came.
    std::vector<std::string> sameIp;
    // MAC addresses heard with this row's serial number besides the row's own.
    std::vector<std::string> otherMacs;

    bool Any() const { return !group.empty() || !otherMacs.empty(); }
    // Other rows of the group that sameIp leaves unnamed.
    std::size_t UnnamedPeers() const {
        return groupSize > sameIp.size() + 1 ? groupSize - sameIp.size() - 1 : 0;
    }
};

// Texts are UTF-8 as shown. Every listed row goes to AddRow; every reply
// heard, listed or not, to Heard (a row's own reply included).
class ConflictIndex {
  public:
    void AddRow(std::string_view ip, std::string_view serial);
    void Heard(std::string_view serial, std::string_view mac);
    void Clear();

    RowMarks MarksOf(std::string_view ip, std::string_view serial, std::string_view mac) const;
    // Serial numbers of the listed rows at ip, except the given one: all of
    // them, for a question or refusal about that one address.
    std::vector<std::string> HoldersOf(std::string_view ip, std::string_view exceptSerial) const;
    // Serial numbers of every listed row at ip, in the order the rows came.
    const std::vector<std::string>& MembersAt(std::string_view ip) const;
    // MAC addresses heard with serial besides mac.
    std::vector<std::string> OtherMacs(std::string_view serial, std::string_view mac) const;

  private:
    std::unordered_map<std::string, std::vector<std::string>> ipSerials_;
    std::unordered_map<std::string, std::vector<std::string>> serialMacs_;
};

// Which row of an output lists its group's members: the first one of each
// group that comes to Take, in the order of the output.
class MemberLists {
  public:
    explicit MemberLists(const ConflictIndex& index) : index_(index) {}
    // The members of the row's group when the row is the first of its group
    // asked for; null for a later row of it, and for a row in no group.
    const std::vector<std::string>* Take(const RowMarks& marks);

  private:
    const ConflictIndex& index_;
    std::unordered_set<std::string> listed_;
};

// The tooltip of a marked row: one line per mark; empty without marks.
std::string MarksTooltip(const RowMarks& marks);

// The marks as columns of an export: their headers, and one row's cells (the
// named others or the other MACs apart by spaces; empty where the row has no
// such mark).
std::vector<std::string> ExportedMarkHeaders();
std::vector<std::string> ExportedMarks(const RowMarks& marks);
// The row's conflict group as columns of an export, put before the marks:
// the shared address (empty: none), the group's size (1 alone), and its
// members apart by spaces where given (MemberLists), else empty.
std::vector<std::string> ExportedGroupHeaders();
std::vector<std::string> ExportedGroup(const RowMarks& marks,
                                       const std::vector<std::string>* members);

// The message of the question (Orvelle) or refusal (qdxctl) when a change
// moves a camera onto an address that other listed cameras hold.
std::string HeldAddressMessage(std::string_view ip, const std::vector<std::string>& holders);

std::string JoinTexts(const std::vector<std::string>& texts, std::string_view between);

}  // namespace qdx::core
