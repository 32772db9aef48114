// The frame fit with AVX2: nearest sampling in tiles of 8 frame rows by 32 frame columns, and the
// bilinear pass's blends (down the picture for a band of 8 frame rows, then along each frame row)
// in whole-number arithmetic that gives the plain loops' bytes.
#include "usb/webcam/frame_fit_kernels.h"

#include <algorithm>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define CAMLINK_FIT_AVX2 __attribute__((target("avx2")))
#endif

namespace camlink::webcam::fit {

#ifdef CAMLINK_FIT_AVX2
namespace {

// Frame columns done together before the next band of rows: the picture rows they read stay in the
// cache from band to band.
constexpr uint32_t kColumnBlock = 128;
constexpr uint32_t kTileColumns = 32;

// In each 128-bit half: rows of eight 16-bit elements turned into columns.
CAMLINK_FIT_AVX2 inline void Transpose8x8(__m256i r[8]) {
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    r[0] = _mm256_unpacklo_epi64(b0, b4);
    r[1] = _mm256_unpackhi_epi64(b0, b4);
    r[2] = _mm256_unpacklo_epi64(b1, b5);
    r[3] = _mm256_unpackhi_epi64(b1, b5);
    r[4] = _mm256_unpacklo_epi64(b2, b6);
    r[5] = _mm256_unpackhi_epi64(b2, b6);
    r[6] = _mm256_unpacklo_epi64(b3, b7);
    r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// 16 bytes at low into the low half, 16 at high into the high half.
CAMLINK_FIT_AVX2 inline __m256i Load2(const void* low, const void* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

CAMLINK_FIT_AVX2 inline __m256i Load(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

}  // namespace

// A frame row is a picture column, so each picture row gives, from one 16-byte read and a byte
// shuffle, the samples of all 8 frame rows of a band; an 8 x 8 transpose of sample pairs makes them
// frame rows again, and the chroma (U and V taken the same way, then paired) interleaves with the
// luma into Y0 U Y1 V. 16 frame columns in each half of the vectors.
CAMLINK_FIT_AVX2 void NearestAvx2(const Plan& plan, const PictureLayout& picture, uint32_t rows, uint8_t* target) {
    const size_t rowBytes = size_t{plan.width} * 2;
    const uint32_t bands = std::min<uint32_t>(rows / kBand, uint32_t(plan.nearestBands.size()));
    const uint32_t tiledColumns = plan.width / kTileColumns * kTileColumns;
    constexpr uint32_t kHalf = kTileColumns / 2;
    for (uint32_t block = 0; block < tiledColumns; block += kColumnBlock) {
        const uint32_t blockEnd = std::min(block + kColumnBlock, tiledColumns);
        for (uint32_t band = 0; band < bands; ++band) {
            const NearestBand& shuffle = plan.nearestBands[band];
            const uint32_t firstRow = band * kBand;
            if (!shuffle.usable) continue;
            const __m256i lumaShuffle = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.luma)));
            const __m256i chromaShuffle = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.chroma)));
            const uint8_t* y = picture.y + plan.lumaColumns[firstRow].first;
            const uint8_t* u = picture.u + plan.chromaColumns[firstRow].first;
            const uint8_t* v = picture.v + plan.chromaColumns[firstRow].first;
            uint8_t* out = target + firstRow * rowBytes;
            for (uint32_t column = block; column < blockEnd; column += kTileColumns) {
                const Tap* lumaRows = &plan.lumaRows[column];
                const Tap* chromaRows = &plan.chromaRows[column / 2];
                __m256i luma[8], chroma[8];
                for (int k = 0; k < 8; ++k) {
                    const uint8_t* even0 = y + lumaRows[2 * k].first;
                    const uint8_t* odd0 = y + lumaRows[2 * k + 1].first;
                    const uint8_t* even1 = y + lumaRows[kHalf + 2 * k].first;
                    const uint8_t* odd1 = y + lumaRows[kHalf + 2 * k + 1].first;
                    const int32_t chroma0 = chromaRows[k].first, chroma1 = chromaRows[kHalf / 2 + k].first;
                    luma[k] = _mm256_unpacklo_epi8(_mm256_shuffle_epi8(Load2(even0, even1), lumaShuffle),
                                                   _mm256_shuffle_epi8(Load2(odd0, odd1), lumaShuffle));
                    chroma[k] = _mm256_unpacklo_epi8(
                        _mm256_shuffle_epi8(Load2(u + chroma0, u + chroma1), chromaShuffle),
                        _mm256_shuffle_epi8(Load2(v + chroma0, v + chroma1), chromaShuffle));
                }
                Transpose8x8(luma);
                Transpose8x8(chroma);
                uint8_t* at = out + size_t{column} * 2;
                for (int j = 0; j < 8; ++j, at += rowBytes) {
                    const __m256i low = _mm256_unpacklo_epi8(luma[j], chroma[j]);
                    const __m256i high = _mm256_unpackhi_epi8(luma[j], chroma[j]);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_permute2x128_si256(low, high, 0x20));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 32),
                                        _mm256_permute2x128_si256(low, high, 0x31));
                }
            }
        }
    }
    NearestLeftOver(plan, picture, rows, tiledColumns, target);
}

