// The quarter-turned BGR conversion with AVX-512, in tiles of 16 source rows x 16 pixels that are
// converted, transposed in registers and stored straight into the output rows.
//
// Colour: the formula's sums in thousandths are whole numbers, N = 1164 (Y - 16) + 1596 (V - 128)
// and so on, computed exactly with 16-bit multiply-adds. The channel is floor(N / 1000) clamped to
// 0..255, taken as the truncation of N x 0.001 + 0.0005 in single precision: the rounding errors
// stay below 0.0001, so that is exact wherever N / 1000 is not a whole number (its fraction is then
// at least 0.001) and gives the whole number where it is. At a whole number from 1 up the double
// formula may land just below it and truncate one lower; those rare pixels are flagged and
// rewritten from ColourTables after the tile is stored.
#include "convert_kernels.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define CAMLINK_HAS_AVX512_PATH 1
// GCC 12's AVX-512 intrinsics start some results from an undefined register and then warn about it
// (GCC bug 105593). Clang has no such warning.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>


namespace camlink {

#if CAMLINK_HAS_AVX512_PATH
#define CAMLINK_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vnni")))

namespace {

constexpr int kTile = 16;         // source rows and pixels per tile
constexpr uint32_t kBand = 64;    // source rows per band: 192 contiguous output bytes per row
constexpr uint32_t kSpillRows = 6;  // a tile of this many rows or more covers a 16-byte spill
constexpr uint32_t kPrefetchPixels = 128;  // how far ahead along the rows the next lines are fetched

struct Constants {
    __m512i pickYV, pickYU;  // 16-bit (Y, V) and (Y, U) per pixel lane
    __m512i red, greenV, greenU, blue;  // multiply-add coefficients
    __m512i redBase, greenBase, blueBase;
    __m512 thousandth, half, one, limit;
    __m512i pickBgrx, packBgr;
};

CAMLINK_AVX512 inline __m512i Pairs16(short lo, short hi) {
    return _mm512_set1_epi32(static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                                              static_cast<uint16_t>(lo)));
}

CAMLINK_AVX512 Constants MakeConstants() {
    Constants c;
    alignas(64) uint8_t yv[64], yu[64], bgr[64];
    for (int lane = 0; lane < 16; ++lane) {
        const int pair = 4 * (lane / 2);
        yv[4 * lane] = yu[4 * lane] = static_cast<uint8_t>(2 * lane);
        yv[4 * lane + 2] = static_cast<uint8_t>(pair + 3);
        yu[4 * lane + 2] = static_cast<uint8_t>(pair + 1);
        yv[4 * lane + 1] = yv[4 * lane + 3] = yu[4 * lane + 1] = yu[4 * lane + 3] = 0;  // zeroed by the mask
    }
    for (int b = 0; b < 64; ++b) bgr[b] = static_cast<uint8_t>(b < 48 ? (b / 3) * 4 + b % 3 : 0);
    c.pickYV = _mm512_load_si512(yv);
    c.pickYU = _mm512_load_si512(yu);
    c.packBgr = _mm512_load_si512(bgr);
    c.red = Pairs16(1164, 1596);
    c.greenV = Pairs16(1164, -813);
    c.greenU = Pairs16(0, -391);
    c.blue = Pairs16(1164, 2018);
    c.redBase = _mm512_set1_epi32(-(1164 * 16 + 1596 * 128));
    c.greenBase = _mm512_set1_epi32(-1164 * 16 + 813 * 128 + 391 * 128);
    c.blueBase = _mm512_set1_epi32(-(1164 * 16 + 2018 * 128));
    c.thousandth = _mm512_set1_ps(0.001f);
    c.half = _mm512_set1_ps(0.0005f);
    c.one = _mm512_set1_ps(1.0f);
    c.limit = _mm512_set1_ps(0.001f);
    // Per 128-bit lane after packing: B0..B3 G0..G3 R0..R3 R0..R3 -> B G R 0 per pixel.
    c.pickBgrx = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1));
    return c;
}

// One channel: floor(N / 1000) before clamping, and the lanes where N / 1000 is a whole number
// from 1 up.
CAMLINK_AVX512 inline __m512i Channel(const Constants& c, __m512i thousandths, __mmask16& whole) {
    const __m512 value = _mm512_fmadd_ps(_mm512_cvtepi32_ps(thousandths), c.thousandth, c.half);
    const __mmask16 atLeastOne = _mm512_cmp_ps_mask(value, c.one, _CMP_GE_OQ);
    // Fraction of the value, truncated: about 0.0005 exactly at a whole number.
    whole |= _mm512_mask_cmp_ps_mask(atLeastOne, _mm512_reduce_ps(value, 0x0B), c.limit, _CMP_LT_OQ);
    return _mm512_cvttps_epi32(value);
}

