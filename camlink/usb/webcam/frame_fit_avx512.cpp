// The frame fit's nearest sampling with AVX-512, two ways. Strips (the usual one): a few bytes of
// every picture row turned into picture columns once, from which each frame row then picks its
// samples 64 at a time, with the same picks for every row. Tiles (for pictures whose rows a group
// of 64 frame columns spreads too far over): 8 frame rows by 64 frame columns, 16 in each quarter
// of the vectors, each quarter filled from its own picture row by a masked read.
#include "usb/webcam/frame_fit_kernels.h"

#include <algorithm>

#if defined(__GNUC__) && defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start some results from an undefined register and then warn about it
// (GCC bug 105593).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define CAMLINK_FIT_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))
// The strips pick bytes across whole vectors (VBMI), which the library's AVX-512 kernel requires.
#define CAMLINK_FIT_VBMI __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
#endif

namespace camlink::webcam::fit {

#ifdef CAMLINK_FIT_AVX512
namespace {

// Frame columns done together before the next band of rows (512 bytes of each frame row).
constexpr uint32_t kColumnBlock = 256;
constexpr uint32_t kTileColumns = 64;

CAMLINK_FIT_AVX512 inline void Transpose8x8(__m512i r[8]) {
    const __m512i a0 = _mm512_unpacklo_epi16(r[0], r[1]), a1 = _mm512_unpackhi_epi16(r[0], r[1]);
    const __m512i a2 = _mm512_unpacklo_epi16(r[2], r[3]), a3 = _mm512_unpackhi_epi16(r[2], r[3]);
    const __m512i a4 = _mm512_unpacklo_epi16(r[4], r[5]), a5 = _mm512_unpackhi_epi16(r[4], r[5]);
    const __m512i a6 = _mm512_unpacklo_epi16(r[6], r[7]), a7 = _mm512_unpackhi_epi16(r[6], r[7]);
    const __m512i b0 = _mm512_unpacklo_epi32(a0, a2), b1 = _mm512_unpackhi_epi32(a0, a2);
    const __m512i b2 = _mm512_unpacklo_epi32(a1, a3), b3 = _mm512_unpackhi_epi32(a1, a3);
    const __m512i b4 = _mm512_unpacklo_epi32(a4, a6), b5 = _mm512_unpackhi_epi32(a4, a6);
    const __m512i b6 = _mm512_unpacklo_epi32(a5, a7), b7 = _mm512_unpackhi_epi32(a5, a7);
    r[0] = _mm512_unpacklo_epi64(b0, b4);
    r[1] = _mm512_unpackhi_epi64(b0, b4);
    r[2] = _mm512_unpacklo_epi64(b1, b5);
    r[3] = _mm512_unpackhi_epi64(b1, b5);
    r[4] = _mm512_unpacklo_epi64(b2, b6);
    r[5] = _mm512_unpackhi_epi64(b2, b6);
    r[6] = _mm512_unpacklo_epi64(b3, b7);
    r[7] = _mm512_unpackhi_epi64(b3, b7);
}

// 16 bytes from each of four places, one per quarter.
CAMLINK_FIT_AVX512 inline __m512i Load4(const uint8_t* base, int32_t q0, int32_t q1, int32_t q2, int32_t q3) {
    const auto at = [base](int32_t offset) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + offset)); };
    __m512i v = _mm512_castsi128_si512(at(q0));
    v = _mm512_mask_broadcast_i32x4(v, __mmask16(0x00F0), at(q1));
    v = _mm512_mask_broadcast_i32x4(v, __mmask16(0x0F00), at(q2));
    return _mm512_mask_broadcast_i32x4(v, __mmask16(0xF000), at(q3));
}

}  // namespace

