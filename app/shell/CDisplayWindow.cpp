#include "shell/CDisplayWindow.h"

#include "platform/PixelRows.h"
#include "resources/Resources.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>

namespace pictavo {

namespace {

// A frame row's (blue, green, red) triples are, byte for byte, the first three bytes of the
// screen's 32-bit colours (0xffRRGGBB in memory order): a row is copied by inserting the fourth byte.
void CopyRow(const uint8_t* triples, QRgb* colours, int width) {
    WidenTriples(triples, colours, width, TripleOrder::Kept, 0xff000000u);
}

std::unique_ptr<uint8_t[]> AllocatePixels(std::size_t bytes) {
    try {
        return std::make_unique_for_overwrite<uint8_t[]>(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

CDisplayWindow::CDisplayWindow() : m_allocator(AllocatePixels) {
    setWindowTitle(QStringLiteral("ChildCaptureWindow"));
    // The window reaches beyond the picture (it is photograph-sized); there the dialog's own
    // background shows.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CDisplayWindow::~CDisplayWindow() = default;

void CDisplayWindow::CreateChild(QWidget* parent, const QRect& rect) {
    setParent(parent);
    setGeometry(rect);
    // Below every control of the dialog: the controls stay reachable over the wide window.
    lower();
    show();
    m_created = true;
}

bool CDisplayWindow::CreateFrameBitmap() {
    m_framePixels.reset();
    m_frameHeader = BitmapInfoHeader{};
    m_frameHeader.biWidth = kPreviewFrameWidth;
    m_frameHeader.biHeight = kPreviewFrameHeight;
    m_framePixels = m_allocator(kPreviewFrameBytes);
    if (m_framePixels) std::memset(m_framePixels.get(), 0, kPreviewFrameBytes);
    return HasFrameBitmap();
}

void CDisplayWindow::SetBlitSize(int width, int height) {
    if (width == m_blitWidth && height == m_blitHeight) return;
    m_blitWidth = width;
    m_blitHeight = height;
    update();  // a smaller picture uncovers the dialog behind the old one
}

void CDisplayWindow::SetSourceOrigin(int x, int y) {
    if (x == m_sourceX && y == m_sourceY) return;
    m_sourceX = x;
    m_sourceY = y;
    update();
}

void CDisplayWindow::Invalidate() {
    // Only the picture changes from frame to frame: the rest of the window shows the dialog and
    // the controls over it, which need no repaint for a new frame.
    update(0, 0, std::max(m_blitWidth, 0), std::max(m_blitHeight, 0));
}

void CDisplayWindow::CopyShownPart() {
    // The shown part keeps its place on the screen even where it reaches past the frame (the
    // offsets of RotationAngle 1 and 2 are negative for a wide crop): the frame's pixels land where
    // the copy puts them, and the part outside the frame shows nothing (black).
    const int width = std::max(m_blitWidth, 0);
    const int height = std::max(m_blitHeight, 0);
    if (m_shown.width() != width || m_shown.height() != height)
        m_shown = QImage(width, height, QImage::Format_RGB32);
    const int left = std::clamp(m_sourceX, 0, kPreviewFrameWidth);
    const int top = std::clamp(m_sourceY, 0, kPreviewFrameHeight);
    const int right = std::clamp(m_sourceX + width, left, kPreviewFrameWidth);
    const int bottom = std::clamp(m_sourceY + height, top, kPreviewFrameHeight);
    if (right - left != width || bottom - top != height) m_shown.fill(Qt::black);
    const int stride = kPreviewFrameWidth * 3;
    for (int y = top; y < bottom; ++y) {
        // The frame's first row in memory is the bottom row of the picture.
        const uint8_t* source =
            m_framePixels.get() + static_cast<std::ptrdiff_t>(kPreviewFrameHeight - 1 - y) * stride + left * 3;
        CopyRow(source, reinterpret_cast<QRgb*>(m_shown.scanLine(y - m_sourceY)) + (left - m_sourceX), right - left);
    }
}

void CDisplayWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect picture(0, 0, std::max(m_blitWidth, 0), std::max(m_blitHeight, 0));
    // The window paints all of itself (so the dialog's background is not filled in under the
    // picture first, every frame): past the picture, and everywhere while there is no frame
    // bitmap, it shows the dialog's background colour.
    const QRect shownPicture = HasFrameBitmap() ? picture : QRect();
    if (!shownPicture.contains(event->rect())) {
        for (const QRect& part : event->region() - shownPicture) painter.fillRect(part, palette().window());
    }
    if (shownPicture.isEmpty() || !event->region().intersects(shownPicture)) return;
    CopyShownPart();
    painter.drawImage(0, 0, m_shown);
    painter.setClipRect(shownPicture);
    PaintLiveOverlay(painter, m_overlay);
}

void CDisplayWindow::SetOverlay(const LiveOverlay& overlay) {
    if (overlay == m_overlay) return;
    m_overlay = overlay;
    Invalidate();
}

}  // namespace pictavo
