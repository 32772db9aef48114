// The quarter-turned BGR conversion for processors with SSSE3 and SSE4.1 but without AVX2: the
// 16-bit lane conversion of convert_lanes.h, compiled here for those instructions (byte shuffles,
// 16-bit minimums and maximums, no register copies for lane moves that SSE2 would spell out).
#include "convert_kernels.h"

// Everything the lane conversion includes comes first, compiled for the baseline: only the lane
// conversion's own functions, which have internal linkage, take the wider instructions.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert_colour.h"
#include "convert_rect.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define CAMLINK_HAS_SSE_PATH 1
#define CAMLINK_LANES_SSSE3 1  // the chroma sums with SSSE3 multiply-adds
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3,sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1")
#endif
#include "convert_lanes.h"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace camlink {

#if CAMLINK_HAS_SSE_PATH && CAMLINK_HAS_LANES

__attribute__((target("ssse3,sse4.1"))) void ConvertBgrAcrossRowsSse(const RectSource& src, uint8_t* dest,
                                                                      const PixelMap& map) {
    ConvertColumnsFromPortably(src, dest, map, ConvertWholeChunks(src, dest, map));
}

#else

void ConvertBgrAcrossRowsSse(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    ConvertBgrAcrossRowsPortable(src, dest, map);
}

#endif

}  // namespace camlink
