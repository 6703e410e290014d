#include "ui/device_list_model.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <QBrush>
#include <QColor>

#include "core/net_doctor.h"
#include "ui/plain_text.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "wire/device_info.h"

namespace qdx::ui {

DeviceListModel::DeviceListModel(QObject* parent) : TickRowsModel(texts::kColumnCaptions, parent) {}

QColor MarkColour() {
    return QColor(255, 205, 150);
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if ((role == Qt::BackgroundRole || role == Qt::ToolTipRole) && index.isValid() &&
        index.row() < rowCount()) {
        const core::RowMarks marks = rows_.MarksOf(static_cast<std::size_t>(index.row()));
        if (!marks.Any()) {
            return TickRowsModel::data(index, role);
        }
        if (role == Qt::BackgroundRole) {
            return MarkColour();
        }
        // The conflict first; the local card after it, as on any row.
        QString tip = QString::fromStdString(core::MarksTooltip(marks));
        const QVariant card = RowData(rows_[static_cast<std::size_t>(index.row())], role);
        if (card.isValid()) {
            tip += QLatin1Char('\n') + card.toString();
        }
        return PlainTooltip(tip);
    }
    return TickRowsModel::data(index, role);
}

void DeviceListModel::DeleteAllItems() {
    beginResetModel();
    rows_.DeleteAllRows();
    counts_.Clear();
    endResetModel();
}

DeviceListModel::Intake DeviceListModel::TakeSlice(
    model::ResultQueue& queue, std::size_t max,
    const std::function<void(const DeviceInfo&)>& seen) {
    model::IntakeSlice slice =
        model::TakeIntakeSlice(queue, rows_, max, [&](const DeviceInfo& record) {
            counts_.Heard(record);
            if (seen) {
                seen(record);
            }
        });
    Intake out{slice.accepted.size(), slice.taken, slice.remaining};
    if (!slice.accepted.empty()) {
        // One insertion for the whole slice: the view lays its rows out once.
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(slice.accepted.size()) - 1);
        for (std::unique_ptr<DeviceInfo>& record : slice.accepted) {
            const std::size_t i = rows_.AddDeviceRow(std::move(record));
            counts_.Added(rows_, i, IsOutside(rows_[i]));
        }
        endInsertRows();
    }
    if (slice.taken > 0) {
        // A new row or a newly heard MAC may mark rows listed before.
        RowsChanged(0, rowCount() - 1);
    }
    return out;
}

void DeviceListModel::SetLocalAddresses(std::vector<base::NetCard> addresses) {
    const auto same = [](const base::NetCard& a, const base::NetCard& b) {
        return a.name == b.name && a.address == b.address && a.mask == b.mask && a.up == b.up;
    };
    const bool changed =
        !std::equal(addresses.begin(), addresses.end(), addresses_.begin(), addresses_.end(), same);
    addresses_ = std::move(addresses);
    if (!changed) {
        // Each search asks again; the cards are nearly always as they were,
        // and a recount would cost a pass over the whole list.
        return;
    }
    std::size_t outside = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        outside += IsOutside(rows_[i]) ? 1 : 0;
    }
    counts_.SetOutside(outside);
    RowsChanged(0, rowCount() - 1);
}

bool DeviceListModel::IsOutside(const core::DeviceRow& row) const {
    return !addresses_.empty() && CardOf(row).empty();
}

std::string DeviceListModel::CardOf(const core::DeviceRow& row) const {
    if (!row.record) {
        return {};
    }
    return core::CardOfAddress(addresses_, std::string(wire::SlotText(row.record->NetIpAddr)));
}

QVariant DeviceListModel::RowData(const core::DeviceRow& row, int role) const {
    if (addresses_.empty() || (role != Qt::ToolTipRole && role != Qt::BackgroundRole)) {
        return {};
    }
    const std::string card = CardOf(row);
    if (role == Qt::ToolTipRole) {
        return card.empty() ? Tr(core::kNotInSubnets)
                            : Tr(texts::kRowCard).arg(QString::fromStdString(card));
    }
    // A camera that needs another address stands out; the others keep the
    // list's own colours.
    return card.empty() ? QVariant(QBrush(QColor(255, 236, 179))) : QVariant();
}

void DeviceListModel::SortByIp() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selection and current row follow their rows through the persistent indexes.
    const QModelIndexList before = persistentIndexList();
    std::vector<const DeviceInfo*> records;
    records.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before) {
        records.push_back(rows_[static_cast<std::size_t>(i.row())].record.get());
    }
    rows_.SortByIp();
    std::unordered_map<const DeviceInfo*, int> newRow;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        newRow.emplace(rows_[r].record.get(), static_cast<int>(r));
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        const int row = newRow.at(records[static_cast<std::size_t>(k)]);
        after.push_back(index(row, before[k].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace qdx::ui
