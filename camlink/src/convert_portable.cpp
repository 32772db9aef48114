// The quarter-turned BGR conversion in plain C++, for processors without the vector kernels: the
// 16-bit lane conversion (convert_lanes.h) where the compiler has vector types, the tables for
// every pixel elsewhere and for the columns past the last whole chunk.
#include "convert_kernels.h"
#include "convert_lanes.h"
#include "convert_pixels.h"

#include <cstring>

namespace camlink {

void ConvertBgrAcrossRowsPortable(const RectSource& src, uint8_t* dest, const PixelMap& map) {
#if CAMLINK_HAS_LANES
    ConvertColumnsFromPortably(src, dest, map, ConvertWholeChunks(src, dest, map));
#else
    ConvertColumnsFromPortably(src, dest, map, 0);
#endif
}

void RewriteFromTables(const uint8_t* const* rows, int count, uint32_t pixel, const unsigned* rewrite, uint8_t* out,
                       ptrdiff_t columnStep) {
    const ColourTables& tables = ColourTables::Get();
    for (int s = 0; s < count; ++s) {
        for (unsigned lanes = rewrite[s]; lanes != 0; lanes &= lanes - 1) {
            const int p = __builtin_ctz(lanes);
            const uint8_t* pair = rows[s] + 2 * pixel + 4 * (p / 2);
            const Bgr exact = tables.Pixel(tables.ForChroma(pair[1], pair[3]), pair[2 * (p & 1)]);
            std::memcpy(out + p * columnStep + 3 * s, &exact, 3);
        }
    }
}

void ConvertColumnsFromPortably(const RectSource& src, uint8_t* dest, const PixelMap& map, uint32_t done) {
    if (done >= src.columns) return;
    RectSource rest = src;
    rest.first += 2 * done;
    rest.columns -= done;
    PixelMap restMap = map;
    restMap.base += int64_t{done} * map.columnStep;
    detail::ConvertAcrossRows(ExactBgrWide{}, rest, dest, restMap);
}

}  // namespace camlink
