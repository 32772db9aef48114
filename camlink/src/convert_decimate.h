// Reducing a raw packed YUV 4:2:2 frame by 2 or 4 in both directions.
#pragma once

#include <cstdint>

namespace camlink {

// Reduces the readoutWidth x readoutHeight frame at raw into out (outBytes): every factor-th row,
// starting with the first; each group of 2 x factor pixels becomes one pair whose samples are the
// means (rounded down) of the samples they replace. Factors other than 2 and 4 and rows that do
// not fit into out are not written. Returns the number of bytes written.
uint32_t DecimateFrame(const uint8_t* raw, uint32_t readoutWidth, uint32_t readoutHeight, uint32_t factor,
                       uint8_t* out, uint32_t outBytes);

}  // namespace camlink
