// The camera's tone curve (controls 4 and 14): a base curve shaped by the strength, blended with
// four fixed curves by the level, sent as 256 bytes to CAM_REG_TONE_CURVE.
#pragma once

#include <array>
#include <cstdint>

namespace camlink {

using ToneTable = std::array<uint8_t, 256>;

// The fixed curves C0..C3, each brighter than the one before.
const std::array<ToneTable, 4>& FixedToneCurves();

// level and strength are 0..255.
ToneTable ToneCurve(uint16_t level, uint16_t strength);

}  // namespace camlink
