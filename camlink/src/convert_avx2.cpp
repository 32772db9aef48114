// The quarter-turned BGR conversion with AVX2 and FMA, in tiles of 8 source rows x 8 pixels that
// are converted, transposed in registers and stored straight into the output rows.
//
// Colour: the formula's sums in thousandths are whole numbers, N = 1164 (Y - 16) + 1596 (V - 128)
// and so on, computed exactly with 16-bit multiply-adds. The channel is floor(N / 1000) clamped to
// 0..255, taken as the truncation of N x 0.001 + 0.0005 in single precision (the offsets' part of N
// joins the added constant): the rounding errors stay below 0.0001, so that is exact wherever N / 1000 is not a whole number (its fraction is then
// at least 0.001) and gives the whole number where it is. At a whole number from 1 up the double
// formula may land just below it and truncate one lower. The value is worked out in 65536ths, so its
// truncation is the channel in the high 16 bits and the fraction in the low 16: a fraction under
// kWholeBelow picks out those rare pixels, which are rewritten from ColourTables after the tile is
// stored.
#include "convert_kernels.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define CAMLINK_HAS_AVX2_PATH 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>


namespace camlink {

#if CAMLINK_HAS_AVX2_PATH
#define CAMLINK_AVX2 __attribute__((target("avx2,fma")))

namespace {

constexpr int kTile = 8;           // source rows and pixels per tile
constexpr uint32_t kBand = 64;     // source rows per band: 192 contiguous output bytes per row
constexpr uint32_t kPrefetchPixels = 128;  // how far ahead along the rows the next lines are fetched
// Channels are worked out in 65536ths. Single precision keeps the value within 0.0001 of
// N / 1000 + 0.0005, so the fraction of a whole number is under 0.0006 x 65536 (about 39) and any
// other at least 0.0014 x 65536 (about 91).
constexpr float kScale = 65536;
constexpr int kWholeBelow = 64;

struct Constants {
    __m256i pickYV, pickYU;              // 16-bit (Y, V) and (Y, U) per pixel lane
    __m256i red, greenV, greenU, blue;   // multiply-add coefficients
    __m256 thousandth, redBase, greenBase, blueBase;  // all in 65536ths
    __m256i fractionBits, wholeBelow, belowOne;
    __m256i pickBgrx, packBgr, packBgrLanes;
};

CAMLINK_AVX2 inline __m256i Pairs16(short lo, short hi) {
    return _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                                              static_cast<uint16_t>(lo)));
}

CAMLINK_AVX2 Constants MakeConstants() {
    Constants c;
    // The 16 bytes of 8 pixels are in both 128-bit lanes; the low lane takes pixels 0..3, the high
    // one pixels 4..7.
    alignas(32) int8_t yv[32], yu[32];
    for (int pixel = 0; pixel < 8; ++pixel) {
        const int at = 4 * pixel, pair = 4 * (pixel / 2);
        yv[at] = yu[at] = static_cast<int8_t>(2 * pixel);
        yv[at + 2] = static_cast<int8_t>(pair + 3);
        yu[at + 2] = static_cast<int8_t>(pair + 1);
        yv[at + 1] = yv[at + 3] = yu[at + 1] = yu[at + 3] = -1;  // zero
    }
    c.pickYV = _mm256_load_si256(reinterpret_cast<const __m256i*>(yv));
    c.pickYU = _mm256_load_si256(reinterpret_cast<const __m256i*>(yu));
    c.red = Pairs16(1164, 1596);
    c.greenV = Pairs16(1164, -813);
    c.greenU = Pairs16(0, -391);
    c.blue = Pairs16(1164, 2018);
    c.thousandth = _mm256_set1_ps(0.001f * kScale);
    // Half a thousandth plus the offsets' part of each sum (16 on Y, 128 on U and V), in 65536ths.
    c.redBase = _mm256_set1_ps(static_cast<float>(0.0005 - (1164 * 16 + 1596 * 128) / 1000.0) * kScale);
    c.greenBase = _mm256_set1_ps(static_cast<float>(0.0005 + (-1164 * 16 + 813 * 128 + 391 * 128) / 1000.0) * kScale);
    c.blueBase = _mm256_set1_ps(static_cast<float>(0.0005 - (1164 * 16 + 2018 * 128) / 1000.0) * kScale);
    c.fractionBits = _mm256_set1_epi32(0xFFFF);
    c.wholeBelow = _mm256_set1_epi32(kWholeBelow);
    c.belowOne = _mm256_set1_epi32(0xFFFF);
    // Per 128-bit lane after packing: B0 G0 .. B3 G3 R0 0 .. R3 0 -> B G R 0 per pixel.
    c.pickBgrx = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 8, -1, 2, 3, 10, -1, 4, 5, 12, -1, 6, 7, 14, -1));
    // Per lane: four B G R 0 words -> 12 bytes B G R, then the lanes' 12 bytes side by side.
    c.packBgr = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    c.packBgrLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    return c;
}

