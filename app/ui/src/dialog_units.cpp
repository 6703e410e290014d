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
int X(int dlu, BaseUnits units) {
    return MulDiv(dlu, units.x, 4);
}
int Y(int dlu, BaseUnits units) {
    return MulDiv(dlu, units.y, 8);
}
}  // namespace

QRect DluRect(int x, int y, int w, int h, BaseUnits units) {
    const int left = X(x, units);
    const int top = Y(y, units);
    return {left, top, X(x + w, units) - left, Y(y + h, units) - top};
}

QSize DluSize(int w, int h, BaseUnits units) {
    return {X(w, units), Y(h, units)};
}

QFont DialogFont(int pointSize) {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Serif CJK SC")});
    font.setPointSize(pointSize);
    return font;
}

}  // namespace qdx::ui
