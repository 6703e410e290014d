#include "ui/tick_boxes.h"

namespace qdx::ui {

core::TickBoxes TickBoxBinding::Read() const {
    selectAll = selectAllBox.isChecked() ? 1 : 0;
    invert = invertBox.isChecked() ? 1 : 0;
    return {selectAll, invert};
}

void TickBoxBinding::Write(core::TickBoxes boxes) const {
    selectAll = boxes.selectAll;
    invert = boxes.invert;
    selectAllBox.setChecked(selectAll == 1);
    invertBox.setChecked(invert == 1);
}

}  // namespace qdx::ui
