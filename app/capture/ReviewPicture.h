// Where the captured photograph is shown: a window laid over the live display, at the display's
// top-left corner, while a capture is reviewed. It keeps what was last painted into it (at half
// size in the review, 1:1 in the full-image view), so any repaint of the window shows that.
#pragma once

#include "platform/PhotoBitmap.h"

#include <QImage>
#include <QWidget>

namespace pictavo {

class CReviewPicture : public QWidget {
    Q_OBJECT
public:
    explicit CReviewPicture(QWidget* parent);

    // Paints source of the bitmap (all of it when null) scaled into destination, which becomes the
    // window's size, and shows the window above the live display.
    void PaintPhoto(const PhotoBitmap& bitmap, const PixelRect* source, const PixelRect& destination);
    // What the window shows, top row first.
    QImage Shown() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;  // made once at the capture frame's size and reused
    QSize m_shownSize;
};

}  // namespace pictavo
