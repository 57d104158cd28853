/*
 * Paints the icon from vector shapes whose coordinates are fractions of the requested size, so one
 * drawing serves all pixel sizes. The layers go down back to front, tile, disc, then arrow, and
 * each covers what lies beneath it. AppIcon repeats the drawing for each listed size and gathers
 * the results in one QIcon.
 */
#include "platform/ui/qt/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

QImage DrawAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    // Tile
    const QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    QLinearGradient tileFill(tile.topLeft(), tile.bottomRight());
    tileFill.setColorAt(0, QColor(0x1f, 0x8a, 0x84));
    tileFill.setColorAt(1, QColor(0x0d, 0x4d, 0x5a));
    p.setPen(Qt::NoPen);
    p.setBrush(tileFill);
    p.drawRoundedRect(tile, s * 0.2, s * 0.2);

    // Disc
    const QPointF centre(s * 0.44, s * 0.56);
    const qreal radius = s * 0.30;
    // The focal point lies 0.4 of the radius up and left of the centre, so the disc looks lit from
    // that side.
    QRadialGradient discFill(centre, radius, QPointF(centre.x() - radius * 0.4, centre.y() - radius * 0.4));
    discFill.setColorAt(0, QColor(0xff, 0xff, 0xff));
    discFill.setColorAt(0.7, QColor(0xd8, 0xe4, 0xea));
    discFill.setColorAt(1, QColor(0xa9, 0xbd, 0xc7));
    p.setBrush(discFill);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(QColor(0x0d, 0x4d, 0x5a));
    p.drawEllipse(centre, radius * 0.28, radius * 0.28);
    p.setBrush(QColor(0xd8, 0xe4, 0xea));
    p.drawEllipse(centre, radius * 0.12, radius * 0.12);

    // Lift arrow, up and to the right
    QPainterPath arrow;
    const qreal w = s * 0.10;
    arrow.moveTo(s * 0.50, s * 0.50);
    arrow.lineTo(s * 0.70, s * 0.30);
    arrow.lineTo(s * 0.62, s * 0.30 - w * 0.9);
    arrow.lineTo(s * 0.86, s * 0.16);
    arrow.lineTo(s * 0.84, s * 0.42);
    arrow.lineTo(s * 0.76, s * 0.36);
    arrow.lineTo(s * 0.56, s * 0.56);
    arrow.closeSubpath();
    p.setBrush(QColor(0xff, 0xa2, 0x2b));
    QPen outline(QColor(0x7a, 0x3f, 0x00));
    // The outline is at least one pixel wide: at size 32, s / 48 is 0.67 and 1.0 is used; at 256
    // it is 5.33.
    outline.setWidthF(qMax<qreal>(1.0, s / 48.0));
    outline.setJoinStyle(Qt::RoundJoin);
    p.setPen(outline);
    p.drawPath(arrow);
    // Painting ends here so that no painter is active on the image when it is returned.
    p.end();
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : AppIconSizes)
        icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    return icon;
}
