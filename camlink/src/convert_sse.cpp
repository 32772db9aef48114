// The quarter-turned BGR conversion with SSSE3 and SSE4.1, for processors without AVX2: tiles of
// 4 source rows x 4 pixels, converted, transposed in registers and stored straight into the
// output rows. The colour is computed as in the AVX2 kernel (convert_avx2.cpp), with a separate
// multiply and add where that one fuses them: the rounding errors still stay below 0.0001.
#include "convert_kernels.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define CAMLINK_HAS_SSE_PATH 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>


namespace camlink {

#if CAMLINK_HAS_SSE_PATH
#define CAMLINK_SSE __attribute__((target("ssse3,sse4.1")))

namespace {

constexpr int kTile = 4;           // source rows and pixels per tile
constexpr uint32_t kBand = 64;     // source rows per band: 192 contiguous output bytes per row
constexpr uint32_t kPrefetchPixels = 128;  // how far ahead along the rows the next lines are fetched
// Channels in 65536ths, whole numbers where the fraction is under kWholeBelow (see convert_avx2.cpp).
constexpr float kScale = 65536;
constexpr int kWholeBelow = 64;

struct Constants {
    __m128i pickYV, pickYU;              // 16-bit (Y, V) and (Y, U) per pixel lane
    __m128i red, greenV, greenU, blue;   // multiply-add coefficients
    __m128 thousandth, redBase, greenBase, blueBase;  // all in 65536ths
    __m128i fractionBits, wholeBelow;
    __m128i pickBgrx, packBgr;
};

CAMLINK_SSE inline __m128i Pairs16(short lo, short hi) {
    return _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                                           static_cast<uint16_t>(lo)));
}

CAMLINK_SSE Constants MakeConstants() {
    Constants c;
    // 4 pixels (8 bytes) in the low half of the register.
    c.pickYV = _mm_setr_epi8(0, -1, 3, -1, 2, -1, 3, -1, 4, -1, 7, -1, 6, -1, 7, -1);
    c.pickYU = _mm_setr_epi8(0, -1, 1, -1, 2, -1, 1, -1, 4, -1, 5, -1, 6, -1, 5, -1);
    c.red = Pairs16(1164, 1596);
    c.greenV = Pairs16(1164, -813);
    c.greenU = Pairs16(0, -391);
    c.blue = Pairs16(1164, 2018);
    c.thousandth = _mm_set1_ps(0.001f * kScale);
    // Half a thousandth plus the offsets' part of each sum (16 on Y, 128 on U and V), in 65536ths.
    c.redBase = _mm_set1_ps(static_cast<float>(0.0005 - (1164 * 16 + 1596 * 128) / 1000.0) * kScale);
    c.greenBase = _mm_set1_ps(static_cast<float>(0.0005 + (-1164 * 16 + 813 * 128 + 391 * 128) / 1000.0) * kScale);
    c.blueBase = _mm_set1_ps(static_cast<float>(0.0005 - (1164 * 16 + 2018 * 128) / 1000.0) * kScale);
    c.fractionBits = _mm_set1_epi32(0xFFFF);
    c.wholeBelow = _mm_set1_epi32(kWholeBelow);
    // After packing: B0 G0 .. B3 G3 R0 0 .. R3 0 -> B G R 0 per pixel.
    c.pickBgrx = _mm_setr_epi8(0, 1, 8, -1, 2, 3, 10, -1, 4, 5, 12, -1, 6, 7, 14, -1);
    // Four B G R 0 words -> 12 bytes B G R.
    c.packBgr = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return c;
}

// One channel from its sum over the raw samples in 65536ths: the channel in the high 16 bits, its
// fraction in the low 16 (as in the AVX2 kernel).
CAMLINK_SSE inline __m128i Scaled(const Constants& c, __m128i sum, __m128 base) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), c.thousandth), base));
}

// 4 pixels (8 bytes of YUY2) into 4 words B, G, R, 0; the low 16 bits of `fraction` get each
// pixel's smallest channel fraction, under kWholeBelow for a pixel to rewrite from the tables (a
// whole number in a channel: below 0 or past 255 it would not matter).
CAMLINK_SSE inline __m128i ConvertFour(const Constants& c, const uint8_t* in, __m128i& fraction) {
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i yv = _mm_shuffle_epi8(raw, c.pickYV);
    const __m128i yu = _mm_shuffle_epi8(raw, c.pickYU);
    const __m128i r = Scaled(c, _mm_madd_epi16(yv, c.red), c.redBase);
    const __m128i g = Scaled(c, _mm_add_epi32(_mm_madd_epi16(yv, c.greenV), _mm_madd_epi16(yu, c.greenU)), c.greenBase);
    const __m128i b = Scaled(c, _mm_madd_epi16(yu, c.blue), c.blueBase);
    fraction = _mm_min_epu16(_mm_min_epu16(r, g), b);
    // The channels' high halves as 16-bit B, G and R, 0; the saturating pack clamps them to 0..255.
    const __m128i blueGreen = _mm_blend_epi16(_mm_srli_epi32(b, 16), g, 0xAA);
    const __m128i bytes = _mm_packus_epi16(blueGreen, _mm_srli_epi32(r, 16));
    return _mm_shuffle_epi8(bytes, c.pickBgrx);
}

