/*
 * Shows the photograph over the live display from an off-screen image. PaintPhoto draws into
 * m_picture, places and shows the widget, and paintEvent copies the shown part to the screen.
 */
#include "capture/ReviewPicture.h"

#include "capture/PhotoGeometry.h"
#include "platform/PhotoPainting.h"

#include <QPainter>

#include <algorithm>

namespace pictavo {

CReviewPicture::CReviewPicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Clicks pass through to the dialog, as on the live display under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden explicitly, so it does not appear together with its parent before the first
    // PaintPhoto.
    hide();
}

void CReviewPicture::PaintPhoto(const PhotoBitmap& bitmap, const PixelRect* source, const PixelRect& destination) {
    // Made once at the full frame size, so smaller and larger destinations reuse it.
    if (m_picture.isNull()) m_picture = QImage(kCaptureFrameWidth, kCaptureFrameHeight, QImage::Format_RGB32);
    m_shownSize = QSize(std::min(destination.Width(), kCaptureFrameWidth), std::min(destination.Height(), kCaptureFrameHeight));
    // The image is drawn from its own corner; setGeometry applies the destination's position in
    // the dialog.
    PaintBitmap(m_picture, bitmap, source, {0, 0, destination.Width(), destination.Height()});
    setGeometry(destination.left, destination.top, m_shownSize.width(), m_shownSize.height());
    // Above the live display, below every control of the dialog.
    lower();
    if (QWidget* owner = parentWidget()) {
        for (QObject* child : owner->children()) {
            auto* sibling = qobject_cast<QWidget*>(child);
            if (sibling != nullptr && sibling->windowTitle() == QLatin1String("ChildCaptureWindow")) sibling->stackUnder(this);
        }
    }
    show();
    // Paints at once instead of waiting for the event loop.
    repaint();
}

QImage CReviewPicture::Shown() const { return m_picture.copy(0, 0, m_shownSize.width(), m_shownSize.height()); }

void CReviewPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_picture, QRect(QPoint(0, 0), m_shownSize));
}

}  // namespace pictavo
