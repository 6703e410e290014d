// The "全选" and "反选" boxes of a window's list and the two values the window
// keeps for them (m_selectAll, m_invert): read before a tick command, written
// back with what the command left.
#pragma once

#include <QCheckBox>

#include "core/tick_rules.h"

namespace qdx::ui {

struct TickBoxBinding {
    QCheckBox& selectAllBox;
    QCheckBox& invertBox;
    int& selectAll;
    int& invert;

    // The boxes into the two values, and the values as the rules take them.
    core::TickBoxes Read() const;
    // The values, and the boxes from them.
    void Write(core::TickBoxes boxes) const;
};

}  // namespace qdx::ui
