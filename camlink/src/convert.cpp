#include "convert.h"

#include <algorithm>
#include <cstring>

#include "convert_decimate.h"
#include "convert_kernels.h"
#include "convert_pixels.h"
#include "convert_rect.h"

namespace camlink {
namespace {

struct Source {
    const uint8_t* data;
    uint64_t bytes;
};

// The part of the raw frame that becomes the output, in the raw frame's own terms: its rows are
// raw rows as the camera sends them, which are the output's columns after a quarter turn.
struct Rect {
    int64_t columns, rows;              // pixels taken from each raw row; raw rows taken
    int64_t sourceWidth, sourceHeight;  // the window in raw terms: pixels per raw row, raw rows
    int64_t x, y;                       // the first pixel and the first raw row taken in the window
    bool mirror;                        // each raw row is written in reverse pixel order
    bool forwardRows;                   // raw row 0 becomes the first row written, else the last
};

// The caller gives the output size and its offset in the window in the caller's orientation; the
// effective rotation turns them back into raw terms. A half turn measures the offsets from the
// opposite edges; a quarter turn also swaps sizes, and which flag reverses the raw rows and which
// reverses each row.
Rect RectFor(const FrameGeometry& g) {
    const int64_t windowWidth = g.windowWidth, windowHeight = g.windowHeight, width = g.width, height = g.height;
    const int64_t left = g.offsetX, top = g.offsetY;
    const int64_t right = windowWidth - left - width, bottom = windowHeight - top - height;
    const bool mirrorFlag = g.mirrorRows != 0, flipFlag = g.flipRows != 0;
    switch (g.effectiveRotation) {
        case 180: return {width, height, windowWidth, windowHeight, right, bottom, mirrorFlag, flipFlag};
        case 90: return {height, width, windowHeight, windowWidth, top, right, flipFlag, mirrorFlag};
        case 270: return {height, width, windowHeight, windowWidth, bottom, left, flipFlag, mirrorFlag};
        default: return {width, height, windowWidth, windowHeight, left, top, mirrorFlag, flipFlag};
    }
}

bool Fits(const Rect& r, const Source& src) {
    if (r.x < 0 || r.y < 0 || r.x + r.columns > r.sourceWidth || r.y + r.rows > r.sourceHeight) return false;
    const int64_t endPixel = (r.y + r.rows - 1) * r.sourceWidth + r.x + r.columns;
    return endPixel * 2 <= static_cast<int64_t>(src.bytes);
}

// Where pixel p of raw row k of the rectangle lands in the output frame (the affine map of
// convert_rect.h): first its place in the unturned target, the rectangle with its row order and
// mirror applied, then the quarter turn, if any.
PixelMap MapFor(const FrameGeometry& g, const Rect& r) {
    const int64_t rowAt0 = r.forwardRows ? 0 : r.rows - 1, rowStep = r.forwardRows ? 1 : -1;
    const int64_t columnAt0 = r.mirror ? r.columns - 1 : 0, columnStep = r.mirror ? -1 : 1;
    const int64_t width = g.width, height = g.height;
    switch (g.effectiveRotation) {
        case 90:  // target row i becomes output column i; its pixel j lands in output row height - 1 - j
            return {(height - 1 - columnAt0) * width + rowAt0, rowStep, -columnStep * width};
        case 270:  // target row i becomes output column width - 1 - i; its pixel j lands in output row j
            return {columnAt0 * width + width - 1 - rowAt0, -rowStep, columnStep * width};
        default: return {rowAt0 * width + columnAt0, rowStep * width, columnStep};
    }
}

int BytesPerPixel(uint16_t format) {
    switch (format) {
        case CAM_FORMAT_BGR24: return 3;
        case CAM_FORMAT_RGB565: return 2;
        case CAM_FORMAT_LUMA: return 1;
        default: return 0;
    }
}

template <class Convert>
void Run(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    ConvertRect(Convert{}, src, dest, map);
}

// Formats 2, 4 and 6. A rectangle outside the window falls back to the start of the buffer read
// as rows of exactly `columns` pixels, no flags, integer colour (formats 2 and 4), and is then
// turned like any other rectangle; rows the buffer cannot hold are left black rather than read
// from beyond it.
void ConvertGeometry(const FrameGeometry& g, const Source& src, uint8_t* dest) {
    Rect rect = RectFor(g);
    if (rect.columns == 0 || rect.rows == 0) return;
    const bool fallback = !Fits(rect, src);
    int64_t rows = rect.rows;
    if (fallback) {
        rect.x = rect.y = 0;
        rect.sourceWidth = rect.columns;
        rect.mirror = rect.forwardRows = false;
        rows = std::min<int64_t>(rect.rows, static_cast<int64_t>(src.bytes) / (2 * rect.columns));
    }
    const PixelMap map = MapFor(g, rect);
    const bool quarterTurn = map.columnStep != 1 && map.columnStep != -1;
    const RectSource source{src.data + 2 * (rect.y * rect.sourceWidth + rect.x), src.data + src.bytes,
                            static_cast<size_t>(2 * rect.sourceWidth), static_cast<uint32_t>(rect.columns),
                            static_cast<uint32_t>(rows)};
    switch (g.pixelFormat) {
        case CAM_FORMAT_BGR24:
            if (fallback)
                Run<IntegerBgr>(source, dest, map);
            else if (quarterTurn)
                ConvertBgrAcrossRows(ActiveQuarterTurnKernel(), source, dest, map);
            else
                Run<ExactBgr>(source, dest, map);
            break;
        case CAM_FORMAT_RGB565:
            fallback ? Run<IntegerRgb565>(source, dest, map) : Run<ExactRgb565>(source, dest, map);
            break;
        default: Run<Luma>(source, dest, map); break;
    }
    const int bytesPerPixel = BytesPerPixel(g.pixelFormat);
    for (int64_t k = rows; k < rect.rows; ++k)
        for (int64_t p = 0; p < rect.columns; ++p)
            std::memset(dest + (map.base + k * map.rowStep + p * map.columnStep) * bytesPerPixel, 0, bytesPerPixel);
}

}  // namespace

std::optional<uint32_t> ConvertFrame(const FrameGeometry& geometry, const uint8_t* raw, uint32_t rawBytes,
                                     uint8_t* dest, uint32_t destCapacity, WorkBuffers& work) {
    // The raw buffer always holds a whole readout; a short read leaves the rest as it was.
    Source src{raw, uint64_t{geometry.sensorModeWidth} * geometry.sensorModeHeight * 2};
    uint64_t count = rawBytes;
    if (geometry.decimationFactor != 1) {
        const bool supported = geometry.decimationFactor == 2 || geometry.decimationFactor == 4;
        if (!supported || work.decimation == nullptr) return std::nullopt;
        // Only what this frame reduced to is read: the rest of the work buffer is an earlier
        // frame's, or was never written.
        const uint32_t reduced = DecimateFrame(raw, geometry.sensorModeWidth, geometry.sensorModeHeight,
                                               geometry.decimationFactor, work.decimation, work.decimationBytes);
        src = {work.decimation, reduced};
    }

    const bool passThrough = geometry.processingCode == CAM_PROCESSING_PASS_THROUGH;
    if (passThrough || geometry.pixelFormat == CAM_FORMAT_RAW || geometry.pixelFormat == CAM_FORMAT_RAW_UNSIZED) {
        // The copy never reaches past the (possibly reduced) frame or the destination.
        const uint64_t copy = std::min({count, src.bytes, uint64_t{destCapacity}});
        if (copy > 0) std::memcpy(dest, src.data, copy);
        return static_cast<uint32_t>(copy);
    }

    const int bytesPerPixel = BytesPerPixel(geometry.pixelFormat);
    const uint64_t needed = uint64_t{geometry.width} * geometry.height * bytesPerPixel;
    if (bytesPerPixel == 0 || needed > destCapacity) return std::nullopt;
    ConvertGeometry(geometry, src, dest);
    return static_cast<uint32_t>(needed);
}

}  // namespace camlink
