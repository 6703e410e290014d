// Texts that come from cameras (names, serial numbers, MAC addresses) are
// shown as they are, never read as markup: a tooltip or a label decides by
// itself whether a text looks like rich text, and a camera named
// "<img src=… width=2000>" would draw a picture, or a huge blank, instead.
#pragma once

#include <QString>

namespace qdx::ui {

// A tooltip that shows text exactly, line breaks included.
inline QString PlainTooltip(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace qdx::ui
