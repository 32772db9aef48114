/*
 * Stateless helpers with which FixGeometry picks a readout and sizes the output before it replaces
 * geometry_.
 */
#include "stream_geometry.h"

#include <array>

#include "convert.h"

namespace camlink {
namespace {

constexpr std::array<SensorMode, 2> kSensorModeTable = {{{1920, 1080}, {960, 540}}};

}  // namespace

std::optional<SensorMode> ChooseSensorMode(uint32_t requestedWidth, uint32_t requestedHeight) {
    // FixGeometry divides the chosen mode's width by this value.
    if (requestedWidth == 0) return std::nullopt;
    std::optional<SensorMode> choice;
    uint32_t bestWidth = 65535, bestHeight = 65535;
    for (const SensorMode& mode : kSensorModeTable) {
        // Both sides must shrink, so table order doesn't matter: 640x480 takes 1920x1080 first,
        // then 960x540; 1280x720 stays with 1920x1080.
        if (requestedWidth <= mode.width && requestedHeight <= mode.height && mode.width < bestWidth && mode.height < bestHeight) {
            choice = mode;
            bestWidth = mode.width;
            bestHeight = mode.height;
        }
    }
    return choice;
}

int64_t OutputFrameBytesFor(uint16_t pixelFormat, uint16_t width, uint16_t height, int32_t previous) {
    // Widened before multiplying: 65535 x 65535 x 3 is 12884508675, which FixGeometry must see
    // whole to reject.
    const int64_t pixels = int64_t{width} * height;
    switch (pixelFormat) {
    case CAM_FORMAT_BGR24: return pixels * 3;
    case CAM_FORMAT_RGB565: case CAM_FORMAT_RAW: case CAM_FORMAT_PASS_THROUGH: return pixels * 2;
    case CAM_FORMAT_LUMA: return pixels;
    default: return previous;
    }
}

}  // namespace camlink
