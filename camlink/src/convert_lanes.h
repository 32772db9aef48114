// The quarter-turned BGR conversion in 16-bit vector lanes, exact, on GCC and Clang vector types:
// the portable kernel (convert_portable.cpp) compiles it for the baseline instruction set (SSE2 on
// any x86-64, NEON on ARM), the SSE kernel (convert_sse.cpp) for SSSE3 and SSE4.1. Everything here
// has internal linkage on purpose, so that each of those files keeps its own copy, compiled for its
// own instructions. On x86 (SSE2 is part of x86-64) the channels are clamped and packed with the
// saturating pack and the whole-number pixels gathered with a byte mask; elsewhere the same is
// spelled out in vector types.
//
// A band of up to 64 source rows is converted 16 pixels of each row at a time into a small staging
// block, which is copied out pixel by pixel (each pixel of the chunk is one contiguous run of an
// output row) while the next chunk is converted into a second block. The rare pixels where the double formula may land below a whole number are
// rewritten from ColourTables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert_colour.h"
#include "convert_rect.h"

#if defined(__GNUC__) && defined(__has_builtin) && defined(__BYTE_ORDER__)
#if __has_builtin(__builtin_shufflevector) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define CAMLINK_HAS_LANES 1  // lanes are taken from memory in little-endian order
#endif
#endif

#if CAMLINK_HAS_LANES && defined(__SSE2__)
#include <emmintrin.h>
#define CAMLINK_LANES_X86 1
#endif

#if CAMLINK_HAS_LANES

