// The quarter-turned BGR conversion with AVX2: eight pixels at a time, staged in runs of one band.
#include "convert_kernels.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define CAMLINK_HAS_AVX2_PATH 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "convert_pixels.h"

namespace camlink {

#if CAMLINK_HAS_AVX2_PATH
namespace {

// The colour formula in 12.20 fixed point, eight pixels at a time. Each coefficient is rounded to
// the nearest unit of 2^-20, so over the whole input range a sum is off by at most 174 units from
// N / 1000 x 2^20 (N the integer value in thousandths). Adding half a thousandth (524 units)
// makes the floor exact wherever N / 1000 is not a whole number (its fraction is then at least
// 0.001). Where it is whole, the double formula may land just below it; such lanes show a
// fraction below 0.001 and the group goes to the table path, which knows those points.
constexpr int kShift = 20;
constexpr int32_t kLuma = 1220542;       // 1.164
constexpr int32_t kRedV = 1673527;       // 1.596
constexpr int32_t kGreenV = 852492;      // 0.813
constexpr int32_t kGreenU = 409993;      // 0.391
constexpr int32_t kBlueU = 2116026;      // 2.018
constexpr int32_t kHalfThousandth = 524;
constexpr int32_t kThousandth = 1048;

constexpr int kBand = 64;
constexpr int kChunk = 8;  // pixels per vector

// A 12.20 fixed-point value's integer part, clamped to 0..255.
__attribute__((target("avx2"))) inline __m256i ClampedWhole(__m256i value) {
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(value, kShift), _mm256_setzero_si256()),
                            _mm256_set1_epi32(255));
}

// Converts the 8 pixels (4 pairs) at `in` into 4-byte B, G, R, x words at runs[q] + offset.
// False, with nothing written, when a lane lies on a whole-number point.
__attribute__((target("avx2"))) bool ConvertChunk(const uint8_t* in, uint8_t (*runs)[kBand * 3 + 4],
                                                 size_t offset) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i pickY = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pickU = _mm_setr_epi8(1, 1, 5, 5, 9, 9, 13, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pickV = _mm_setr_epi8(3, 3, 7, 7, 11, 11, 15, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i y = _mm256_cvtepu8_epi32(_mm_shuffle_epi8(raw, pickY));
    const __m256i u = _mm256_cvtepu8_epi32(_mm_shuffle_epi8(raw, pickU));
    const __m256i v = _mm256_cvtepu8_epi32(_mm_shuffle_epi8(raw, pickV));

    const __m256i luma = _mm256_mullo_epi32(y, _mm256_set1_epi32(kLuma));
    const int32_t base = kHalfThousandth - 16 * kLuma;
    __m256i r = _mm256_add_epi32(luma, _mm256_mullo_epi32(v, _mm256_set1_epi32(kRedV)));
    r = _mm256_add_epi32(r, _mm256_set1_epi32(base - 128 * kRedV));
    __m256i g = _mm256_sub_epi32(luma, _mm256_mullo_epi32(v, _mm256_set1_epi32(kGreenV)));
    g = _mm256_sub_epi32(g, _mm256_mullo_epi32(u, _mm256_set1_epi32(kGreenU)));
    g = _mm256_add_epi32(g, _mm256_set1_epi32(base + 128 * kGreenV + 128 * kGreenU));
    __m256i b = _mm256_add_epi32(luma, _mm256_mullo_epi32(u, _mm256_set1_epi32(kBlueU)));
    b = _mm256_add_epi32(b, _mm256_set1_epi32(base - 128 * kBlueU));

    const __m256i fraction = _mm256_set1_epi32((1 << kShift) - 1);
    const __m256i thousandth = _mm256_set1_epi32(kThousandth);
    __m256i whole = _mm256_cmpgt_epi32(thousandth, _mm256_and_si256(r, fraction));
    whole = _mm256_or_si256(whole, _mm256_cmpgt_epi32(thousandth, _mm256_and_si256(g, fraction)));
    whole = _mm256_or_si256(whole, _mm256_cmpgt_epi32(thousandth, _mm256_and_si256(b, fraction)));
    if (!_mm256_testz_si256(whole, whole)) return false;

    const __m256i packed =
        _mm256_or_si256(ClampedWhole(b), _mm256_or_si256(_mm256_slli_epi32(ClampedWhole(g), 8),
                                                          _mm256_slli_epi32(ClampedWhole(r), 16)));

    alignas(32) uint32_t words[kChunk];
    _mm256_store_si256(reinterpret_cast<__m256i*>(words), packed);
    for (int q = 0; q < kChunk; ++q) std::memcpy(runs[q] + offset, &words[q], 4);
    return true;
}

}  // namespace

__attribute__((target("avx2"))) void ConvertBgrAcrossRowsAvx2(const RectSource& src, uint8_t* dest,
                                                              const PixelMap& map) {
    const ExactBgrWide tablePath;
    const bool forward = map.rowStep > 0;
    const uint32_t wholeChunks = src.columns / kChunk;
    uint8_t runs[kChunk][kBand * 3 + 4];
    const uint8_t* rows[kBand];  // in run order
    for (uint32_t k0 = 0; k0 < src.rows; k0 += kBand) {
        const uint32_t band = std::min<uint32_t>(kBand, src.rows - k0);
        for (uint32_t slot = 0; slot < band; ++slot)
            rows[slot] = src.first + (forward ? k0 + slot : k0 + band - 1 - slot) * src.strideBytes;
        const int64_t runBase = map.base + int64_t{forward ? k0 : k0 + band - 1} * map.rowStep;
        for (uint32_t c = 0; c < wholeChunks; ++c) {
            for (uint32_t slot = 0; slot < band; ++slot) {
                const uint8_t* in = rows[slot] + 2 * kChunk * c;
                if (ConvertChunk(in, runs, slot * 3)) continue;
                for (int pair = 0; pair < kChunk / 2; ++pair)
                    tablePath(in + 4 * pair, runs[2 * pair] + slot * 3, runs[2 * pair + 1] + slot * 3);
            }
            for (int q = 0; q < kChunk; ++q) {
                const int64_t at = runBase + int64_t{kChunk * c + q} * map.columnStep;
                std::memcpy(dest + at * 3, runs[q], band * 3);
            }
        }
    }
    ConvertColumnsFromPortably(src, dest, map, wholeChunks * kChunk);
}

#else

void ConvertBgrAcrossRowsAvx2(const RectSource& src, uint8_t* dest, const PixelMap& map) {
    ConvertBgrAcrossRowsPortable(src, dest, map);
}

#endif

}  // namespace camlink
