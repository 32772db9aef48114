// The frame fit's nearest sampling with AVX-512: tiles of 8 frame rows by 64 frame columns, 16 in
// each quarter of the vectors, each quarter filled from its own picture row by a masked read.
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

#else
void NearestAvx512(const Plan& plan, const PictureLayout& picture, uint32_t rows, uint8_t* target) {
    NearestPlain(plan, picture, 0, rows, target);
}
#endif

}  // namespace camlink::webcam::fit
