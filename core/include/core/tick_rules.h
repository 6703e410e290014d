// The two boxes that tick every row or invert the ticks, as the main window and
// the upgrade dialog both have them. The rules work on any list of rows that
// can set all its ticks and invert them.
#pragma once

namespace qdx::core {

// The states of the boxes "全选" (select all) and "反选" (invert), 0 or 1 each.
struct TickBoxes {
    int selectAll = 0;
    int invert = 0;
};

// "全选" clicked, given both boxes as read: ticking it clears "反选"; every row
// takes the state of "全选". Gives the states to write back to the boxes.
template <typename Rows>
TickBoxes OnSelectAllRule(TickBoxes read, Rows& rows) {
    if (read.selectAll == 1) {
        read.invert = 0;
    }
    rows.SetAllTicks(read.selectAll == 1);
    return read;
}

// "反选" clicked, given both boxes as read: ticking it clears "全选"; every
// click, ticking or clearing, inverts every row's tick.
template <typename Rows>
TickBoxes OnInvertRule(TickBoxes read, Rows& rows) {
    if (read.invert == 1) {
        read.selectAll = 0;
    }
    rows.InvertTicks();
    return read;
}

}  // namespace qdx::core