namespace {

// The band's two picture columns of its 8 frame rows blended down count rows of a plane, 8 picture
// rows at a time: one 16-byte read per picture row, its samples spread into pairs and weighed
// (rows 0 to 3 in the low half, 4 to 7 in the high half), packed to 16 bits less the bias, and
// turned so that each frame row's 8 picture rows lie together.
CAMLINK_FIT_AVX2 void BlendDown(const uint8_t* plane, int stride, int first, int count, const uint8_t* shuffleBytes,
                                const int16_t* weightPairs, int16_t* const slots[8]) {
    const __m256i shuffle = Load(shuffleBytes);
    const __m256i weights = Load(weightPairs);
    const __m256i bias = _mm256_set1_epi16(int16_t(0x8000));
    const uint8_t* row = plane + size_t(first) * stride;
    const int whole = count / 8 * 8;
    for (int r = 0; r < whole; r += 8, row += 8 * size_t(stride)) {
        __m256i blended[8];
        for (int k = 0; k < 8; ++k) {
            const __m256i samples = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(k) * stride)));
            blended[k] = _mm256_madd_epi16(_mm256_shuffle_epi8(samples, shuffle), weights);
        }
        // Each half: picture rows 2k and 2k + 1 of 4 frame rows.
        const __m256i p0 = _mm256_xor_si256(_mm256_packus_epi32(blended[0], blended[1]), bias);
        const __m256i p1 = _mm256_xor_si256(_mm256_packus_epi32(blended[2], blended[3]), bias);
        const __m256i p2 = _mm256_xor_si256(_mm256_packus_epi32(blended[4], blended[5]), bias);
        const __m256i p3 = _mm256_xor_si256(_mm256_packus_epi32(blended[6], blended[7]), bias);
        const __m256i a = _mm256_unpacklo_epi16(p0, p1), b = _mm256_unpackhi_epi16(p0, p1);
        const __m256i c = _mm256_unpacklo_epi16(p2, p3), d = _mm256_unpackhi_epi16(p2, p3);
        const __m256i e = _mm256_unpacklo_epi16(a, b), f = _mm256_unpackhi_epi16(a, b);
        const __m256i g = _mm256_unpacklo_epi16(c, d), h = _mm256_unpackhi_epi16(c, d);
        const __m256i rows[4] = {_mm256_unpacklo_epi64(e, g), _mm256_unpackhi_epi64(e, g),
                                 _mm256_unpacklo_epi64(f, h), _mm256_unpackhi_epi64(f, h)};
        for (int j = 0; j < 4; ++j) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(slots[j] + r), _mm256_castsi256_si128(rows[j]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(slots[j + 4] + r), _mm256_extracti128_si256(rows[j], 1));
        }
    }
    // The last picture rows one by one.
    for (int r = whole; r < count; ++r, row += stride)
        for (int j = 0; j < 8; ++j) {
            const uint8_t* s = shuffleBytes + 4 * j;
            const int16_t* w = weightPairs + 2 * j;
            slots[j][r] = int16_t(row[s[0]] * w[0] + row[s[2]] * w[1] - kBlendBias);
        }
}

