// The device list's filter. A row's texts never change while it is listed, so
// the filter tests a row when it arrives and when the text changes, never on
// the list's repaints.
#include "ui/device_filter.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qdx::ui {
namespace {

constexpr std::array<int, 6> kSearched{core::kColumnSerial,  core::kColumnIp,
                                       core::kColumnName,    core::kColumnMac,
                                       core::kColumnSoftVer, core::kColumnHardVer};

char LowerAscii(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 ? static_cast<char>(std::tolower(u)) : c;
}

}  // namespace

bool RowHolds(const core::DeviceRow& row, const std::string& needle) {
    if (needle.empty()) {
        return true;
    }
    return std::any_of(kSearched.begin(), kSearched.end(), [&](int column) {
        const std::string& text = row.texts[static_cast<std::size_t>(column)];
        return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                           [](char a, char b) { return LowerAscii(a) == b; }) != text.end();
    });
}

DeviceFilter::DeviceFilter(DeviceListModel& list, QObject* parent)
    : QAbstractProxyModel(parent), list_(list) {
    QAbstractProxyModel::setSourceModel(&list);
    Rebuild();
    connect(&list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnRowsInserted(first, last); });
    connect(&list, &QAbstractItemModel::modelAboutToBeReset, this, &DeviceFilter::beginResetModel);
    connect(&list, &QAbstractItemModel::modelReset, this, [this] {
        Rebuild();
        endResetModel();
    });
    // A removal or a move inside the list is taken as a whole new order.
    connect(&list, &QAbstractItemModel::rowsAboutToBeRemoved, this, &DeviceFilter::BeginMove);
    connect(&list, &QAbstractItemModel::rowsRemoved, this, &DeviceFilter::EndMove);
    connect(&list, &QAbstractItemModel::layoutAboutToBeChanged, this, &DeviceFilter::BeginMove);
    connect(&list, &QAbstractItemModel::layoutChanged, this, &DeviceFilter::EndMove);
    connect(&list, &QAbstractItemModel::dataChanged, this, &DeviceFilter::OnDataChanged);
    connect(&list, &QAbstractItemModel::headerDataChanged, this,
            &QAbstractItemModel::headerDataChanged);
}

bool DeviceFilter::Shows(int listRow) const {
    const core::DeviceRows& rows = list_.Rows();
    const auto r = static_cast<std::size_t>(listRow);
    return r < rows.size() && RowHolds(rows[r], needle_);
}

void DeviceFilter::Rebuild() {
    shown_.clear();
    const int n = list_.rowCount();
    for (int r = 0; r < n; ++r) {
        if (Shows(r)) {
            shown_.push_back(r);
        }
    }
}

void DeviceFilter::SetText(const QString& text) {
    std::string needle = text.trimmed().toStdString();
    std::transform(needle.begin(), needle.end(), needle.begin(), LowerAscii);
    if (needle == needle_) {
        return;
    }
    BeginMove();
    needle_ = std::move(needle);
    EndMove();
}

void DeviceFilter::BeginMove() {
    emit layoutAboutToBeChanged();
    movingProxy_ = persistentIndexList();
    movingList_.clear();
    for (const QModelIndex& i : movingProxy_) {
        movingList_.emplace_back(mapToSource(i));
    }
}

void DeviceFilter::EndMove() {
    Rebuild();
    QModelIndexList after;
    after.reserve(movingProxy_.size());
    for (const QPersistentModelIndex& i : movingList_) {
        after.push_back(mapFromSource(i));
    }
    changePersistentIndexList(movingProxy_, after);
    movingProxy_.clear();
    movingList_.clear();
    emit layoutChanged();
}

void DeviceFilter::OnRowsInserted(int first, int last) {
    if (last != list_.rowCount() - 1) {
        // Not at the end: the list rows after them moved.
        beginResetModel();
        Rebuild();
        endResetModel();
        return;
    }
    std::vector<int> shownNew;
    for (int r = first; r <= last; ++r) {
        if (Shows(r)) {
            shownNew.push_back(r);
        }
    }
    if (shownNew.empty()) {
        return;
    }
    const int at = static_cast<int>(shown_.size());
    beginInsertRows({}, at, at + static_cast<int>(shownNew.size()) - 1);
    shown_.insert(shown_.end(), shownNew.begin(), shownNew.end());
    endInsertRows();
}

void DeviceFilter::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
    const auto lo = std::lower_bound(shown_.begin(), shown_.end(), topLeft.row());
    const auto hi = std::upper_bound(lo, shown_.end(), bottomRight.row());
    if (lo == hi) {
        return;
    }
    emit dataChanged(index(static_cast<int>(lo - shown_.begin()), topLeft.column()),
                     index(static_cast<int>(hi - shown_.begin()) - 1, bottomRight.column()), roles);
}

QModelIndex DeviceFilter::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex DeviceFilter::parent(const QModelIndex&) const {
    return {};
}

int DeviceFilter::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int DeviceFilter::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.columnCount();
}

bool DeviceFilter::hasChildren(const QModelIndex& parent) const {
    return !parent.isValid() && !shown_.empty();
}

QModelIndex DeviceFilter::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid() || proxyIndex.model() != this || proxyIndex.row() >= rowCount()) {
        return {};
    }
    return list_.index(shown_[static_cast<std::size_t>(proxyIndex.row())], proxyIndex.column());
}

QModelIndex DeviceFilter::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid()) {
        return {};
    }
    const auto at = std::lower_bound(shown_.begin(), shown_.end(), sourceIndex.row());
    if (at == shown_.end() || *at != sourceIndex.row()) {
        return {};
    }
    return index(static_cast<int>(at - shown_.begin()), sourceIndex.column());
}

QVariant DeviceFilter::headerData(int section, Qt::Orientation orientation, int role) const {
    // The captions are the list's, whether or not a row is shown.
    return list_.headerData(section, orientation, role);
}

}  // namespace qdx::ui
