// Fixing the stream geometry at stream start: the readout (sensor mode) that holds the window,
// the decimation factor and the frame sizes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "convert.h"

namespace camlink {

struct SensorMode {
    uint16_t width;
    uint16_t height;
};

// The smallest readout of settings block 0 that holds the requested one (the window turned into
// the sensor's orientation); nullopt when none does or the requested width is 0.
std::optional<SensorMode> ChooseSensorMode(uint32_t requestedWidth, uint32_t requestedHeight);

// A rotation (0, 90, 180 or 270 degrees) that swaps the roles of rows and columns.
inline bool IsQuarterTurn(uint16_t degrees) { return degrees == 90 || degrees == 270; }

// The conversion reduces by these factors only.
inline bool IsSupportedDecimation(uint32_t factor) { return factor == 1 || factor == 2 || factor == 4; }

// Bytes of one output frame; CAM_FORMAT_RAW_UNSIZED keeps the previous value. Wider than the geometry's field:
// sizes up to the sensor maximum that the device reports can exceed it.
int64_t OutputFrameBytesFor(uint16_t pixelFormat, uint16_t width, uint16_t height, int32_t previous);

// Bytes of one raw frame of the stream's readout: packed YUV 4:2:2, two bytes a pixel.
inline uint32_t RawFrameBytes(const FrameGeometry& geometry) {
    return geometry.sensorModeWidth * geometry.sensorModeHeight * 2;
}

// The size of a whole picture of the stream, which the staging buffer holds.
inline uint32_t StagingBytes(const FrameGeometry& geometry) {
    const uint32_t output = static_cast<uint32_t>(std::max(geometry.outputFrameBytes, 0));
    // CAM_FORMAT_RAW_UNSIZED has no output size of its own: its pictures are whole raw frames.
    if (geometry.pixelFormat == CAM_FORMAT_RAW_UNSIZED) return std::max(output, RawFrameBytes(geometry));
    return output;
}

inline bool IsPassThroughFormat(uint16_t pixelFormat) {
    return pixelFormat == CAM_FORMAT_RAW || pixelFormat == CAM_FORMAT_RAW_UNSIZED || pixelFormat == CAM_FORMAT_PASS_THROUGH;
}

}  // namespace camlink
