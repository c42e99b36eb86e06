/*
 * Paints the grid's four marks in code and loads the product's icon from the program's resources.
 * markIcon asks drawn for a pixmap of each size; drawn passes drawMark a painter and a unit, one
 * sixteenth of the side. drawMark gives its coordinates and pen widths in that unit, so one
 * drawing serves both sizes. Nothing is kept between calls, and each call builds a new QIcon.
 */
#include "ui/marks.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace zelvar {

namespace {

QPixmap drawn(int size, const std::function<void(QPainter&, qreal)>& draw) {
    QPixmap p(size, size);
    // A new pixmap's contents are undefined until filled; without this the area around the shape
    // could show garbage.
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 16 pixels the unit is 1.0, at 32 it is 2.0. The divisor is a floating-point number so
    // that other sizes keep their fraction.
    draw(painter, size / 16.0);
    return p;
}

void drawMark(Mark mark, QPainter& p, qreal u) {
    QPen white(Qt::white, 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (mark) {
        case Mark::Online:
            p.setPen(QPen(QColor(0, 100, 0), u));
            p.setBrush(QColor(0, 150, 0));
            // The circle spans 1.5 to 14.5 units; half the one-unit outline lies outside it, so
            // the mark reaches 1 to 15 and is not clipped.
            p.drawEllipse(QRectF(1.5 * u, 1.5 * u, 13 * u, 13 * u));
            p.setPen(white);
            p.drawPolyline(QPolygonF(
                {QPointF(4.5 * u, 8.2 * u), QPointF(7 * u, 10.8 * u), QPointF(11.5 * u, 5.2 * u)}));
            break;
        case Mark::Offline:
            p.setPen(QPen(QColor(120, 0, 0), u));
            p.setBrush(QColor(200, 0, 0));
            p.drawRoundedRect(QRectF(2 * u, 2 * u, 12 * u, 12 * u), 1.5 * u, 1.5 * u);
            p.setPen(white);
            p.drawLine(QPointF(5 * u, 5 * u), QPointF(11 * u, 11 * u));
            p.drawLine(QPointF(11 * u, 5 * u), QPointF(5 * u, 11 * u));
            break;
        case Mark::Refused: {
            QPainterPath t;
            t.moveTo(8 * u, 1.5 * u);
            t.lineTo(15 * u, 14.5 * u);
            t.lineTo(1 * u, 14.5 * u);
            t.closeSubpath();
            p.setPen(QPen(QColor(120, 70, 0), u));
            p.setBrush(QColor(235, 150, 0));
            p.drawPath(t);
            p.setPen(QPen(Qt::black, 1.8 * u, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8 * u, 6 * u), QPointF(8 * u, 10 * u));
            // With a round cap a point is painted as a dot as wide as the pen, which completes the
            // exclamation mark.
            p.drawPoint(QPointF(8 * u, 12.5 * u));
            break;
        }
        case Mark::Fingerprint: {
            QPainterPath d;
            d.moveTo(8 * u, 0.5 * u);
            d.lineTo(15.5 * u, 8 * u);
            d.lineTo(8 * u, 15.5 * u);
            d.lineTo(0.5 * u, 8 * u);
            d.closeSubpath();
            p.setPen(QPen(QColor(0, 40, 120), u));
            p.setBrush(QColor(40, 90, 200));
            p.drawPath(d);
            // Ridges of a fingertip.
            p.setPen(QPen(Qt::white, 1.1 * u, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Three arcs share the centre (8, 9). Qt takes angles in sixteenths of a degree, so
            // each starts at 20 degrees and sweeps 140 over the top. For r = 3 the bounding square
            // starts at (5, 6) and is 6 units wide.
            for (qreal r : {1.5, 3.0, 4.5})
                p.drawArc(QRectF((8 - r) * u, (9 - r) * u, 2 * r * u, 2 * r * u), 20 * 16,
                          140 * 16);
            break;
        }
    }
}

}  // namespace

QIcon markIcon(Mark mark) {
    QIcon icon;
    for (int size : {16, 32})
        icon.addPixmap(drawn(size, [mark](QPainter& p, qreal u) { drawMark(mark, p, u); }));
    return icon;
}

QIcon productIcon() {
    QIcon icon;
    for (const char* size : {"16", "32", "64"})
        icon.addFile(QStringLiteral(":/zelvar/zelvar-%1.png").arg(QLatin1String(size)));
    return icon;
}

}  // namespace zelvar
