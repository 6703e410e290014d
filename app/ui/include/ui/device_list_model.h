// The device list's rows as the list view sees them. The rows and their rules
// are core::DeviceRows; this only tells the view what changed.
#pragma once

#include <QAbstractTableModel>

#include "core/device_rows.h"
#include "core/result_queue.h"

namespace qdx::ui {

class DeviceListModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    const core::DeviceRows& Rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Deletes every row; each row's record is freed with it.
    void DeleteAllItems();
    // Takes every reply off the queue and lists the ones the filter accepts.
    std::size_t DrainResults(core::ResultQueue& queue);
    void SortByIp();
    // The rules of the two boxes; give the states to write back.
    core::TickBoxes SelectAll(core::TickBoxes read);
    core::TickBoxes Invert(core::TickBoxes read);

  private:
    void TicksChanged();

    core::DeviceRows rows_;
};

}  // namespace qdx::ui
