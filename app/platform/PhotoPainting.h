// Painting the photograph's bitmap into a picture that a window shows (the stand-in for painting
// into a device context): the source rectangle (the whole bitmap when none is given) is scaled to
// the destination rectangle. A destination of the source's size is a plain copy; one of half its
// size (integer halves) averages each 2 x 2 block; any other size samples the nearest pixel.
// Whatever falls outside the target picture is cut off.
#pragma once

#include "platform/PhotoBitmap.h"

class QImage;

namespace pictavo {

// target must be QImage::Format_RGB32.
void PaintBitmap(QImage& target, const PhotoBitmap& bitmap, const PixelRect* source, const PixelRect& destination);

}  // namespace pictavo