namespace camlink {
namespace {

constexpr uint32_t kBand = 64;             // source rows per band
constexpr uint32_t kChunk = 16;            // pixels of one row converted together
constexpr uint32_t kPrefetchPixels = 128;  // how far ahead along the rows the next lines are fetched

typedef uint16_t Lanes __attribute__((vector_size(16)));  // 8 lanes of 16 bits
typedef int16_t SignedLanes __attribute__((vector_size(16)));
typedef uint8_t Bytes __attribute__((vector_size(16)));

// Each channel is floor(N / 1000) of a whole number N, the formula's sum in thousandths
// (y = Y - 16, u = U - 128, v = V - 128), clamped to 0..255. N is split into a whole part and a
// remainder, whose quarter M fits in 16 bits and is divided by 250:
//   red:   N / 4 = 291y + 399v = 250 (y + v) + 41y + 149v;  M = 41Y + 149V + 22 (22..48472),
//          R = Y + V - 223 + floor(M / 250)
//   blue:  N = 1000 (y + 2u) + P, P = 164y + 18u, floor(P / 1000) = floor(floor(P / 4) / 250);
//          M = 41Y + (9U >> 1) + 18 (18..11620), B = Y + 2U - 277 + floor(M / 250)
//   green: N = 1000 (y - v) + A, A = 164y + 187v - 391u = 4 (41y + 46v - 98u) + 3v + u, and
//          floor(A / 1000) = floor(floor(A / 4) / 250); with T = 3V + U,
//          M = 41Y + 46V - 98U + (T >> 2) + 25122 (195..47498),
//          G = Y - V + 35 + floor(M / 250)
// H = floor(M x 67109 / 2^16), 67109 being 2^24 / 250 rounded up (over 16 bits, so H is the high
// half of M x 1573, plus M). With M = 250q + r, M x 67109 = q 2^24 + 34q + 67109r: H >> 8 is q, and
// H's low byte is 0 exactly where r is 0. N / 1000 is a whole number exactly where r is 0 and, for
// blue, P is a multiple of 4 (U even), for green A (T a multiple of 4). The exhaustive test checks
// every input.
template <uint32_t Multiplier>
inline Lanes MultiplyHigh(Lanes m) {
    Lanes high;
    for (int i = 0; i < 8; ++i) high[i] = static_cast<uint16_t>((uint32_t{m[i]} * Multiplier) >> 16);
    return high;
}

// floor(M / 250) in the high byte, 0 in the low one exactly where M is a multiple of 250.
inline Lanes Per250(Lanes m) { return MultiplyHigh<1573>(m) + m; }

inline Bytes Min(Bytes a, Bytes b) { return a < b ? a : b; }

#if !CAMLINK_LANES_X86
inline SignedLanes Clamp(SignedLanes value) {
    const SignedLanes low = value < 0 ? 0 : value;
    return low > 255 ? 255 : low;
}
#endif

// The multipliers as vectors of run-time values: a multiplication by a constant the compilers
// would spell out in shifts and adds, several instructions where one vector multiply does.
struct Multipliers {
    Lanes y41, v149, u9, v46, u98, v3;
};

Multipliers MakeMultipliers() {
    static volatile uint16_t one = 1;
    const Lanes ones = Lanes{} + one;
    return {41 * ones, 149 * ones, 9 * ones, 46 * ones, 98 * ones, 3 * ones};
}

// The terms of the formulas above that depend only on a pair's U and V, for both its pixels: each
// M and each whole part less its luma term, and for blue and green the part of the whole-number
// test that is the pair's (U & 1, T & 3: 0 where the channel may be a whole number).
struct ChromaTerms {
    Lanes redM, redBase, blueM, blueBase, blueWhole, greenM, greenBase, greenWhole;
};

// The three channels' quotients by 250 of one ConvertEight, as Per250 gives them: the low byte of
// each lane is 0 where the remainder is.
struct Quotients {
    Lanes red, green, blue;
};

// One pixel of each of 8 pairs (its luma in y) into BGR words (blue in the low byte, the top byte
// zero) at `out`.
__attribute__((always_inline)) inline Quotients ConvertEight(const Multipliers& k, const ChromaTerms& c, Lanes y,
                                                         uint8_t* out) {
    const Lanes y41 = k.y41 * y;
    const Lanes red = Per250(y41 + c.redM), green = Per250(y41 + c.greenM), blue = Per250(y41 + c.blueM);
#if CAMLINK_LANES_X86
    // The saturating packs clamp to 0..255.
    const __m128i zero = _mm_setzero_si128();
    const __m128i blueRed = _mm_packus_epi16(reinterpret_cast<__m128i>(y + c.blueBase + (blue >> 8)),
                                             reinterpret_cast<__m128i>(y + c.redBase + (red >> 8)));
    const __m128i greens = _mm_packus_epi16(reinterpret_cast<__m128i>(y + c.greenBase + (green >> 8)), zero);
    const __m128i blueGreen = _mm_unpacklo_epi8(blueRed, greens), redZero = _mm_unpackhi_epi8(blueRed, zero);
    const __m128i words[2] = {_mm_unpacklo_epi16(blueGreen, redZero), _mm_unpackhi_epi16(blueGreen, redZero)};
#else
    const SignedLanes r = Clamp(reinterpret_cast<SignedLanes>(y + c.redBase + (red >> 8)));
    const SignedLanes b = Clamp(reinterpret_cast<SignedLanes>(y + c.blueBase + (blue >> 8)));
    const SignedLanes g = Clamp(reinterpret_cast<SignedLanes>(y + c.greenBase + (green >> 8)));
    const Lanes blueGreen = reinterpret_cast<Lanes>(b | g << 8), redZero = reinterpret_cast<Lanes>(r);
    const Lanes words[2] = {__builtin_shufflevector(blueGreen, redZero, 0, 8, 1, 9, 2, 10, 3, 11),
                            __builtin_shufflevector(blueGreen, redZero, 4, 12, 5, 13, 6, 14, 7, 15)};
#endif
    std::memcpy(out, words, sizeof words);
    return {red, green, blue};
}

// Where pixel p of a chunk is staged: the first pixels of the pairs come first, then the second ones.
constexpr uint32_t StagedWord(uint32_t p) { return p % 2 == 0 ? p / 2 : kChunk / 2 + p / 2; }

// Bit 2w set where pair w has a code of 0 in the low byte of its lane of `codes`.
inline uint32_t ZeroCodePairs(Bytes codes) {
#if CAMLINK_LANES_X86
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(reinterpret_cast<__m128i>(codes), _mm_setzero_si128()))) &
           0x5555;  // the low bytes' bits
#else
    const SignedLanes zero = (reinterpret_cast<Lanes>(codes) & 0xFF) == 0;
    uint32_t mask = 0;
    for (uint32_t w = 0; w < kChunk / 2; ++w) mask |= uint32_t(zero[w] & 1) << (2 * w);
    return mask;
#endif
}

