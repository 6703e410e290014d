// How a progress cell is painted, as plain numbers: the bar's rectangle, its
// colour and the text, from the row's progress value and the cell's rectangle.
#pragma once

#include <cstdint>
#include <string>

#include "base/texts.h"

namespace qdx::core {

// A rectangle as the list gives a cell: right and bottom exclusive. 64-bit, so
// that the bar of any value a camera may report is computed without overflow.
struct CellRect {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

struct Rgb {
    int r, g, b;
};
inline constexpr Rgb kBarGreen{0, 255, 0};
inline constexpr Rgb kBarRed{255, 0, 0};

struct ProgressCellPaint {
    CellRect bar;  // nothing to fill when Empty()
    Rgb colour = kBarGreen;
    std::string text;  // UTF-8, drawn centred on one line over the whole cell
};

// The bar runs from left + 1 to left + 1 + (right - left) * v / 100 (signed,
// truncated toward zero) and from top to bottom - 1, green, with "v%". A failed
// upgrade (-1) or restart (-2) fills the whole width, right + 1 included, in
// red. 101 and 102 keep the width of the formula and say so in words.
ProgressCellPaint LayoutProgressCell(std::int32_t value, const CellRect& cell);

// The outcome texts of an upgrade and of the restart after it, as the list's
// cell and qdxctl show them.
inline constexpr const char* kUpgradeDoneText = QDX_TRANSLATE_NOOP("Orvelle", "升级成功");
inline constexpr const char* kRebootedText = QDX_TRANSLATE_NOOP("Orvelle", "重启成功");
inline constexpr const char* kUpgradeFailedText = QDX_TRANSLATE_NOOP("Orvelle", "升级失败");
inline constexpr const char* kRebootFailedText = QDX_TRANSLATE_NOOP("Orvelle", "重启失败");

// The cell's text alone: "37%", or one of the outcome texts above.
std::string ProgressText(std::int32_t value);

}  // namespace qdx::core
