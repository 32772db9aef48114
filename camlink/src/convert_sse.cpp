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

struct Constants {
    __m128i pickYV, pickYU;              // 16-bit (Y, V) and (Y, U) per pixel lane
    __m128i red, greenV, greenU, blue;   // multiply-add coefficients
    __m128 thousandth, redBase, greenBase, blueBase;  // all in 1024ths
    __m128i fractionBits;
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
    c.thousandth = _mm_set1_ps(0.001f * 1024);
    // Half a thousandth plus the offsets' part of each sum (16 on Y, 128 on U and V), in 1024ths.
    c.redBase = _mm_set1_ps(static_cast<float>(0.0005 - (1164 * 16 + 1596 * 128) / 1000.0) * 1024);
    c.greenBase = _mm_set1_ps(static_cast<float>(0.0005 + (-1164 * 16 + 813 * 128 + 391 * 128) / 1000.0) * 1024);
    c.blueBase = _mm_set1_ps(static_cast<float>(0.0005 - (1164 * 16 + 2018 * 128) / 1000.0) * 1024);
    c.fractionBits = _mm_set1_epi32(1023);
    // After packing: B0..B3 G0..G3 R0..R3 R0..R3 -> B G R 0 per pixel.
    c.pickBgrx = _mm_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1);
    // Four B G R 0 words -> 12 bytes B G R.
    c.packBgr = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return c;
}

// One channel from its sum over the raw samples in 1024ths, with the fraction in the low ten bits
// (as in the AVX2 kernel).
CAMLINK_SSE inline __m128i Scaled(const Constants& c, __m128i sum, __m128 base) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), c.thousandth), base));
}

// 4 pixels (8 bytes of YUY2) into 4 words B, G, R, 0; `rewrite` gets a bit for each pixel to
// rewrite from the tables (a whole number in a channel: below 0 or past 255 it would not matter).
CAMLINK_SSE inline __m128i ConvertFour(const Constants& c, const uint8_t* in, unsigned& rewrite) {
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i yv = _mm_shuffle_epi8(raw, c.pickYV);
    const __m128i yu = _mm_shuffle_epi8(raw, c.pickYU);
    const __m128i r = Scaled(c, _mm_madd_epi16(yv, c.red), c.redBase);
    const __m128i g = Scaled(c, _mm_add_epi32(_mm_madd_epi16(yv, c.greenV), _mm_madd_epi16(yu, c.greenU)), c.greenBase);
    const __m128i b = Scaled(c, _mm_madd_epi16(yu, c.blue), c.blueBase);
    // A lane whose smallest fraction is zero has a whole number in some channel.
    const __m128i fraction = _mm_min_epu32(_mm_min_epu32(_mm_and_si128(r, c.fractionBits), _mm_and_si128(g, c.fractionBits)),
                                           _mm_and_si128(b, c.fractionBits));
    rewrite = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(fraction, _mm_setzero_si128()))));
    // Saturating packs clamp to 0..255.
    const __m128i red = _mm_srai_epi32(r, 10);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(b, 10), _mm_srai_epi32(g, 10)), _mm_packs_epi32(red, red));
    return _mm_shuffle_epi8(bytes, c.pickBgrx);
}

// `count` (1..4) source rows in run order, 4 pixels from `pixel`: output pixel p of the tile goes
// to `out` + p x columnStep bytes, the rows' pixels side by side there. With `spill` each store
// writes 4 bytes past them, which the next tile of the band overwrites.
CAMLINK_SSE inline void ConvertTile(const Constants& c, const uint8_t* const* rows, int count, uint32_t pixel,
                                    uint8_t* out, ptrdiff_t columnStep, bool spill) {
    __m128i m[4];
    unsigned rewrite[4];
    unsigned anyRewrite = 0;
#pragma GCC unroll 4
    for (int s = 0; s < 4; ++s) {
        rewrite[s] = 0;
        m[s] = s < count ? ConvertFour(c, rows[s] + 2 * pixel, rewrite[s]) : _mm_setzero_si128();
        anyRewrite |= rewrite[s];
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
    if (anyRewrite == 0) return;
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