// 16 pixels (32 bytes of YUY2) into BGR words in StagedWord order; returns the pairs that have a
// pixel with a whole-number channel, as ZeroCodePairs gives them.
__attribute__((always_inline)) inline uint32_t ConvertChunk(const Multipliers& k, const uint8_t* in, uint32_t* out) {
    Bytes low, high;
    std::memcpy(&low, in, sizeof low);
    std::memcpy(&high, in + sizeof low, sizeof high);
    // The 16 luma bytes and the 8 pairs' U, V bytes; as 16-bit lanes the low bytes are the pairs'
    // first pixels (and U), the high bytes their second pixels (and V).
    const Lanes luma = reinterpret_cast<Lanes>(
        __builtin_shufflevector(low, high, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30));
    const Lanes chroma = reinterpret_cast<Lanes>(
        __builtin_shufflevector(low, high, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31));
    const Lanes v = chroma >> 8;
#if CAMLINK_LANES_SSSE3
    // a U + b V of each pair in one multiply-add of its two bytes.
    const __m128i uv = reinterpret_cast<__m128i>(chroma);
    const auto sum = [uv](int a, int b) {
        return reinterpret_cast<Lanes>(_mm_maddubs_epi16(uv, _mm_set1_epi16(static_cast<int16_t>((a & 0xFF) | b << 8))));
    };
    const Lanes greenRest = sum(1, 3), blueRest = sum(9, 0), blueWhole = chroma & 1;
    const ChromaTerms c{k.v149 * v + 22,        v - 223,
                        (blueRest >> 1) + 18,   sum(2, 0) - 277,
                        blueWhole,              sum(-98, 46) + (greenRest >> 2) + 25122,
                        35 - v,                 greenRest & 3};
#else
    const Lanes u = chroma & 0xFF;
    const Lanes greenRest = k.v3 * v + u;
    const ChromaTerms c{k.v149 * v + 22,
                        v - 223,
                        ((k.u9 * u) >> 1) + 18,
                        (u << 1) - 277,
                        u & 1,
                        k.v46 * v - k.u98 * u + (greenRest >> 2) + 25122,
                        35 - v,
                        greenRest & 3};
#endif
    const Quotients first = ConvertEight(k, c, luma & 0xFF, reinterpret_cast<uint8_t*>(out));
    const Quotients second = ConvertEight(k, c, luma >> 8, reinterpret_cast<uint8_t*>(out + kChunk / 2));
    // Byte minimums of the low bytes (the fractions) over both pixels of each pair, with the pair's
    // parts of the test ORed in (zero exactly where one of the two minimums ORed would be).
    const auto min = [](Lanes a, Lanes b) { return Min(reinterpret_cast<Bytes>(a), reinterpret_cast<Bytes>(b)); };
    const Bytes red = min(first.red, second.red);
    const Bytes green = min(first.green, second.green) | reinterpret_cast<Bytes>(c.greenWhole);
    const Bytes blue = min(first.blue, second.blue) | reinterpret_cast<Bytes>(c.blueWhole);
    return ZeroCodePairs(Min(Min(red, green), blue));
}

