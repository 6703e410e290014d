// Text colours that stay readable on whatever they are drawn over: the
// contrast of two colours as relative luminance gives it (the measure of the
// web's accessibility guidelines), and the choice of a text colour for a
// background.
#pragma once

#include <QColor>

namespace qdx::ui {

// The least contrast that counts as readable for text of normal size.
inline constexpr double kReadableContrast = 4.5;

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& colour);

// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on
// white, whichever way round.
double ContrastRatio(const QColor& a, const QColor& b);

// preferred where it is readable on background; else black or white,
// whichever contrasts more (one of them always reaches 4.5).
QColor ReadableOn(const QColor& preferred, const QColor& background);

}  // namespace qdx::ui
