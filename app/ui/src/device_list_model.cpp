#include "ui/device_list_model.h"

#include <unordered_map>
#include <vector>

#include "ui/texts.h"

namespace qdx::ui {

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : core::kColumnCount;
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const core::DeviceRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(row.texts[static_cast<std::size_t>(index.column())]);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        case Qt::CheckStateRole:
            if (index.column() == core::kColumnId) {
                return row.ticked ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        default:
            return {};
    }
}

bool DeviceListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != core::kColumnId || !index.isValid() ||
        index.row() >= rowCount()) {
        return false;
    }
    rows_.SetTick(static_cast<std::size_t>(index.row()),
                  value.value<Qt::CheckState>() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == core::kColumnId) {
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= core::kColumnCount) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromUtf8(texts::kColumnCaptions[static_cast<std::size_t>(section)]);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return {};
    }
}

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

core::TickBoxes DeviceListModel::SelectAll(core::TickBoxes read) {
    const core::TickBoxes out = core::OnSelectAllRule(read, rows_);
    TicksChanged();
    return out;
}

core::TickBoxes DeviceListModel::Invert(core::TickBoxes read) {
    const core::TickBoxes out = core::OnInvertRule(read, rows_);
    TicksChanged();
    return out;
}

void DeviceListModel::TicksChanged() {
    if (!rows_.empty()) {
        emit dataChanged(index(0, core::kColumnId), index(rowCount() - 1, core::kColumnId),
                         {Qt::CheckStateRole});
    }
}

}  // namespace qdx::ui
