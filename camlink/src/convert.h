// Turning one raw packed YUV 4:2:2 frame into the output frame the caller asked for: decimation,
// cropping, colour conversion (BGR 24, RGB 5-6-5, luma) or pass-through, flags and quarter turns.
// Pure functions over the stream geometry fixed at stream start; no allocation.
#pragma once

#include <cstdint>
#include <optional>

#include "camlink.h"
#include "camlink_registers.h"

namespace camlink {

// Everything the conversion reads, fixed when the stream starts.
struct FrameGeometry {
    uint16_t pixelFormat = CAM_FORMAT_RGB565;  // CAM_FORMAT_
    uint16_t processingCode = CAM_PROCESSING_CONVERT;  // CAM_PROCESSING_
    uint16_t effectiveRotation = 0;  // 0, 90, 180, 270
    uint32_t sensorModeWidth = 0;    // readout size of the raw frame
    uint32_t sensorModeHeight = 0;
    uint32_t decimationFactor = 1;   // 1, 2 or 4
    uint16_t width = 0, height = 0;              // output, caller's orientation
    uint16_t windowWidth = 0, windowHeight = 0;  // window, caller's orientation
    uint16_t offsetX = 0, offsetY = 0;
    uint16_t flipRows = 0, mirrorRows = 0;
    int32_t outputFrameBytes = 0;
};

// Session-owned work buffers; null when the geometry does not need them. Quarter turns need none:
// ConvertFrame writes them straight into dest.
struct WorkBuffers {
    uint8_t* decimation = nullptr;  // rawFrameBytes / decimationFactor
    uint32_t decimationBytes = 0;
};

// Converts raw (rawBytes as the read returned them) into dest, which holds destCapacity bytes.
// The raw buffer holds a whole readout (sensorModeWidth x sensorModeHeight x 2 bytes); converting
// formats read all of it, never beyond. Pass-through formats copy at most destCapacity bytes (of
// the reduced frame when decimating). Returns the number of bytes written into dest. Nothing is
// written and the result is nullopt when
// a converting format's output does not fit into destCapacity, or when decimation is asked for
// without a decimation buffer or by a factor other than 2 or 4.
std::optional<uint32_t> ConvertFrame(const FrameGeometry& geometry, const uint8_t* raw, uint32_t rawBytes,
                                     uint8_t* dest, uint32_t destCapacity, WorkBuffers& work);

}  // namespace camlink
