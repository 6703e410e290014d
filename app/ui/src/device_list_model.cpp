#include "ui/device_list_model.h"

#include <unordered_map>
#include <vector>

#include "ui/texts.h"

namespace qdx::ui {

DeviceListModel::DeviceListModel(QObject* parent) : TickRowsModel(texts::kColumnCaptions, parent) {}

void DeviceListModel::DeleteAllItems() {
    beginResetModel();
    rows_.DeleteAllRows();
    endResetModel();
}

std::size_t DeviceListModel::DrainResults(core::ResultQueue& queue) {
    return core::DrainResults(queue, rows_, [this](std::unique_ptr<DeviceInfo> record) {
        const int n = rowCount();
        beginInsertRows({}, n, n);
        rows_.AddDeviceRow(std::move(record));
        endInsertRows();
    });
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