// One channel from its sum over the raw samples (Y and V or U as they come, offsets left out), in
// 65536ths: the truncation of 65536 (N / 1000 + 0.0005) (`base` adds the offsets' part and the
// half). Scaling by a power of two changes no rounding: the high 16 bits are the channel (floor),
// the low 16 its fraction.
CAMLINK_AVX2 inline __m256i Scaled(const Constants& c, __m256i sum, __m256 base) {
    return _mm256_cvttps_epi32(_mm256_fmadd_ps(_mm256_cvtepi32_ps(sum), c.thousandth, base));
}

struct Channels {
    __m256i r, g, b;  // in 65536ths
};

// The three channels of 8 pixels (16 bytes of YUY2).
CAMLINK_AVX2 inline Channels ChannelsOf(const Constants& c, const uint8_t* in) {
    const __m256i raw = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    const __m256i yv = _mm256_shuffle_epi8(raw, c.pickYV);
    const __m256i yu = _mm256_shuffle_epi8(raw, c.pickYU);
    return {Scaled(c, _mm256_madd_epi16(yv, c.red), c.redBase),
            Scaled(c, _mm256_add_epi32(_mm256_madd_epi16(yv, c.greenV), _mm256_madd_epi16(yu, c.greenU)), c.greenBase),
            Scaled(c, _mm256_madd_epi16(yu, c.blue), c.blueBase)};
}

// 8 pixels (16 bytes of YUY2) into 8 words B, G, R, 0; the low 16 bits of `fraction` get each
// pixel's smallest channel fraction, under kWholeBelow for a pixel that may need the tables (a
// whole number in a channel).
CAMLINK_AVX2 inline __m256i ConvertEight(const Constants& c, const uint8_t* in, __m256i& fraction) {
    const auto [r, g, b] = ChannelsOf(c, in);
    fraction = _mm256_min_epu16(_mm256_min_epu16(r, g), b);
    // The channels' high halves as 16-bit B, G and R, 0; the saturating pack clamps them to 0..255.
    const __m256i blueGreen = _mm256_blend_epi16(_mm256_srli_epi32(b, 16), g, 0xAA);
    const __m256i bytes = _mm256_packus_epi16(blueGreen, _mm256_srli_epi32(r, 16));
    return _mm256_shuffle_epi8(bytes, c.pickBgrx);
}

// Lanes where the channel is a whole number from 1 up.
CAMLINK_AVX2 inline __m256i WholeFromOne(const Constants& c, __m256i value) {
    return _mm256_and_si256(_mm256_cmpgt_epi32(c.wholeBelow, _mm256_and_si256(value, c.fractionBits)),
                            _mm256_cmpgt_epi32(value, c.belowOne));
}

// Bit p set where pixel p of the 8 has a channel on a whole number from 1 up: only there can the
// tables differ, as clamping settles 0 and below (black is 0 in every channel) alike.
CAMLINK_AVX2 inline unsigned PixelsToRewrite(const Constants& c, const uint8_t* in) {
    const auto [r, g, b] = ChannelsOf(c, in);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(WholeFromOne(c, r), WholeFromOne(c, g)), WholeFromOne(c, b));
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(any)));
}

// The last tile the rare path worked out: flat areas (a plain backdrop, black clothes, a test
// picture's bars) bring the same inputs tile after tile.
struct RecentTile {
    int count = 0;
    __m128i inputs[kTile];
    unsigned rewrite[kTile];
    bool any = false;
};

