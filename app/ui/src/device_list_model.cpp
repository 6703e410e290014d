#include "ui/device_list_model.h"

#include <unordered_map>
#include <vector>

#include "ui/texts.h"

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
            return {};
        }
        if (role == Qt::BackgroundRole) {
            return MarkColour();
        }
        return QString::fromStdString(core::MarksTooltip(marks));
    }
    return TickRowsModel::data(index, role);
}

void DeviceListModel::DeleteAllItems() {
    beginResetModel();
    rows_.DeleteAllRows();
    endResetModel();
}

std::size_t DeviceListModel::DrainResults(core::ResultQueue& queue) {
    const std::size_t added =
        core::DrainResults(queue, rows_, [this](std::unique_ptr<DeviceInfo> record) {
            const int n = rowCount();
            beginInsertRows({}, n, n);
            rows_.AddDeviceRow(std::move(record));
            endInsertRows();
        });
    // A new row or a newly heard MAC may mark rows listed before.
    RowsChanged(0, rowCount() - 1);
    return added;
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
