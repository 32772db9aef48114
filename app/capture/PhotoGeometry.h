// The photograph's geometry: a centred rectangle cut from the 1080 x 1920 portrait capture frame,
// one frame pixel per photograph pixel, and the two rectangles it is painted into (full size and
// half size for the review).
#pragma once

#include "platform/PhotoBitmap.h"

namespace pictavo {

inline constexpr int kCaptureFrameWidth = 1080;
inline constexpr int kCaptureFrameHeight = 1920;
inline constexpr int kCaptureFrameBytes = kCaptureFrameWidth * kCaptureFrameHeight * 3;  // 6 220 800

struct PhotoSize {
    int width = 0;
    int height = 0;
    bool operator==(const PhotoSize&) const = default;
};

struct PhotoGeometry {
    int photoWidth = 0;
    int photoHeight = 0;
    int trimX = 0;  // first column of the frame kept
    int trimY = 0;  // first row of the frame kept, counted from the top of the picture
    PixelRect photoRect;   // 0, 0, photoWidth, photoHeight
    PixelRect reviewRect;  // 0, 0, photoWidth / 2, photoHeight / 2
    bool operator==(const PhotoGeometry&) const = default;
};

// The photograph of the given size, limited to 1..1080 x 1..1920. With an odd margin the one
// before the rectangle is a pixel narrower than the one after it. The cut moves by (offsetX,
// offsetY) from the centre (Follow Face), as far as the capture frame allows.
PhotoGeometry PhotoGeometryFor(int photoWidth, int photoHeight, int offsetX = 0, int offsetY = 0);

// The photograph for a display (crop) size: twice as wide and twice as high.
PhotoSize PhotoSizeForCrop(int cropWidth, int cropHeight);

}  // namespace pictavo