// `count` (1..4) source rows in run order, 4 pixels from `pixel`: output pixel p of the tile goes
// to `out` + p x columnStep bytes, the rows' pixels side by side there. With `spill` each store
// writes 4 bytes past them, which the next tile of the band overwrites.
CAMLINK_SSE inline void ConvertTile(const Constants& c, const uint8_t* const* rows, int count, uint32_t pixel,
                                    uint8_t* out, ptrdiff_t columnStep, bool spill) {
    __m128i m[4];
    __m128i smallest = c.fractionBits;  // the smallest fractions of each pixel column over the rows
#pragma GCC unroll 4
    for (int s = 0; s < 4; ++s) {
        __m128i fraction = c.fractionBits;
        m[s] = s < count ? ConvertFour(c, rows[s] + 2 * pixel, fraction) : _mm_setzero_si128();
        smallest = _mm_min_epu16(smallest, fraction);
    }
    // Transpose: t[p] holds pixel p of the four rows.
    const __m128i a0 = _mm_unpacklo_epi32(m[0], m[1]), a1 = _mm_unpackhi_epi32(m[0], m[1]);
    const __m128i a2 = _mm_unpacklo_epi32(m[2], m[3]), a3 = _mm_unpackhi_epi32(m[2], m[3]);
    const __m128i t[4] = {_mm_unpacklo_epi64(a0, a2), _mm_unpackhi_epi64(a0, a2), _mm_unpacklo_epi64(a1, a3),
                          _mm_unpackhi_epi64(a1, a3)};
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
        const __m128i bgr = _mm_shuffle_epi8(t[p], c.packBgr);
        uint8_t* at = out + p * columnStep;
        if (spill) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bgr);
        } else {
            alignas(16) uint8_t staged[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(staged), bgr);
            std::memcpy(at, staged, 3 * static_cast<size_t>(count));
        }
    }
    const __m128i whole = _mm_cmpgt_epi32(c.wholeBelow, _mm_and_si128(smallest, c.fractionBits));
    if (_mm_testz_si128(whole, whole)) return;
    // Rare: which rows have them is worked out again rather than kept for every tile.
    unsigned rewrite[4];
    for (int s = 0; s < count; ++s) {
        __m128i fraction;
        ConvertFour(c, rows[s] + 2 * pixel, fraction);
        const __m128i wholeHere = _mm_cmpgt_epi32(c.wholeBelow, _mm_and_si128(fraction, c.fractionBits));
        rewrite[s] = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(wholeHere)));
    }
    RewriteFromTables(rows, count, pixel, rewrite, out, columnStep);
}

}  // namespace

CAMLINK_SSE void ConvertBgrAcrossRowsSse(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    static const Constants c = MakeConstants();
    const bool forward = map.rowStep > 0;
    const uint32_t wholeTiles = src.columns / kTile;
    const ptrdiff_t columnStep = static_cast<ptrdiff_t>(map.columnStep) * 3;
    const uint8_t* rows[kBand];  // in run order
    for (uint32_t k0 = 0; k0 < src.rows; k0 += kBand) {
        const uint32_t band = std::min<uint32_t>(kBand, src.rows - k0);
        for (uint32_t slot = 0; slot < band; ++slot)
            rows[slot] = src.first + (forward ? k0 + slot : k0 + band - 1 - slot) * src.strideBytes;
        // Output index of the run's lowest address: the band's first row going forward, else its last.
        const int64_t runBase = map.base + int64_t{forward ? k0 : k0 + band - 1} * map.rowStep;
        for (uint32_t t = 0; t < wholeTiles; ++t) {
            const uint32_t pixel = t * kTile;
            // The band's rows are read side by side, too many streams for the hardware to foresee.
            if (pixel % 32 == 0 && pixel + kPrefetchPixels < src.columns)
                for (uint32_t slot = 0; slot < band; ++slot)
                    _mm_prefetch(reinterpret_cast<const char*>(rows[slot] + 2 * (pixel + kPrefetchPixels)), _MM_HINT_T0);
            uint8_t* out = dest + (runBase + int64_t{pixel} * map.columnStep) * 3;
            // The output rows four tiles on, made writable ahead of time.
            if (t + 4 < wholeTiles)
                for (int p = 0; p < kTile; ++p)
                    for (uint32_t b = 0; b < 3 * band; b += 64)
                        _mm_prefetch(reinterpret_cast<const char*>(out + (4 * kTile + p) * columnStep + b), _MM_HINT_T0);
            for (uint32_t s0 = 0; s0 < band; s0 += kTile) {
                const uint32_t count = std::min<uint32_t>(kTile, band - s0);
                // 4 bytes past a tile's 12 are the next tile's first bytes: it must have 2 rows or more.
                const bool spill = s0 + kTile + 2 <= band;
                ConvertTile(c, rows + s0, static_cast<int>(count), pixel, out + 3 * s0, columnStep, spill);
            }
        }
    }
    ConvertColumnsFromPortably(src, dest, map, wholeTiles * kTile);
}

#else

void ConvertBgrAcrossRowsSse(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    ConvertBgrAcrossRowsPortable(src, dest, map);
}

#endif

}  // namespace camlink
