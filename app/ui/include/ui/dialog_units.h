// The windows are laid out in dialog units, as their resources give them: a
// horizontal unit is a quarter of the font's average character width, a
// vertical one an eighth of its height. The main window's font is "宋体" 9 pt,
// whose base units are 6 x 12 pixels at 96 dpi; the dialogs in "宋体" 10 pt
// (13 pixels) we take as 7 x 14. We keep those factors whatever font stands in
// for it, so every window has the same pixel size on every machine.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace qdx::ui {

struct BaseUnits {
    int x;
    int y;
};
inline constexpr BaseUnits kBaseUnits9pt{6, 12};
inline constexpr BaseUnits kBaseUnits10pt{7, 14};

// A rectangle at x, y of w x h dialog units, in pixels: each edge is mapped on
// its own and rounded, so neighbouring controls meet where the units say.
QRect DluRect(int x, int y, int w, int h, BaseUnits units = kBaseUnits9pt);
QSize DluSize(int w, int h, BaseUnits units = kBaseUnits9pt);

// "宋体" of that size (9 pt unless told): SimSun where it is installed, else
// the CJK font of the system.
QFont DialogFont(int pointSize = 9);

}  // namespace qdx::ui