CAMLINK_FIT_AVX512 void NearestAvx512(const Plan& plan, const PictureLayout& picture, uint32_t rows,
                                      uint8_t* target) {
    const size_t rowBytes = size_t{plan.width} * 2;
    const uint32_t bands = std::min<uint32_t>(rows / kBand, uint32_t(plan.nearestBands.size()));
    const uint32_t tiledColumns = plan.width / kTileColumns * kTileColumns;
    const __m512i firstHalves = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i secondHalves = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    for (uint32_t block = 0; block < tiledColumns; block += kColumnBlock) {
        const uint32_t blockEnd = std::min(block + kColumnBlock, tiledColumns);
        for (uint32_t band = 0; band < bands; ++band) {
            const NearestBand& shuffle = plan.nearestBands[band];
            const uint32_t firstRow = band * kBand;
            if (!shuffle.usable) continue;
            const __m512i lumaShuffle = _mm512_broadcast_i32x4(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.luma)));
            const __m512i chromaShuffle = _mm512_broadcast_i32x4(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.chroma)));
            const uint8_t* y = picture.y + plan.lumaColumns[firstRow].first;
            const uint8_t* u = picture.u + plan.chromaColumns[firstRow].first;
            const uint8_t* v = picture.v + plan.chromaColumns[firstRow].first;
            uint8_t* out = target + firstRow * rowBytes;
            for (uint32_t column = block; column < blockEnd; column += kTileColumns) {
                const Tap* l = &plan.lumaRows[column];
                const Tap* c = &plan.chromaRows[column / 2];
                __m512i luma[8], chroma[8];
                for (int k = 0; k < 8; ++k) {
                    const int e = 2 * k, o = 2 * k + 1;
                    const __m512i even = Load4(y, l[e].first, l[16 + e].first, l[32 + e].first, l[48 + e].first);
                    const __m512i odd = Load4(y, l[o].first, l[16 + o].first, l[32 + o].first, l[48 + o].first);
                    const __m512i us = Load4(u, c[k].first, c[8 + k].first, c[16 + k].first, c[24 + k].first);
                    const __m512i vs = Load4(v, c[k].first, c[8 + k].first, c[16 + k].first, c[24 + k].first);
                    luma[k] = _mm512_unpacklo_epi8(_mm512_shuffle_epi8(even, lumaShuffle),
                                                   _mm512_shuffle_epi8(odd, lumaShuffle));
                    chroma[k] = _mm512_unpacklo_epi8(_mm512_shuffle_epi8(us, chromaShuffle),
                                                     _mm512_shuffle_epi8(vs, chromaShuffle));
                }
                Transpose8x8(luma);
                Transpose8x8(chroma);
                uint8_t* at = out + size_t{column} * 2;
                for (int j = 0; j < 8; ++j, at += rowBytes) {
                    const __m512i low = _mm512_unpacklo_epi8(luma[j], chroma[j]);
                    const __m512i high = _mm512_unpackhi_epi8(luma[j], chroma[j]);
                    _mm512_storeu_si512(at, _mm512_permutex2var_epi64(low, firstHalves, high));
                    _mm512_storeu_si512(at + 64, _mm512_permutex2var_epi64(low, secondHalves, high));
                }
            }
        }
    }
    NearestLeftOver(plan, picture, rows, tiledColumns, target);
}

namespace {

// Picture rows turned together: 16 in each quarter of the vectors.
constexpr int kRowChunk = 64;

// Register i of the turn takes picture row (i with its 4 bits reversed) of each 16, and after it
// holds the line of window byte (i reversed): unpacking neighbouring registers four times over is a
// 16 x 16 turn of bytes with both orders reversed.
constexpr int kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// One stage of the turn: neighbouring registers' bytes interleaved, low halves to the first eight.
CAMLINK_FIT_VBMI inline void TurnStage(__m512i r[16]) {
    __m512i next[16];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        next[j] = _mm512_unpacklo_epi8(r[2 * j], r[2 * j + 1]);
        next[j + 8] = _mm512_unpackhi_epi8(r[2 * j], r[2 * j + 1]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) r[i] = next[i];
}

// 64 picture rows' 16 bytes at rows[quarter][i] (offsets from base) turned into 16 lines.
CAMLINK_FIT_VBMI inline void TurnChunk(const uint8_t* base, const int32_t (&rows)[4][16], uint8_t* lines,
                                       size_t pitch) {
    __m512i r[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) r[i] = Load4(base, rows[0][i], rows[1][i], rows[2][i], rows[3][i]);
    TurnStage(r);
    TurnStage(r);
    TurnStage(r);
    TurnStage(r);
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) _mm512_storeu_si512(lines + size_t(kReversed[i]) * pitch, r[i]);
}

// The window's 16 bytes of rows [0, count) of a plane (rows from first on) turned into 16 lines
// of count samples, rounded up to whole chunks (the rows past count repeat the last row).
CAMLINK_FIT_VBMI void Turn16(const uint8_t* plane, int stride, int first, int count, int32_t window,
                             uint8_t* lines, size_t pitch) {
    const uint8_t* start = plane + size_t(first) * stride + window;
    int32_t rows[4][16];
    for (int quarter = 0; quarter < 4; ++quarter)
        for (int i = 0; i < 16; ++i) rows[quarter][i] = (quarter * kTurnBytes + kReversed[i]) * stride;
    int chunk = 0;
    for (; chunk + kRowChunk <= count; chunk += kRowChunk)
        TurnChunk(start + size_t(chunk) * stride, rows, lines + chunk, pitch);
    if (chunk < count) {
        for (int quarter = 0; quarter < 4; ++quarter)
            for (int i = 0; i < 16; ++i)
                rows[quarter][i] = std::min(quarter * kTurnBytes + kReversed[i], count - 1 - chunk) * stride;
        TurnChunk(start + size_t(chunk) * stride, rows, lines + chunk, pitch);
    }
}

