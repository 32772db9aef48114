/*
 * Works out which part of the capture frame becomes the photograph and where it is painted, from
 * its arguments alone.
 */
#include "capture/PhotoGeometry.h"

#include <algorithm>

namespace pictavo {

PhotoGeometry PhotoGeometryFor(int photoWidth, int photoHeight, int offsetX, int offsetY) {
    // Sizes of 0 or below (a broken setting) become one pixel rather than an empty photograph.
    const int width = std::clamp(photoWidth, 1, kCaptureFrameWidth);
    const int height = std::clamp(photoHeight, 1, kCaptureFrameHeight);
    PhotoGeometry geometry;
    geometry.photoWidth = width;
    geometry.photoHeight = height;
    // The size is limited first, so the upper bound is never below 0, as std::clamp requires.
    // Width 800 with offset 200 gives 140 + 200 = 340, limited to 280.
    geometry.trimX = std::clamp((kCaptureFrameWidth - width) / 2 + offsetX, 0, kCaptureFrameWidth - width);
    geometry.trimY = std::clamp((kCaptureFrameHeight - height) / 2 + offsetY, 0, kCaptureFrameHeight - height);
    geometry.photoRect = {0, 0, width, height};
    geometry.reviewRect = {0, 0, width / 2, height / 2};
    return geometry;
}

PhotoSize PhotoSizeForCrop(int cropWidth, int cropHeight) { return {2 * cropWidth, 2 * cropHeight}; }

}  // namespace pictavo
