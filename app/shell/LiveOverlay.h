// What the framing guide draws over the live picture (never into a photograph): the target for
// the eyes and the head, the face found, and one line of text. Coordinates are the display
// window's, whose top-left corner shows the photograph frame's top-left corner at 1:1.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace pictavo {

struct LiveOverlay {
    bool shown = false;
    bool pass = false;         // green when every rule passes, amber otherwise
    QRectF eyeZone;            // where the eye midpoint may be
    QRectF head;               // the head's target outline
    QPointF targetEyes[2];
    bool faceShown = false;
    QRectF face;
    QPointF eyes[2];
    QString text;              // the hint, or a notice
    bool operator==(const LiveOverlay&) const = default;
};

void PaintLiveOverlay(QPainter& painter, const LiveOverlay& overlay);

}  // namespace pictavo
