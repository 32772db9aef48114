// The program's quarter-turned BGR conversion with AVX2, for processors that have it. Same output
// as ConvertRect with ExactBgrWide, bit for bit.
#pragma once

#include <cstdint>

#include "convert_rect.h"

namespace camlink {

bool CpuHasAvx2();

// Requires CpuHasAvx2() and a map whose rows run across the output (|rowStep| == 1).
void ConvertBgrAcrossRowsAvx2(const RectSource& src, uint8_t* dest, const PixelMap& map);

}  // namespace camlink