// A tile with a whole number somewhere: its rows' pixels that need the tables, rewritten.
CAMLINK_AVX2 void RewriteWholeNumbers(const Constants& c, const uint8_t* const* rows, int count, uint32_t pixel,
                                      uint8_t* out, ptrdiff_t columnStep, RecentTile& recent) {
    bool same = count == recent.count;
    for (int s = 0; same && s < count; ++s) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[s] + 2 * pixel));
        same = _mm_movemask_epi8(_mm_cmpeq_epi8(in, recent.inputs[s])) == 0xFFFF;
    }
    if (!same) {
        recent.count = count;
        recent.any = false;
        for (int s = 0; s < count; ++s) {
            recent.inputs[s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[s] + 2 * pixel));
            recent.rewrite[s] = PixelsToRewrite(c, rows[s] + 2 * pixel);
            recent.any |= recent.rewrite[s] != 0;
        }
    }
    if (recent.any) RewriteFromTables(rows, count, pixel, recent.rewrite, out, columnStep);
}

// Transposes 8 rows of 8 words in place.
CAMLINK_AVX2 inline void Transpose(__m256i (&m)[8]) {
    const __m256i t0 = _mm256_unpacklo_epi32(m[0], m[1]), t1 = _mm256_unpackhi_epi32(m[0], m[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(m[2], m[3]), t3 = _mm256_unpackhi_epi32(m[2], m[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(m[4], m[5]), t5 = _mm256_unpackhi_epi32(m[4], m[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(m[6], m[7]), t7 = _mm256_unpackhi_epi32(m[6], m[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    m[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    m[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    m[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    m[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    m[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    m[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    m[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    m[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// `count` (1..8) source rows in run order, 8 pixels from `pixel`: output pixel p of the tile goes
// to `out` + p x columnStep bytes, the rows' pixels side by side there. With `spill` each store
// writes 8 bytes past them, which the next tile of the band overwrites.
CAMLINK_AVX2 inline void ConvertTile(const Constants& c, const uint8_t* const* rows, int count, uint32_t pixel,
                                     uint8_t* out, ptrdiff_t columnStep, bool spill, RecentTile& recent) {
    __m256i m[8];
    __m256i smallest = c.fractionBits;  // the smallest fractions of each pixel column over the rows
#pragma GCC unroll 8
    for (int s = 0; s < 8; ++s) {
        __m256i fraction = c.fractionBits;
        m[s] = s < count ? ConvertEight(c, rows[s] + 2 * pixel, fraction) : _mm256_setzero_si256();
        smallest = _mm256_min_epu16(smallest, fraction);
    }
    Transpose(m);
#pragma GCC unroll 8
    for (int p = 0; p < 8; ++p) {
        const __m256i bgr = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(m[p], c.packBgr), c.packBgrLanes);
        uint8_t* at = out + p * columnStep;
        if (spill) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bgr);
        } else {
            alignas(32) uint8_t staged[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(staged), bgr);
            std::memcpy(at, staged, 3 * static_cast<size_t>(count));
        }
    }
    const __m256i whole = _mm256_cmpgt_epi32(c.wholeBelow, _mm256_and_si256(smallest, c.fractionBits));
    // Rare: which pixels need the tables is worked out again rather than kept for every tile.
    if (!_mm256_testz_si256(whole, whole)) RewriteWholeNumbers(c, rows, count, pixel, out, columnStep, recent);
}

}  // namespace

CAMLINK_AVX2 void ConvertBgrAcrossRowsAvx2(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    static const Constants c = MakeConstants();
    const bool forward = map.rowStep > 0;
    const uint32_t wholeTiles = src.columns / kTile;
    const ptrdiff_t columnStep = static_cast<ptrdiff_t>(map.columnStep) * 3;
    const uint8_t* rows[kBand];  // in run order
    RecentTile recent;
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
                // 8 bytes past a tile's 24 are the next tile's first bytes: it must have 3 rows or more.
                const bool spill = s0 + kTile + 3 <= band;
                ConvertTile(c, rows + s0, static_cast<int>(count), pixel, out + 3 * s0, columnStep, spill, recent);
            }
        }
    }
    ConvertColumnsFromPortably(src, dest, map, wholeTiles * kTile);
}

#else

void ConvertBgrAcrossRowsAvx2(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    ConvertBgrAcrossRowsPortable(src, dest, map);
}

#endif

}  // namespace camlink
