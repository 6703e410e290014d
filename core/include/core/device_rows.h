// The rows of the main window's device list, as plain data: each row holds its
// eight column texts, its tick and its own copy of the camera's record. The
// window shows these rows; every rule about them lives here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/device_marks.h"
#include "core/tick_rules.h"
#include "qdxnet.h"

namespace qdx::core {

// The list's columns, in their order on screen.
enum DeviceColumn : int {
    kColumnId = 0,   // running number
    kColumnIp,       // NetIpAddr
    kColumnName,     // DevName
    kColumnGateway,  // NetGateway
    kColumnMac,      // NetMacAddr
    kColumnSerial,   // strSerialNo
    kColumnHardVer,  // strHardVer
    kColumnSoftVer,  // strSoftVer
    kColumnCount
};

// Widths in pixels, by column.
inline constexpr std::array<int, kColumnCount> kColumnWidths{35, 120, 120, 120, 120, 120, 120, 150};

struct DeviceRow {
    // UTF-8 display texts; the record keeps the camera's GBK bytes.
    std::array<std::string, kColumnCount> texts;
    bool ticked = false;
    std::unique_ptr<DeviceInfo> record;
};

// The display text of a record's field for a column 1 to 7: the slot read up
// to its first NUL (or its end) and decoded from GBK.
std::string ColumnText(const DeviceInfo& record, int column);

class DeviceRows {
  public:
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const DeviceRow& operator[](std::size_t i) const { return rows_[i]; }

    // True when a row's record has exactly this serial number (bytes, case
    // counts). Looked up in an index kept in step with the rows, so the test
    // costs the same for the thousandth camera as for the first.
    bool IsKnownSerial(std::string_view serial) const;

    // Appends a row that takes over the record: column 0 reads the row count
    // before it plus one, columns 1 to 7 come from the record, not ticked.
    // Gives the new row's index. Numbers stay with their rows; rows are never
    // renumbered.
    std::size_t AddDeviceRow(std::unique_ptr<DeviceInfo> record);

    // Deletes every row, freeing every record, and forgets what was heard.
    void DeleteAllRows();

    // A search reply heard, whether it becomes a row or not: a serial number
    // heard from a MAC address other than its row's marks that row.
    void NoteHeard(const DeviceInfo& record);
    // The row's marks: other rows with its address, other MACs of its serial.
    RowMarks MarksOf(std::size_t i) const;
    // Serial numbers (UTF-8) of the rows that list ip, except the given one.
    std::vector<std::string> HoldersOf(std::string_view ip, std::string_view exceptSerial) const {
        return conflicts_.HoldersOf(ip, exceptSerial);
    }
    // The marks' index itself: a group's members, a serial's other MACs.
    const ConflictIndex& Conflicts() const { return conflicts_; }

    void SetTick(std::size_t i, bool ticked) { rows_[i].ticked = ticked; }
    void SetAllTicks(bool ticked);
    void InvertTicks();

    // Ascending by CompareByIp; always the same direction. Rows with equal
    // addresses keep their order.
    void SortByIp();

  private:
    std::vector<DeviceRow> rows_;
    // Serial number -> number of rows that carry it. A count rather than a set,
    // so that rows added without the filter stay accounted for.
    std::unordered_map<std::string, std::size_t> serials_;
    ConflictIndex conflicts_;
};

}  // namespace qdx::core