// 16 pixels (32 bytes of YUY2) into 16 words B, G, R, 0; `whole` marks lanes to rewrite.
CAMLINK_AVX512 inline __m512i ConvertSixteen(const Constants& c, const uint8_t* in, __mmask16& whole) {
    const __m512i raw = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
    constexpr __mmask64 kLowBytes = 0x5555555555555555ULL;
    const __m512i yv = _mm512_maskz_permutexvar_epi8(kLowBytes, c.pickYV, raw);
    const __m512i yu = _mm512_maskz_permutexvar_epi8(kLowBytes, c.pickYU, raw);
    const __m512i r = Channel(c, _mm512_dpwssd_epi32(c.redBase, yv, c.red), whole);
    const __m512i g =
        Channel(c, _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(c.greenBase, yv, c.greenV), yu, c.greenU), whole);
    const __m512i b = Channel(c, _mm512_dpwssd_epi32(c.blueBase, yu, c.blue), whole);
    // Saturating packs clamp to 0..255.
    const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(b, g), _mm512_packs_epi32(r, r));
    return _mm512_shuffle_epi8(bytes, c.pickBgrx);
}

// Transposes 16 rows of 16 words in place.
CAMLINK_AVX512 inline void Transpose(__m512i (&m)[16]) {
    __m512i t[16];
#pragma GCC unroll 16
    for (int j = 0; j < 16; j += 2) {
        t[j] = _mm512_unpacklo_epi32(m[j], m[j + 1]);
        t[j + 1] = _mm512_unpackhi_epi32(m[j], m[j + 1]);
    }
    __m512i u[16];
#pragma GCC unroll 16
    for (int j = 0; j < 16; j += 4) {
        u[j] = _mm512_unpacklo_epi64(t[j], t[j + 2]);
        u[j + 1] = _mm512_unpackhi_epi64(t[j], t[j + 2]);
        u[j + 2] = _mm512_unpacklo_epi64(t[j + 1], t[j + 3]);
        u[j + 3] = _mm512_unpackhi_epi64(t[j + 1], t[j + 3]);
    }
    // u[4j + q], 128-bit lane L: column 4L + q of rows 4j .. 4j + 3.
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        const __m512i a0 = _mm512_shuffle_i32x4(u[q], u[4 + q], 0x44);
        const __m512i a1 = _mm512_shuffle_i32x4(u[q], u[4 + q], 0xEE);
        const __m512i b0 = _mm512_shuffle_i32x4(u[8 + q], u[12 + q], 0x44);
        const __m512i b1 = _mm512_shuffle_i32x4(u[8 + q], u[12 + q], 0xEE);
        m[q] = _mm512_shuffle_i32x4(a0, b0, 0x88);
        m[4 + q] = _mm512_shuffle_i32x4(a0, b0, 0xDD);
        m[8 + q] = _mm512_shuffle_i32x4(a1, b1, 0x88);
        m[12 + q] = _mm512_shuffle_i32x4(a1, b1, 0xDD);
    }
}

// `count` (1..16) source rows in run order, 16 pixels from `pixel`: output pixel p of the tile
// goes to `out` + p x columnStep bytes, the rows' pixels side by side there. With `spill` each
// store writes 16 bytes past them, which the next tile of the band overwrites.
CAMLINK_AVX512 inline void ConvertTile(const Constants& c, const uint8_t* const* rows, int count, uint32_t pixel,
                                       uint8_t* out, ptrdiff_t columnStep, bool spill) {
    __m512i m[16];
    __mmask16 whole[16];
    __mmask16 anyWhole = 0;
#pragma GCC unroll 16
    for (int s = 0; s < 16; ++s) {
        whole[s] = 0;
        m[s] = s < count ? ConvertSixteen(c, rows[s] + 2 * pixel, whole[s]) : _mm512_setzero_si512();
        anyWhole |= whole[s];
    }
    Transpose(m);
    const __mmask64 storeMask = spill ? ~0ULL : (~0ULL) >> (64 - 3 * count);
#pragma GCC unroll 16
    for (int p = 0; p < 16; ++p)
        _mm512_mask_storeu_epi8(out + p * columnStep, storeMask, _mm512_permutexvar_epi8(c.packBgr, m[p]));
    if (!anyWhole) return;
    unsigned rewrite[16];
    for (int s = 0; s < count; ++s) rewrite[s] = whole[s];
    RewriteFromTables(rows, count, pixel, rewrite, out, columnStep);
}

}  // namespace

CAMLINK_AVX512 void ConvertBgrAcrossRowsAvx512(const RectSource& src, uint8_t* dest, const PixelMap& map) {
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
            // The output rows two tiles on, made writable ahead of time.
            if (t + 2 < wholeTiles)
                for (int p = 0; p < kTile; ++p)
                    for (uint32_t b = 0; b < 3 * band; b += 64)
                        _mm_prefetch(reinterpret_cast<const char*>(out + (2 * kTile + p) * columnStep + b), _MM_HINT_ET0);
            for (uint32_t s0 = 0; s0 < band; s0 += kTile) {
                const uint32_t count = std::min<uint32_t>(kTile, band - s0);
                const bool spill = s0 + kTile + kSpillRows <= band;
                ConvertTile(c, rows + s0, static_cast<int>(count), pixel, out + 3 * s0, columnStep, spill);
            }
        }
    }
    ConvertColumnsFromPortably(src, dest, map, wholeTiles * kTile);
}

#else

void ConvertBgrAcrossRowsAvx512(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    ConvertBgrAcrossRowsPortable(src, dest, map);
}

#endif

}  // namespace camlink