// The chunk's pairs with a whole-number channel (bit 2w of `pairs`: pair w, staged words w and
// w + 8), both pixels rewritten from the tables; or, where the chunk above in the band (`above`,
// its words `aboveOut`; null for the band's first row) had the same 32 input bytes, its words:
// flat areas (a plain backdrop, a test picture's bars, dark clothes) bring the same input row
// after row.
void RewriteWholePixels(const ColourTables& tables, const uint8_t* in, const uint8_t* above, uint32_t pairs,
                        uint32_t* out, const uint32_t* aboveOut) {
    if (above) {
        uint64_t input[4], previous[4];
        std::memcpy(input, in, sizeof input);
        std::memcpy(previous, above, sizeof previous);
        if (((input[0] ^ previous[0]) | (input[1] ^ previous[1]) | (input[2] ^ previous[2]) |
             (input[3] ^ previous[3])) == 0) {
            std::memcpy(out, aboveOut, kChunk * sizeof *out);
            return;
        }
    }
    for (; pairs != 0; pairs &= pairs - 1) {
        const uint32_t w = static_cast<uint32_t>(__builtin_ctz(pairs)) / 2;
        const uint8_t* pair = in + 4 * w;
        const ColourTables::Chroma chroma = tables.ForChroma(pair[1], pair[3]);
        // Black: every channel at most 0, which either side of a whole number clamps to 0 (black is
        // common: a flat scene's dark clothes and shadows would otherwise all take the tables).
        if ((out[w] & 0xFFFFFF) != 0) out[w] = tables.PackedPixel(chroma, pair[0]);
        if ((out[w + kChunk / 2] & 0xFFFFFF) != 0) out[w + kChunk / 2] = tables.PackedPixel(chroma, pair[2]);
    }
}

// One pixel's run of `count` pixels from word w of the staged rows: two pixels a store (8 bytes,
// the last 2 overwritten by the next store), the run's end exactly.
__attribute__((always_inline)) inline void StoreRun(uint8_t* out, const uint32_t (*staged)[kChunk], uint32_t w,
                                                    uint32_t count) {
    uint32_t slot = 0;
#pragma GCC unroll 32
    for (; slot + 2 < count; slot += 2) {
        const uint64_t two = staged[slot][w] | uint64_t{staged[slot + 1][w]} << 24;
        std::memcpy(out + 3 * slot, &two, 8);
    }
    if (slot + 1 < count) {
        std::memcpy(out + 3 * slot, &staged[slot][w], 4);
        ++slot;
    }
    std::memcpy(out + 3 * slot, &staged[slot][w], 3);
}

// A quarter of one pixel's run in a whole band: the 16 pixels from staged row 16 x `quarter`, in
// 8-byte stores of two pixels whose last 2 bytes the next store overwrites; the last quarter ends
// the run exactly.
__attribute__((always_inline)) inline void StoreQuarterRun(uint8_t* out, const uint32_t (*staged)[kChunk], uint32_t w,
                                                           uint32_t quarter) {
    static_assert(kBand == 4 * kChunk, "a whole band stores each of the previous chunk's runs in four quarters");
    constexpr uint32_t kQuarter = kBand / 4;
    const uint32_t (*rows)[kChunk] = staged + kQuarter * quarter;
    out += 3 * kQuarter * quarter;
#pragma GCC unroll 8
    for (uint32_t slot = 0; slot + 2 < kQuarter; slot += 2) {
        const uint64_t two = rows[slot][w] | uint64_t{rows[slot + 1][w]} << 24;
        std::memcpy(out + 3 * slot, &two, 8);
    }
    constexpr uint32_t last = kQuarter - 2;
    if (quarter + 1 < 4) {
        const uint64_t two = rows[last][w] | uint64_t{rows[last + 1][w]} << 24;
        std::memcpy(out + 3 * last, &two, 8);
    } else {
        std::memcpy(out + 3 * last, &rows[last][w], 4);
        std::memcpy(out + 3 * (last + 1), &rows[last + 1][w], 3);
    }
}

// Converts one chunk of each of the band's rows into `staged`, rewriting the rare pixels.
__attribute__((always_inline)) inline void ConvertChunkColumnRow(const Multipliers& k, const ColourTables& tables,
                                                                 const uint8_t* const* rows, uint32_t slot,
                                                                 uint32_t pixel, uint32_t (*staged)[kChunk]) {
    const uint8_t* in = rows[slot] + 2 * pixel;
    if (const uint32_t whole = ConvertChunk(k, in, staged[slot]))
        RewriteWholePixels(tables, in, slot ? rows[slot - 1] + 2 * pixel : nullptr, whole, staged[slot],
                           staged[slot ? slot - 1 : 0]);
}