// Four outputs in each half: each half's 16 bytes of blended samples from its start, the pairs
// picked, weighed, rounded: whole numbers 0 to 255 in 32 bits.
CAMLINK_FIT_AVX2 inline __m256i BlendAlong(const int16_t* blended, const int32_t start[2], const uint8_t* shuffle,
                                           const int16_t* weights) {
    // The bias taken off each sample comes back as 32768 x 256, with 32768 for the rounding.
    const __m256i round = _mm256_set1_epi32(kBlendBias * kWeightOne + kWeightOne * kWeightOne / 2);
    const __m256i samples = Load2(blended + start[0], blended + start[1]);
    const __m256i sum = _mm256_madd_epi16(_mm256_shuffle_epi8(samples, Load(shuffle)), Load(weights));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, round), 16);
}

}  // namespace

CAMLINK_FIT_AVX2 void BlendBandAvx2(const Plan& plan, const PictureLayout& picture, uint32_t band, Blends& blends) {
    const BlendBand& b = plan.blendBands[band];
    int16_t* luma[8];
    int16_t* u[8];
    int16_t* v[8];
    for (uint32_t slot = 0; slot < kBand; ++slot) luma[slot] = blends.Luma(slot), u[slot] = blends.U(slot), v[slot] = blends.V(slot);
    BlendDown(picture.y + b.lumaBase, picture.yStride, plan.lumaFirstRow, plan.lumaCount, b.lumaShuffle, b.lumaWeights,
              luma);
    BlendDown(picture.u + b.chromaBase, picture.chromaStride, plan.chromaFirstRow, plan.chromaCount, b.chromaShuffle,
              b.chromaWeights, u);
    BlendDown(picture.v + b.chromaBase, picture.chromaStride, plan.chromaFirstRow, plan.chromaCount, b.chromaShuffle,
              b.chromaWeights, v);
}

// 16 pixels at a time: luma as pixels 0-3 and 8-11, then 4-7 and 12-15; chroma U and V of pairs
// 0-3 and 4-7; packed to bytes and put in the order Y0 U Y1 V.
CAMLINK_FIT_AVX2 void BlendRowAvx2(const Plan& plan, const Blends& blends, uint32_t slot, uint8_t* out) {
    const int16_t* luma = blends.Luma(slot);
    const int16_t* u = blends.U(slot);
    const int16_t* v = blends.V(slot);
    const __m256i order = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 8, 1, 12, 2, 9, 3, 13, 4, 10, 5, 14, 6, 11, 7, 15));
    const RowBlock* block = plan.rowBlocks.data();
    const size_t blocks = plan.rowBlocks.size();
    for (size_t i = 0; i < blocks; ++i, ++block, out += 32) {
        const __m256i lumaA = BlendAlong(luma, block->lumaStart[0], block->lumaShuffle[0], block->lumaWeights[0]);
        const __m256i lumaB = BlendAlong(luma, block->lumaStart[1], block->lumaShuffle[1], block->lumaWeights[1]);
        const __m256i blendedU = BlendAlong(u, block->chromaStart, block->chromaShuffle, block->chromaWeights);
        const __m256i blendedV = BlendAlong(v, block->chromaStart, block->chromaShuffle, block->chromaWeights);
        const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(lumaA, lumaB),
                                                   _mm256_packus_epi32(blendedU, blendedV));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(packed, order));
    }
    if (blocks * 16 < plan.width) BlendRowPlain(plan, blends, slot, out - blocks * 32, uint32_t(blocks * 8));
}

#else
void NearestAvx2(const Plan& plan, const PictureLayout& picture, uint32_t rows, uint8_t* target) {
    NearestPlain(plan, picture, 0, rows, target);
}
void BlendBandAvx2(const Plan& plan, const PictureLayout& picture, uint32_t band, Blends& blends) {
    for (uint32_t row = band * kBand; row < (band + 1) * kBand; ++row) BlendColumnsPlain(plan, picture, row, blends);
}
void BlendRowAvx2(const Plan& plan, const Blends& blends, uint32_t slot, uint8_t* out) {
    BlendRowPlain(plan, blends, slot, out);
}
#endif

}  // namespace camlink::webcam::fit
