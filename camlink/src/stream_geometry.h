// Fixing the stream geometry at stream start: the readout (sensor mode) that holds the window,
// the decimation factor and the frame sizes.
#pragma once

#include <cstdint>
#include <optional>

namespace camlink {

struct SensorMode {
    uint16_t width;
    uint16_t height;
};

// The smallest readout of settings block 0 that holds a requested readout of rw x rh; nullopt
// when none does or rw is 0.
std::optional<SensorMode> ChooseSensorMode(uint32_t rw, uint32_t rh);

// The conversion reduces by these factors only.
inline bool IsSupportedDecimation(uint32_t factor) { return factor == 1 || factor == 2 || factor == 4; }

// Bytes of one output frame; format 21 keeps the previous value. Wider than the session's field:
// sizes up to the sensor maximum that the device reports can exceed it.
int64_t OutputFrameBytesFor(uint16_t pixelFormat, uint16_t width, uint16_t height, int32_t previous);

inline bool IsPassThroughFormat(uint16_t pixelFormat) {
    return pixelFormat == 7 || pixelFormat == 21 || pixelFormat == 255;
}

}  // namespace camlink
