#include "ui/app_icon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qdx::ui {
namespace {

QPixmap Draw(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // Body, with the viewfinder hump on top.
    QPainterPath body;
    body.addRoundedRect(QRectF(2, 9, 28, 19), 4, 4);
    body.addRoundedRect(QRectF(7, 5, 9, 6), 2, 2);
    p.setPen(QPen(QColor(0x1b, 0x3a, 0x5c), 1.2));
    p.setBrush(QColor(0x2f, 0x6d, 0xb0));
    p.drawPath(body.simplified());
    // Lens: a light ring around a dark glass with a highlight.
    p.setBrush(QColor(0xe8, 0xee, 0xf4));
    p.drawEllipse(QPointF(17, 18.5), 7.5, 7.5);
    p.setBrush(QColor(0x16, 0x22, 0x30));
    p.drawEllipse(QPointF(17, 18.5), 4.8, 4.8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(15.3, 16.8), 1.5, 1.5);
    // The lamp that shows the camera is on.
    p.setBrush(QColor(0x5c, 0xd6, 0x5c));
    p.drawEllipse(QPointF(26, 13), 1.6, 1.6);
    return pm;
}

}  // namespace

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        icon.addPixmap(Draw(size));
    }
    return icon;
}

}  // namespace qdx::ui
