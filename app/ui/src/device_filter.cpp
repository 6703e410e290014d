// The device list's filter. A row's texts never change while it is listed, so
// the filter looks at a row when it arrives and when the text changes, never
// on the list's repaints: 50 000 rows cost it nothing while the box is empty.
#include "ui/device_filter.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qdx::ui {
namespace {

constexpr std::array<int, 6> kSearched{core::kColumnSerial,  core::kColumnIp,
                                       core::kColumnName,    core::kColumnMac,
                                       core::kColumnSoftVer, core::kColumnHardVer};

std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    return text;
}

}  // namespace

bool RowHolds(const core::DeviceRow& row, const std::string& needle) {
    if (needle.empty()) {
        return true;
    }
    return std::any_of(kSearched.begin(), kSearched.end(), [&](int column) {
        const std::string& text = row.texts[static_cast<std::size_t>(column)];
        const auto same = [](char a, char b) {
            const auto ua = static_cast<unsigned char>(a);
            return static_cast<char>(ua < 0x80 ? std::tolower(ua) : ua) == b;
        };
        return std::search(text.begin(), text.end(), needle.begin(), needle.end(), same) !=
               text.end();
    });
}

DeviceFilter::DeviceFilter(DeviceListModel& list, QObject* parent)
    : QSortFilterProxyModel(parent), list_(list) {
    // Rows keep the list's order; a repaint or a new mark looks at no row.
    setDynamicSortFilter(false);
    setSourceModel(&list);
}

void DeviceFilter::SetText(const QString& text) {
    std::string needle = LowerAscii(text.trimmed().toStdString());
    if (needle == needle_) {
        return;
    }
    needle_ = std::move(needle);
    invalidateRowsFilter();
}

bool DeviceFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (needle_.empty() || sourceParent.isValid()) {
        return true;
    }
    const core::DeviceRows& rows = list_.Rows();
    const auto r = static_cast<std::size_t>(sourceRow);
    return r < rows.size() && RowHolds(rows[r], needle_);
}

}  // namespace qdx::ui
