// The filter over the device list: the rows whose serial number, address,
// name, MAC or version holds a piece of text. The view shows the rows through
// it in the list's own order, so that the "IP地址" header's sort shows as it
// is; the rows and their ticks stay the list's.
#pragma once

#include <QAbstractProxyModel>
#include <QPersistentModelIndex>
#include <QString>
#include <string>
#include <vector>

#include "ui/device_list_model.h"

namespace qdx::ui {

// True when one of the row's searched texts holds needle, which is in lower
// case (ASCII letters compared in either case); an empty needle matches.
bool RowHolds(const core::DeviceRow& row, const std::string& needle);

// The shown rows are the list's rows that match, in ascending order, so a
// list row's place among them is a binary search: a row appended costs the
// filter one test, and a repaint of the whole list (which the list asks for
// after each intake) costs two searches, whatever the number of rows.
class DeviceFilter : public QAbstractProxyModel {
  public:
    explicit DeviceFilter(DeviceListModel& list, QObject* parent = nullptr);

    // The rows shown from now on; blanks around the text do not count. The
    // selection stays on its row while the row is shown.
    void SetText(const QString& text);
    bool Active() const { return !needle_.empty(); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    bool Shows(int listRow) const;
    void Rebuild();
    // Around a change that moves rows: the persistent indexes (selection,
    // current row) follow their list rows.
    void BeginMove();
    void EndMove();
    void OnRowsInserted(int first, int last);
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QList<int>& roles);

    const DeviceListModel& list_;
    std::string needle_;
    std::vector<int> shown_;  // list rows, ascending
    QModelIndexList movingProxy_;
    std::vector<QPersistentModelIndex> movingList_;
};

}  // namespace qdx::ui
