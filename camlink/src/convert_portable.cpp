// The quarter-turned BGR conversion in plain C++, for processors without the vector kernels.
#include "convert_kernels.h"
#include "convert_pixels.h"

namespace camlink {

void ConvertBgrAcrossRowsPortable(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    detail::ConvertAcrossRows(ExactBgrWide{}, src, dest, map);
}

}  // namespace camlink
