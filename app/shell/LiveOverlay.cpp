/*
 * Paints a prepared LiveOverlay in layers: the target, the found face, then the text on top, all
 * in the one colour that pass selects. Each layer is skipped when its data is absent, so a notice
 * holding text alone draws just its box.
 */
#include "shell/LiveOverlay.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

namespace pictavo {

void PaintLiveOverlay(QPainter& painter, const LiveOverlay& overlay) {
    if (!overlay.shown) return;
    // Pairs with the restore at the end, so the caller's pen, brush, font and render hints come
    // back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = overlay.pass ? QColor(40, 200, 60) : QColor(255, 176, 0);
    // The head decides for the whole target: when empty, the eye zone and crosses are left out
    // too.
    if (!overlay.head.isEmpty()) {
        painter.setPen(QPen(colour, 1.5, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(overlay.head);
        painter.setPen(QPen(colour, 1));
        painter.drawRect(overlay.eyeZone);
        for (const QPointF& eye : overlay.targetEyes) {
            painter.drawLine(eye - QPointF(5, 0), eye + QPointF(5, 0));
            painter.drawLine(eye - QPointF(0, 5), eye + QPointF(0, 5));
        }
    }
    if (overlay.faceShown) {
        painter.setPen(QPen(colour, 2));
        painter.drawRect(overlay.face);
        painter.setBrush(colour);
        for (const QPointF& eye : overlay.eyes) painter.drawEllipse(eye, 3, 3);
    }
    if (!overlay.text.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSize(12);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        // The centred text gets 6 pixels of margin at each side and 3 above and below.
        const QRect box(6, 6, metrics.horizontalAdvance(overlay.text) + 12, metrics.height() + 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 160));
        painter.drawRect(box);
        painter.setPen(colour);
        painter.drawText(box, Qt::AlignCenter, overlay.text);
    }
    painter.restore();
}

}  // namespace pictavo
