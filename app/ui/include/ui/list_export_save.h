// "导出列表…": the device list saved as CSV or JSON where the operator says.
#pragma once

#include "core/device_rows.h"

class QWidget;

namespace qdx::ui {

// Asks for the file (the filter chosen, or the name's suffix, picks the
// format; a name without one gets the format's), writes it and says how that
// went.
void SaveListExport(QWidget* parent, const core::DeviceRows& rows);

}  // namespace qdx::ui