// Converts the columns of whole chunks; returns how many that is (the rest are the caller's).
uint32_t ConvertWholeChunks(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    const Multipliers multipliers = MakeMultipliers();
    const ColourTables& tables = ColourTables::Get();
    const bool forward = map.rowStep > 0;
    const uint32_t wholeChunks = src.columns / kChunk;
    const ptrdiff_t columnStep = static_cast<ptrdiff_t>(map.columnStep) * 3;
    const uint8_t* rows[kBand];         // in run order
    uint32_t staged[2][kBand][kChunk];  // [chunk parity][row][StagedWord(pixel)]
    for (uint32_t k0 = 0; k0 < src.rows && wholeChunks > 0; k0 += kBand) {
        const uint32_t band = src.rows - k0 < kBand ? src.rows - k0 : kBand;
        for (uint32_t slot = 0; slot < band; ++slot)
            rows[slot] = src.first + (forward ? k0 + slot : k0 + band - 1 - slot) * src.strideBytes;
        // The next band's rows, whose first lines are fetched while this band ends.
        const uint32_t after = src.rows - k0 - band, nextBand = after < kBand ? after : kBand;
        const uint8_t* nextFirst = nextBand ? src.first + (k0 + kBand) * src.strideBytes : src.first;
        // Output index of the run's lowest address: the band's first row going forward, else its last.
        const int64_t runBase = map.base + int64_t{forward ? k0 : k0 + band - 1} * map.rowStep;
        const auto runs = [&](uint32_t c) { return dest + (runBase + int64_t{c * kChunk} * map.columnStep) * 3; };
        for (uint32_t c = 0; c < wholeChunks; ++c) {
            const uint32_t pixel = c * kChunk;
            // The band's rows are read side by side, too many streams for the hardware to foresee.
            if (pixel % 32 == 0) {
                if (pixel + kPrefetchPixels < src.columns) {
                    for (uint32_t slot = 0; slot < band; ++slot) __builtin_prefetch(rows[slot] + 2 * (pixel + kPrefetchPixels));
                } else {
                    const uint8_t* ahead = nextFirst + 2 * (pixel + kPrefetchPixels - src.columns);
                    for (uint32_t slot = 0; slot < nextBand; ++slot) __builtin_prefetch(ahead + slot * src.strideBytes);
                }
            }
            uint32_t(*now)[kChunk] = staged[c % 2];
            if (band == kBand && c > 0) {
                // The previous chunk's runs are stored while this one is converted: the stores are
                // scalar work that runs beside the conversion's vector work. Each row converted
                // stores a quarter of one run.
                const uint32_t(*before)[kChunk] = staged[(c - 1) % 2];
                uint8_t* out = runs(c - 1);
                for (uint32_t slot = 0; slot < kBand; ++slot) {
                    ConvertChunkColumnRow(multipliers, tables, rows, slot, pixel, now);
                    StoreQuarterRun(out + (slot / 4) * columnStep, before, StagedWord(slot / 4), slot % 4);
                }
            } else {
                for (uint32_t slot = 0; slot < band; ++slot) ConvertChunkColumnRow(multipliers, tables, rows, slot, pixel, now);
            }
            // A partial band, and a whole band's last chunk, are stored at once.
            if (band == kBand && c + 1 < wholeChunks) continue;
            uint8_t* out = runs(c);
            for (uint32_t p = 0; p < kChunk; ++p, out += columnStep) {
                if (band == kBand)
                    StoreRun(out, now, StagedWord(p), kBand);  // unrolled for a whole band
                else
                    StoreRun(out, now, StagedWord(p), band);
            }
        }
    }
    return wholeChunks * kChunk;
}

}  // namespace
}  // namespace camlink

#endif
