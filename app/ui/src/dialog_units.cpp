#include "ui/dialog_units.h"

#include <QStringList>

namespace qdx::ui {
namespace {
// n * num / den rounded half away from zero, as dialog units are mapped.
int MulDiv(int n, int num, int den) {
    const long long p = static_cast<long long>(n) * num;
    const long long half = den / 2;
    return static_cast<int>(p >= 0 ? (p + half) / den : (p - half) / den);
}
int X(int dlu) {
    return MulDiv(dlu, kBaseUnitX, 4);
}
int Y(int dlu) {
    return MulDiv(dlu, kBaseUnitY, 8);
}
}  // namespace

QRect DluRect(int x, int y, int w, int h) {
    const int left = X(x);
    const int top = Y(y);
    return {left, top, X(x + w) - left, Y(y + h) - top};
}

QSize DluSize(int w, int h) {
    return {X(w), Y(h)};
}

QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Serif CJK SC")});
    font.setPointSize(9);
    return font;
}

}  // namespace qdx::ui
