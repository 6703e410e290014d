// The filter over the device list: the rows whose serial number, address,
// name, MAC or version holds a piece of text. The view shows the rows through
// it in the list's own order, so that the "IP地址" header's sort shows as it
// is; the rows and their ticks stay the list's.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <string>

#include "ui/device_list_model.h"

namespace qdx::ui {

// True when one of the row's searched texts holds needle, which is in lower
// case (ASCII letters compared in either case); an empty needle matches.
bool RowHolds(const core::DeviceRow& row, const std::string& needle);

class DeviceFilter : public QSortFilterProxyModel {
  public:
    explicit DeviceFilter(DeviceListModel& list, QObject* parent = nullptr);

    // The rows shown from now on; blanks around the text do not count.
    void SetText(const QString& text);
    bool Active() const { return !needle_.empty(); }

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    const DeviceListModel& list_;
    std::string needle_;
};

}  // namespace qdx::ui
