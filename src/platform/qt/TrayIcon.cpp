/*
 * Draws the status icon and the menu's colour samples with QPainter, without image files. render
 * computes its geometry from the requested size and draws one state, and icon calls it once per
 * size to fill a QIcon. swatch stands apart and draws a small disc at two pixel densities. Nothing
 * is cached, so each call paints anew.
 */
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

// The wireframe sphere: outline, equator and meridian.
QPainterPath wireframe(QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    // Equator and meridian are the outline with one half-axis shortened to 42 %, which makes them
    // look like rings seen at a slant.
    path.addEllipse(centre, radius, radius * 0.42);
    path.addEllipse(centre, radius * 0.42, radius);
    return path;
}

// A warning triangle with its corner at the top, `side` wide, sitting on
// `bottomRight`.
QPolygonF triangle(QPointF bottomRight, double side) {
    // The height of an equilateral triangle: a side of 10 gives about 8.66. The first corner is
    // repeated at the end to close the outline.
    double height = side * std::sqrt(3.0) / 2.0;
    QPointF left(bottomRight.x() - side, bottomRight.y());
    QPointF top(bottomRight.x() - side / 2.0, bottomRight.y() - height);
    return QPolygonF({left, bottomRight, top, left});
}

}  // namespace

QImage render(int size, State state) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QPointF centre(size / 2.0, size / 2.0);
    // Strokes grow with the size but have a lower limit, so they do not fade away in small icons.
    // At 16 pixels both limits apply: 1.6 for the line and 0.9 for the halo.
    double line = std::max(1.6, size / 13.0);  // the light strokes
    double halo = std::max(0.9, size / 26.0);  // dark edge on each side, for light panels
    // Strokes are centred on the path, so half a line and the halo are taken off to keep the
    // drawing inside the image: at 16 pixels, 8 - 0.8 - 0.9 = 6.3.
    double radius = size / 2.0 - line / 2.0 - halo;
    QPen haloPen(kHalo, line + 2 * halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen linePen(kForeground, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPainterPath lines = wireframe(centre, radius);

    painter.setBrush(Qt::NoBrush);
    if (state == State::listening) {
        // A solid light orb as large as the wireframe, its equator and
        // meridian drawn into it in the dark colour.
        double outer = radius + line / 2.0;
        // Half of this stroke lies outside the disc, so the dark edge ends at the image's border
        // just as the wireframe's halo does.
        painter.setPen(QPen(kHalo, 2 * halo));
        painter.setBrush(kForeground);
        painter.drawEllipse(centre, outer, outer);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(kHalo, line * 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        double inner = outer - line;
        QPainterPath cut;
        cut.addEllipse(centre, inner, inner * 0.42);
        cut.addEllipse(centre, inner * 0.42, inner);
        painter.drawPath(cut);
        painter.end();
        return image;
    }
    // The wider dark stroke goes first; the light one over it leaves a rim `halo` wide on each
    // side.
    painter.setPen(haloPen);
    painter.drawPath(lines);
    painter.setPen(linePen);
    painter.drawPath(lines);
    if (state == State::warning) {
        // A triangle over the lower right, with the orb cleared around it.
        double side = size * 0.62;
        QPolygonF badge = triangle(QPointF(size - halo, size - halo), side);
        // Clear mode erases whatever the shape covers, regardless of its colour. The wide pen
        // erases beyond the triangle too: at 16 pixels 2.6 outwards, of which the badge's own edge
        // takes back 0.9, leaving a transparent gap of 1.7.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(
            QPen(Qt::black, line + 4 * halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::black);
        painter.drawPolygon(badge);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(kHalo, 2 * halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(kForeground);
        painter.drawPolygon(badge);
        // The exclamation mark, cut in dark.
        double x = size - halo - side / 2.0;
        double bottom = size - halo;
        double height = side * std::sqrt(3.0) / 2.0;
        double mark = std::max(1.0, side / 7.0);
        // Bar and dot are placed by fractions of the triangle's height above its base, the bar
        // from 36 % to 68 % and the dot at 18 %. The flat cap ends the bar exactly there, which
        // keeps it apart from the dot.
        painter.setPen(QPen(kHalo, mark, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(x, bottom - height * 0.68), QPointF(x, bottom - height * 0.36));
        painter.setPen(Qt::NoPen);
        painter.setBrush(kHalo);
        painter.drawEllipse(QPointF(x, bottom - height * 0.18), mark * 0.6, mark * 0.6);
    }
    painter.end();
    return image;
}

// Renders each size by itself instead of scaling one picture, so that the lower limits for the
// strokes take effect in the small ones.
QIcon icon(State state) {
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        result.addPixmap(QPixmap::fromImage(render(size, state)));
    }
    return result;
}

QIcon swatch(const Color& color, bool marked) {
    QIcon result;
    for (int scale : {1, 2}) {
        QPixmap pixmap(12 * scale, 12 * scale);
        pixmap.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is changed further and added to
            // the icon.
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // Lets both densities share the same 12 × 12 coordinates below.
            painter.scale(scale, scale);
            QRectF disc(1, 1, 10, 10);
            painter.setBrush(
                QColor::fromRgbF(static_cast<float>(std::clamp(color.red, 0.0, 1.0)),
                                 static_cast<float>(std::clamp(color.green, 0.0, 1.0)),
                                 static_cast<float>(std::clamp(color.blue, 0.0, 1.0))));
            painter.setPen(QPen(QColor(0, 0, 0, 51), 1.0));
            painter.drawEllipse(disc);
            if (marked) {
                // Weighs the channels by how bright they look: pure yellow gives 0.93 and a black
                // tick, pure red 0.21 and a white one.
                double luminance = 0.2126 * color.red + 0.7152 * color.green + 0.0722 * color.blue;
                painter.setPen(QPen(luminance > 0.55 ? Qt::black : Qt::white, 1.6, Qt::SolidLine,
                                    Qt::RoundCap, Qt::RoundJoin));
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(
                    QPolygonF({QPointF(3.6, 6.2), QPointF(5.3, 7.9), QPointF(8.5, 4.2)}));
            }
        }
        // Declares the 24-pixel picture to be 12 points at double density, not a larger icon.
        pixmap.setDevicePixelRatio(scale);
        result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace murmel::TrayIcon
