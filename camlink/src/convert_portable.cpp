// The quarter-turned BGR conversion in plain C++, for processors without the vector kernels.
#include "convert_kernels.h"
#include "convert_pixels.h"

namespace camlink {

void ConvertBgrAcrossRowsPortable(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    detail::ConvertAcrossRows(ExactBgrWide{}, src, dest, map);
}

void ConvertColumnsFromPortably(const RectSource& src, uint8_t* dest, const PixelMap& map, uint32_t done) {
    if (done >= src.columns) return;
    RectSource rest = src;
    rest.first += 2 * done;
    rest.columns -= done;
    PixelMap restMap = map;
    restMap.base += int64_t{done} * map.columnStep;
    ConvertBgrAcrossRowsPortable(rest, dest, restMap);
}

}  // namespace camlink
