#include "core/progress_cell.h"

#include "qdxnet.h"

namespace qdx::core {
std::string ProgressText(std::int32_t value) {
    switch (value) {
        case UPG_DONE:
            return kUpgradeDoneText;
        case UPG_REBOOTED:
            return kRebootedText;
        case UPG_FAILED:
            return kUpgradeFailedText;
        case UPG_REBOOT_FAILED:
            return kRebootFailedText;
        default:
            return std::to_string(value) + "%";
    }
}

ProgressCellPaint LayoutProgressCell(std::int32_t value, const CellRect& cell) {
    ProgressCellPaint p;
    const std::int64_t width = cell.right - cell.left;
    p.bar.left = cell.left + 1;
    p.bar.top = cell.top;
    p.bar.bottom = cell.bottom - 1;
    // C++ division truncates toward zero, as the formula wants.
    p.bar.right = cell.left + 1 + width * value / 100;
    if (value == UPG_FAILED || value == UPG_REBOOT_FAILED) {
        p.colour = kBarRed;
        p.bar.right = cell.left + 1 + width;
    }
    p.text = ProgressText(value);
    return p;
}

}  // namespace qdx::core
