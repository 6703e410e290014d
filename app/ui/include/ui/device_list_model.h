// The device list's rows as the list view sees them. The rows and their rules
// are core::DeviceRows; this only tells the view what changed.
#pragma once

#include <functional>
#include <vector>

#include <QColor>

#include "base/net_cards.h"
#include "core/device_rows.h"
#include "model/result_queue.h"
#include "ui/tick_rows_model.h"

namespace qdx::ui {

class DeviceListModel : public TickRowsModel<core::DeviceRows, core::kColumnCount> {
  public:
    explicit DeviceListModel(QObject* parent = nullptr);

    // Deletes every row; each row's record is freed with it.
    void DeleteAllItems();
    // What one slice of the intake did.
    struct Intake {
        std::size_t added = 0;      // rows listed
        std::size_t taken = 0;      // replies taken off the queue
        std::size_t remaining = 0;  // replies still queued right after
    };
    // Takes up to max replies off the queue and lists the ones the filter
    // accepts, as one insertion of rows at the end of the list; seen, if
    // given, sees each reply first, listed or not.
    Intake TakeSlice(model::ResultQueue& queue, std::size_t max,
                     const std::function<void(const DeviceInfo&)>& seen = {});
    void SortByIp();

    // Marked rows (an address shared with another row, a serial number heard
    // from another MAC) show in the mark colour, with a tooltip that names
    // the others.
    QVariant data(const QModelIndex& index, int role) const override;
    // This computer's addresses, for each row's local card: its tooltip, and
    // a row colour for a camera in none of the subnets.
    void SetLocalAddresses(std::vector<base::NetCard> addresses);
    bool KnowsLocalAddresses() const { return !addresses_.empty(); }
    // The local card whose subnet holds the row's address; empty: none.
    std::string CardOf(const core::DeviceRow& row) const;

  protected:
    QVariant RowData(const core::DeviceRow& row, int role) const override;

  private:
    std::vector<base::NetCard> addresses_;
};

// The background of a marked row.
QColor MarkColour();

}  // namespace qdx::ui
