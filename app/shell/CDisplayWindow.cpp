#include "shell/CDisplayWindow.h"

#include "resources/Resources.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PICTAVO_DISPLAY_SHUFFLE 1
#endif

namespace pictavo {

namespace {

// A frame row's (blue, green, red) triples are, byte for byte, the first three bytes of the
// screen's 32-bit colours (0xffRRGGBB in memory order): a row is copied by inserting the fourth
// byte, sixteen pixels per round with a byte shuffle where the processor has one.
#if PICTAVO_DISPLAY_SHUFFLE
bool HasByteShuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Four colours from the first twelve bytes of `triples`.
__attribute__((target("ssse3"))) inline void StoreFour(QRgb* colours, __m128i triples) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(colours), _mm_or_si128(_mm_shuffle_epi8(triples, spread), opaque));
}

// Returns how many pixels it copied; it stops where a 16-byte load would pass the row's end.
__attribute__((target("ssse3"))) int CopyRowShuffled(const uint8_t* triples, QRgb* colours, int width) {
    int column = 0;
    for (; column + 16 <= width; column += 16, triples += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(triples));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(triples + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(triples + 32));
        StoreFour(colours + column, a);
        StoreFour(colours + column + 4, _mm_alignr_epi8(b, a, 12));
        StoreFour(colours + column + 8, _mm_alignr_epi8(c, b, 8));
        StoreFour(colours + column + 12, _mm_srli_si128(c, 4));
    }
    for (; column + 6 <= width; column += 4, triples += 12)
        StoreFour(colours + column, _mm_loadu_si128(reinterpret_cast<const __m128i*>(triples)));
    return column;
}
#endif

void CopyRow(const uint8_t* triples, QRgb* colours, int width) {
    int column = 0;
#if PICTAVO_DISPLAY_SHUFFLE
    if (HasByteShuffle()) column = CopyRowShuffled(triples, colours, width);
#endif
    for (triples += 3 * column; column < width; ++column, triples += 3)
        colours[column] = qRgb(triples[2], triples[1], triples[0]);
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
}

}  // namespace pictavo