// A window of whole 16-byte turns.
CAMLINK_FIT_VBMI void TurnWindow(const uint8_t* plane, int stride, int first, int count, int32_t window, int bytes,
                                 uint8_t* lines, size_t pitch) {
    for (int turn = 0; turn < bytes; turn += kTurnBytes)
        Turn16(plane, stride, first, count, window + turn, lines + size_t(turn) * pitch, pitch);
}

// Y0 U Y1 V of 32 frame columns from 64 luma samples (first operand) and 32 U, V pairs (second).
constexpr uint8_t Interleave(int i, int half) {
    const int pair = 16 * half + i / 4;
    switch (i % 4) {
        case 0: return uint8_t(2 * pair);
        case 1: return uint8_t(64 + 2 * pair);
        case 2: return uint8_t(2 * pair + 1);
        default: return uint8_t(64 + 2 * pair + 1);
    }
}

template <int half>
CAMLINK_FIT_VBMI __m512i InterleaveIndex() {
    alignas(64) uint8_t index[64];
    for (int i = 0; i < 64; ++i) index[i] = Interleave(i, half);
    return _mm512_load_si512(index);
}

CAMLINK_FIT_VBMI inline __m512i Load64(const uint8_t* at) { return _mm512_loadu_si512(at); }

}  // namespace

// Per strip: its windows of every picture row of the cut turned into lines once, then each of its
// frame rows made from its luma line and its chroma lines, 64 frame columns at a time: the group's
// samples picked from a line (the same picks for every row of the frame), then interleaved.
CAMLINK_FIT_VBMI void NearestStripsAvx512(const Plan& plan, const PictureLayout& picture, uint32_t rows,
                                          StripLines& lines, uint8_t* target) {
    const size_t rowBytes = size_t{plan.width} * 2;
    const __m512i low = InterleaveIndex<0>(), high = InterleaveIndex<1>();
    for (const NearestStrip& strip : plan.strips) {
        if (strip.firstRow >= rows) break;
        TurnWindow(picture.y, picture.yStride, plan.lumaFirstRow, plan.lumaCount, strip.lumaWindow,
                   plan.lumaWindowBytes, lines.luma.data(), lines.lumaPitch);
        TurnWindow(picture.u, picture.chromaStride, plan.chromaFirstRow, plan.chromaCount, strip.chromaWindow,
                   plan.chromaWindowBytes, lines.u.data(), lines.chromaPitch);
        TurnWindow(picture.v, picture.chromaStride, plan.chromaFirstRow, plan.chromaCount, strip.chromaWindow,
                   plan.chromaWindowBytes, lines.v.data(), lines.chromaPitch);
        const uint32_t end = std::min(strip.firstRow + strip.rows, rows);
        for (uint32_t row = strip.firstRow; row < end; ++row) {
            const uint8_t* luma = lines.luma.data() + size_t(plan.lumaColumns[row].first - strip.lumaWindow) * lines.lumaPitch;
            const size_t chromaLine = size_t(plan.chromaColumns[row].first - strip.chromaWindow) * lines.chromaPitch;
            const uint8_t* u = lines.u.data() + chromaLine;
            const uint8_t* v = lines.v.data() + chromaLine;
            uint8_t* out = target + row * rowBytes;
            for (const ColumnGroup& group : plan.columnGroups) {
                const __m512i lumaIndex = Load64(group.luma), chromaIndex = Load64(group.chroma);
                const __m512i y = _mm512_permutex2var_epi8(Load64(luma + group.lumaRow), lumaIndex,
                                                           Load64(luma + group.lumaRow + 64));
                const __m512i uv = _mm512_permutex2var_epi8(Load64(u + group.chromaRow), chromaIndex,
                                                            Load64(v + group.chromaRow));
                _mm512_storeu_si512(out, _mm512_permutex2var_epi8(y, low, uv));
                _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi8(y, high, uv));
                out += 128;
            }
        }
    }
    const uint32_t grouped = uint32_t(plan.columnGroups.size()) * kGroupColumns;
    if (grouped < plan.width) NearestPlain(plan, picture, 0, rows, target, grouped / 2);
}

#else
void NearestAvx512(const Plan& plan, const PictureLayout& picture, uint32_t rows, uint8_t* target) {
    NearestPlain(plan, picture, 0, rows, target);
}
void NearestStripsAvx512(const Plan& plan, const PictureLayout& picture, uint32_t rows, StripLines&,
                         uint8_t* target) {
    NearestPlain(plan, picture, 0, rows, target);
}
#endif

}  // namespace camlink::webcam::fit
