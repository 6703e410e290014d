#include "core/device_rows.h"

#include <algorithm>
#include <utility>

#include "core/gbk_codec.h"
#include "core/ip_text.h"
#include "wire/device_info.h"

namespace qdx::core {

namespace {
// The slot a column shows.
std::string_view ColumnSlot(const DeviceInfo& r, int column) {
    switch (column) {
        case kColumnIp:
            return wire::SlotText(r.NetIpAddr);
        case kColumnName:
            return wire::SlotText(r.DevName);
        case kColumnGateway:
            return wire::SlotText(r.NetGateway);
        case kColumnMac:
            return wire::SlotText(r.NetMacAddr);
        case kColumnSerial:
            return wire::SlotText(r.strSerialNo);
        case kColumnHardVer:
            return wire::SlotText(r.strHardVer);
        case kColumnSoftVer:
            return wire::SlotText(r.strSoftVer);
        default:
            return {};
    }
}
}  // namespace

std::string ColumnText(const DeviceInfo& record, int column) {
    return GbkToUtf8(ColumnSlot(record, column));
}

bool DeviceRows::IsKnownSerial(std::string_view serial) const {
    return serials_.find(std::string(serial)) != serials_.end();
}

std::size_t DeviceRows::AddDeviceRow(std::unique_ptr<DeviceInfo> record) {
    const std::size_t n = rows_.size();
    DeviceRow row;
    row.texts[kColumnId] = std::to_string(n + 1);
    if (record) {
        for (int c = kColumnIp; c < kColumnCount; ++c) {
            row.texts[static_cast<std::size_t>(c)] = ColumnText(*record, c);
        }
        ++serials_[std::string(wire::SlotText(record->strSerialNo))];
        conflicts_.AddRow(row.texts[kColumnIp], row.texts[kColumnSerial]);
    }
    row.record = std::move(record);
    rows_.push_back(std::move(row));
    return n;
}

void DeviceRows::DeleteAllRows() {
    rows_.clear();
    serials_.clear();
    conflicts_.Clear();
}

void DeviceRows::NoteHeard(const DeviceInfo& record) {
    conflicts_.Heard(ColumnText(record, kColumnSerial), ColumnText(record, kColumnMac));
}

RowMarks DeviceRows::MarksOf(std::size_t i) const {
    const DeviceRow& row = rows_[i];
    return conflicts_.MarksOf(row.texts[kColumnIp], row.texts[kColumnSerial],
                              row.texts[kColumnMac]);
}

void DeviceRows::SetAllTicks(bool ticked) {
    for (DeviceRow& row : rows_) {
        row.ticked = ticked;
    }
}

void DeviceRows::InvertTicks() {
    for (DeviceRow& row : rows_) {
        row.ticked = !row.ticked;
    }
}

void DeviceRows::SortByIp() {
    std::stable_sort(rows_.begin(), rows_.end(), [](const DeviceRow& a, const DeviceRow& b) {
        // A row without a record sorts as an address that inet_addr refuses.
        static const DeviceInfo kNone{};
        return CompareByIp(a.record ? *a.record : kNone, b.record ? *b.record : kNone) < 0;
    });
}

}  // namespace qdx::core
