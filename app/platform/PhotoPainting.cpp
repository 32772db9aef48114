/*
 * Paints rows of blue, green, red bytes straight into the target's scan lines. The source
 * rectangle is limited to the bitmap and the destination cut to the target, then one of three row
 * loops runs, chosen by comparing the two sizes. Scale and offsets come from the uncut
 * destination, so a partly visible picture keeps its place and size.
 */
#include "platform/PhotoPainting.h"

#include <QImage>

#include <algorithm>

namespace pictavo {

namespace {

inline QRgb Averaged(const uint8_t* upper, const uint8_t* lower) {
    // Two neighbouring pixels of two rows, rounded to the nearest.
    const int blue = (upper[0] + upper[3] + lower[0] + lower[3] + 2) >> 2;
    const int green = (upper[1] + upper[4] + lower[1] + lower[4] + 2) >> 2;
    const int red = (upper[2] + upper[5] + lower[2] + lower[5] + 2) >> 2;
    return qRgb(red, green, blue);
}

}  // namespace

void PaintBitmap(QImage& target, const PhotoBitmap& bitmap, const PixelRect* source, const PixelRect& destination) {
    if (!bitmap.HasPicture() || target.isNull()) return;
    PixelRect from = source != nullptr ? *source : PixelRect{0, 0, bitmap.Width(), bitmap.Height()};
    // The left and top edges are limited first because they are the lower bounds for right and
    // bottom; a reversed rectangle thus becomes empty and is turned away below. In a bitmap 100
    // wide, 90 to 120 becomes 90 to 100, and those 10 columns fill the whole destination.
    from.left = std::clamp(from.left, 0, bitmap.Width());
    from.right = std::clamp(from.right, from.left, bitmap.Width());
    from.top = std::clamp(from.top, 0, bitmap.Height());
    from.bottom = std::clamp(from.bottom, from.top, bitmap.Height());
    const int sourceWidth = from.Width();
    const int sourceHeight = from.Height();
    const int width = destination.Width();
    const int height = destination.Height();
    if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return;

    // The part of the destination inside the target picture.
    const int firstX = std::max(destination.left, 0);
    const int lastX = std::min(destination.right, target.width());
    const int firstY = std::max(destination.top, 0);
    const int lastY = std::min(destination.bottom, target.height());
    if (firstX >= lastX || firstY >= lastY) return;

    const bool plain = width == sourceWidth && height == sourceHeight;
    // Halves round down: a source 101 wide matches a destination of 50, which reads columns 0 to
    // 99 and leaves out the last.
    const bool half = width == sourceWidth / 2 && height == sourceHeight / 2;
    for (int y = firstY; y < lastY; ++y) {
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        const int dy = y - destination.top;
        if (plain) {
            // Skips the columns cut off at the left: with destination.left at -5, reading starts
            // five pixels into the source.
            const uint8_t* in = bitmap.Row(from.top + dy) + (from.left + firstX - destination.left) * 3;
            for (int x = firstX; x < lastX; ++x, in += 3) out[x] = qRgb(in[2], in[1], in[0]);
        } else if (half) {
            const uint8_t* upper = bitmap.Row(from.top + 2 * dy) + from.left * 3;
            const uint8_t* lower = bitmap.Row(from.top + 2 * dy + 1) + from.left * 3;
            for (int x = firstX; x < lastX; ++x) {
                const int offset = (x - destination.left) * 6;
                out[x] = Averaged(upper + offset, lower + offset);
            }
        } else {
            // Takes the source row under the centre of the destination row: 10 rows shown in 4
            // give rows 1, 3, 6 and 8. As dy is below height, the result stays below sourceHeight.
            const int sy = from.top + static_cast<int>((static_cast<int64_t>(dy) * 2 + 1) * sourceHeight / (2 * height));
            const uint8_t* in = bitmap.Row(sy);
            for (int x = firstX; x < lastX; ++x) {
                const int dx = x - destination.left;
                const int sx = from.left + static_cast<int>((static_cast<int64_t>(dx) * 2 + 1) * sourceWidth / (2 * width));
                const uint8_t* pixel = in + sx * 3;
                out[x] = qRgb(pixel[2], pixel[1], pixel[0]);
            }
        }
    }
}

}  // namespace pictavo
