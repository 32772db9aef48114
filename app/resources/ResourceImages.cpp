/*
 * Paints the button bitmaps and the application icon in code instead of loading picture files.
 * LoadBitmapResource picks a painter by ID; Sign and Sun start from the same grey canvas, draw in
 * 32-bit colour and convert the finished picture to an indexed image with a fixed colour table.
 * LoadIconResource builds its icon from pictures drawn at three sizes. An unknown ID gives a null
 * image, a null icon or an empty string, not an error.
 */
#include "resources/ResourceImages.h"

#include "resources/Resources.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace pictavo {

namespace {

// The coordinates in Sign and Sun are worked out for this side and do not follow a change to it.
constexpr int kButtonBitmapSize = 24;
const QColor kLightGrey(192, 192, 192);
const QColor kGrey(128, 128, 128);

// The 16 colours of a 4-bit bitmap; a 256-entry table for 8 bits starts with the same ones.
QList<QRgb> SixteenColourTable() {
    // The position is the pixel index. Entries 7 and 8 equal kLightGrey and kGrey, so both greys
    // survive the conversion exactly.
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

QList<QRgb> GreyScaleTable() {
    QList<QRgb> table = SixteenColourTable();
    // Entries 16 to 255 become the greys 0 to 239; the table size ends the loop, not the level.
    for (int level = 0; table.size() < 256; ++level) table.push_back(qRgb(level, level, level));
    return table;
}

QImage Canvas() {
    // QPainter cannot draw on an indexed image, so painting happens here and the conversion comes
    // last.
    QImage image(kButtonBitmapSize, kButtonBitmapSize, QImage::Format_RGB32);
    image.fill(kLightGrey);
    return image;
}

QImage Sign(bool plus) {
    QImage image = Canvas();
    QPainter painter(&image);
    // Covers x 5 to 18 and y 11 to 13, which leaves 5 pixels free at either end.
    painter.fillRect(5, 11, 14, 3, Qt::black);
    if (plus) painter.fillRect(11, 5, 3, 14, Qt::black);
    painter.end();
    return image.convertToFormat(QImage::Format_Indexed8, GreyScaleTable(), Qt::ThresholdDither);
}

QImage Sun(const QColor& colour) {
    QImage image = Canvas();
    QPainter painter(&image);
    // Smoothed edges would add mixed colours that the 16-colour table cannot hold.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Pixels run from 0 to 23, so the middle lies at 11.5.
    const QPointF centre(11.5, 11.5);
    // Rays first, then the disc over their inner ends; a dark rim keeps a white sun visible on grey.
    for (int ray = 0; ray < 8; ++ray) {
        const double angle = ray * std::numbers::pi / 4;
        const QPointF dir(std::cos(angle), std::sin(angle));
        // 4 wide in black, then 2 wide in colour on the same line: one pixel of rim remains on
        // each side.
        painter.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + dir * 7, centre + dir * 10);
        painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + dir * 7, centre + dir * 10);
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(colour);
    painter.drawEllipse(centre, 5, 5);
    painter.end();
    return image.convertToFormat(QImage::Format_Indexed8, SixteenColourTable(), Qt::ThresholdDither);
}

QPixmap CameraPicture(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below use a 32-unit grid; at size 48 the factor is 1.5 and the 28-unit body is 42
    // pixels wide.
    painter.scale(size / 32.0, size / 32.0);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(QColor(60, 70, 90));
    painter.drawRoundedRect(QRectF(2, 9, 28, 19), 3, 3);
    painter.drawRect(QRectF(10, 5, 12, 5));
    painter.setBrush(QColor(200, 220, 255));
    painter.drawEllipse(QPointF(16, 18.5), 6.5, 6.5);
    painter.setBrush(QColor(30, 40, 60));
    painter.drawEllipse(QPointF(16, 18.5), 3, 3);
    painter.setBrush(QColor(255, 230, 90));
    painter.drawRect(QRectF(24, 11, 4, 3));
    return pixmap;
}

}  // namespace

QImage LoadBitmapResource(int id) {
    switch (id) {
    case IDB_ZOOMIN: return Sign(true);
    case IDB_ZOOMOUT: return Sign(false);
    case IDB_IRIS: return Sun(Qt::white);
    case IDB_DARKER: return Sun(kGrey);
    default: return {};
    }
}

QIcon LoadIconResource(int id) {
    if (id != IDR_MAINFRAME) return {};
    QIcon icon;
    // Each size is drawn afresh, so small icons are not scaled down from a large one.
    for (int size : {16, 32, 48}) icon.addPixmap(CameraPicture(size));
    return icon;
}

QString LoadStringResource(int id) {
    if (id == IDS_ABOUTBOX) return QStringLiteral("&About Pictavo");
    return {};
}

}  // namespace pictavo
