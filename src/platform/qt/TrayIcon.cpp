#include "platform/qt/TrayIcon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace murmel::TrayIcon {

namespace {

const QColor kForeground(242, 242, 242);
const QColor kHalo(0, 0, 0, 190);

// A hexagon with a corner at the top, `radius` from its centre to each corner.
QPolygonF hexagon(QPointF centre, double radius) {
    QPolygonF points;
    for (int corner = 0; corner < 6; ++corner) {
        double angle = std::numbers::pi / 2 + corner * std::numbers::pi / 3;
        points << QPointF(centre.x() + radius * std::cos(angle),
                          centre.y() - radius * std::sin(angle));
    }
    points << points.front();
    return points;
}

// Seven hexagons: one in the middle and six around it, `spacing` apart.
QPainterPath hexagons(QPointF centre, double radius, double spacing) {
    QPainterPath path;
    path.addPolygon(hexagon(centre, radius));
    for (int k = 0; k < 6; ++k) {
        double angle = k * std::numbers::pi / 3;
        path.addPolygon(hexagon(
            QPointF(centre.x() + spacing * std::cos(angle), centre.y() - spacing * std::sin(angle)),
            radius));
    }
    return path;
}

}  // namespace

QImage render(int size, bool listening) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QPointF centre(size / 2.0, size / 2.0);
    double halo = std::max(1.5, size / 11.0);  // dark edge width, for light panels
    double outer = size / 2.0 - halo / 2.0;    // the drawing's radius
    double spacing = outer * 0.6;
    QPen haloPen(kHalo, halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    double cell = (outer - spacing) - halo / 2.0;  // a hexagon's radius
    QPainterPath cells = hexagons(centre, cell, spacing);
    if (listening) {
        // The filled form: a light disc on a dark rim, small hexagons in dark.
        painter.setPen(haloPen);
        painter.setBrush(kForeground);
        painter.drawEllipse(centre, outer, outer);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kHalo);
        painter.drawPath(hexagons(centre, cell * 0.6, spacing));
    } else {
        // Seven light hexagons, each edged in dark.
        painter.setPen(haloPen);
        painter.setBrush(kHalo);
        painter.drawPath(cells);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kForeground);
        painter.drawPath(cells);
    }
    return image;
}

QIcon icon(bool listening) {
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        result.addPixmap(QPixmap::fromImage(render(size, listening)));
    }
    return result;
}

QIcon swatch(const Color& color) {
    QIcon result;
    for (int scale : {1, 2}) {
        QPixmap pixmap(12 * scale, 12 * scale);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            QRectF disc(1, 1, 10, 10);
            painter.setBrush(
                QColor::fromRgbF(static_cast<float>(std::clamp(color.red, 0.0, 1.0)),
                                 static_cast<float>(std::clamp(color.green, 0.0, 1.0)),
                                 static_cast<float>(std::clamp(color.blue, 0.0, 1.0))));
            painter.setPen(QPen(QColor(0, 0, 0, 51), 1.0));
            painter.drawEllipse(disc);
        }
        pixmap.setDevicePixelRatio(scale);
        result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace murmel::TrayIcon
