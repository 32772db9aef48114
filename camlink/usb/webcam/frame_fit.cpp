#include "usb/webcam/frame_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define CAMLINK_FRAME_FIT_AVX2 1
#endif

namespace camlink::webcam {
namespace {

constexpr uint32_t kLargestSide = 1920;
constexpr int kWeightOne = 256;

// Rows of the frame done together: their picture columns lie side by side, so the picture's lines
// they read stay in the cache from one frame row to the next.
constexpr uint32_t kRowBand = 16;
// The vector kernel's tile: 8 frame rows by 32 frame columns.
constexpr uint32_t kVectorBand = 8, kVectorColumns = 32;
// Frame columns done together before the next band of rows: the picture rows they read stay in the
// cache from band to band.
constexpr uint32_t kColumnBlock = 128;

}  // namespace

PictureCut PortraitCut(int width, int height, double magnification) {
    if (width <= 0 || height <= 0) return {};
    magnification = std::max(1.0, magnification);
    const double seenWidth = width / magnification, seenHeight = height / magnification;
    const double cutWidth = std::min(seenWidth, seenHeight * 9 / 16);
    const double cutHeight = std::min(seenHeight, seenWidth * 16 / 9);
    const int x = std::clamp(static_cast<int>(std::lround((width - cutWidth) / 4)) * 2, 0, (width - 1) / 2);
    const int y = std::clamp(static_cast<int>(std::lround((height - cutHeight) / 4)) * 2, 0, (height - 1) / 2);
    return {x, y, width - 2 * x, height - 2 * y};
}

FrameFit::FrameFit() {
    for (auto* table : {&lumaColumns_, &chromaColumns_, &lumaRows_, &chromaRows_}) table->reserve(kLargestSide);
    bands_.reserve(kLargestSide / kVectorBand + 1);
    for (auto* blend : {&lumaBlend_, &uBlend_, &vBlend_}) blend->reserve(kLargestSide);
    lastRow_.reserve(kLargestSide * 2);
}

bool FrameFit::VectorKernelAvailable() {
#ifdef CAMLINK_FRAME_FIT_AVX2
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

namespace {

// Picture positions [start, start + length) spread over count frame positions; position i samples
// the picture at start + (i + 0.5) * length / count - 0.5 (pixel centres on pixel centres), read
// backwards when reversed. shift > 0 asks for the chroma positions of a subsampled plane.
struct Spread {
    int start, length;
    uint32_t count;
    bool reversed;
    int shift;

    double At(double i) const {
        double luma = (i + 0.5) * length / count - 0.5;
        if (reversed) luma = length - 1 - luma;
        luma += start;
        return (luma + 0.5) / (1 << shift) - 0.5;
    }
    int First() const { return start >> shift; }
    int Last() const { return (start + length - 1) >> shift; }
};

}  // namespace

void FrameFit::Plan(const Key& key) {
    const bool bilinear = key.sampling == Sampling::Bilinear;
    const auto fill = [bilinear](std::vector<Tap>& taps, size_t count, const Spread& spread, double step,
                                 double centre, int bytesPerIndex) {
        taps.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const double at = spread.At(double(i) * step + centre);
            Tap tap;
            if (bilinear) {
                const double clamped = std::clamp(at, double(spread.First()), double(spread.Last()));
                const int first = static_cast<int>(std::floor(clamped));
                tap.first = first * bytesPerIndex;
                tap.second = std::min(first + 1, spread.Last()) * bytesPerIndex;
                tap.weight = static_cast<int32_t>(std::lround((clamped - first) * kWeightOne));
            } else {
                const int nearest = std::clamp(static_cast<int>(std::floor(at + 0.5)), spread.First(), spread.Last());
                tap.first = tap.second = nearest * bytesPerIndex;
            }
            taps[i] = tap;
        }
    };
    const PictureCut& cut = key.cut;
    // Frame rows run along the picture's columns, left to right; frame columns along its rows,
    // bottom to top: the quarter turn clockwise.
    const Spread columns{cut.x, cut.width, key.height, false, 0};
    const Spread rows{cut.y, cut.height, key.width, true, 0};
    Spread chromaColumns = columns, chromaRows = rows;
    chromaColumns.shift = key.chromaXShift;
    chromaRows.shift = key.chromaYShift;
    fill(lumaColumns_, key.height, columns, 1, 0, key.yStep);
    fill(chromaColumns_, key.height, chromaColumns, 1, 0, key.chromaStep);
    // A pixel pair's chroma is taken between its two pixels. Bilinear sampling blends each frame
    // row's two picture columns once per picture row first: its row taps count rows from the cut's.
    fill(lumaRows_, key.width, rows, 1, 0, bilinear ? 1 : key.yStride);
    fill(chromaRows_, key.width / 2, chromaRows, 2, 0.5, bilinear ? 1 : key.chromaStride);
    if (bilinear) {
        for (Tap& tap : lumaRows_) tap.first -= rows.First(), tap.second -= rows.First();
        for (Tap& tap : chromaRows_) tap.first -= chromaRows.First(), tap.second -= chromaRows.First();
        lumaBlend_.resize(size_t(rows.Last() - rows.First() + 1));
        uBlend_.resize(size_t(chromaRows.Last() - chromaRows.First() + 1));
        vBlend_.resize(uBlend_.size());
        lumaFirstRow_ = rows.First();
        chromaFirstRow_ = chromaRows.First();
    }
    // A band's 8 samples must lie within 16 bytes read at its first column, and those 16 bytes
    // within the picture's row (its last row may end the buffer).
    const int lumaRowBytes = (key.pictureWidth - 1) * key.yStep + 1;
    const int chromaWidth = (key.pictureWidth + (1 << key.chromaXShift) - 1) >> key.chromaXShift;
    const int chromaRowBytes = (chromaWidth - 1) * key.chromaStep + 1;
    bands_.resize(key.height / kVectorBand);
    for (size_t band = 0; band < bands_.size(); ++band) {
        BandShuffle& shuffle = bands_[band];
        const size_t first = band * kVectorBand;
        const int32_t luma0 = lumaColumns_[first].first, chroma0 = chromaColumns_[first].first;
        shuffle.usable = luma0 + 16 <= lumaRowBytes && chroma0 + 16 <= chromaRowBytes &&
                         lumaColumns_[first + kVectorBand - 1].first - luma0 < 16 &&
                         chromaColumns_[first + kVectorBand - 1].first - chroma0 < 16;
        std::fill(std::begin(shuffle.luma), std::end(shuffle.luma), uint8_t{0x80});
        std::fill(std::begin(shuffle.chroma), std::end(shuffle.chroma), uint8_t{0x80});
        if (!shuffle.usable) continue;
        for (size_t j = 0; j < kVectorBand; ++j) {
            shuffle.luma[j] = uint8_t(lumaColumns_[first + j].first - luma0);
            shuffle.chroma[j] = uint8_t(chromaColumns_[first + j].first - chroma0);
        }
    }
    key_ = key;
    planned_ = true;
}

void FrameFit::Fit(const PictureLayout& picture, const PictureCut& wanted, uint32_t width, uint32_t height,
                   Sampling sampling, uint8_t* target, size_t bytes) {
    if (width < 2 || width % 2 || width > kLargestSide || height == 0 || height > kLargestSide) return;
    if (picture.width <= 0 || picture.height <= 0) return;
    // Never outside the picture, whatever cut is asked for.
    PictureCut cut = wanted;
    cut.x = std::clamp(cut.x, 0, picture.width - 1);
    cut.y = std::clamp(cut.y, 0, picture.height - 1);
    cut.width = std::clamp(cut.width, 1, picture.width - cut.x);
    cut.height = std::clamp(cut.height, 1, picture.height - cut.y);
    const Key key{picture.yStride,
                  picture.chromaStride,
                  picture.yStep,
                  picture.chromaStep,
                  picture.chromaXShift,
                  picture.chromaYShift,
                  picture.width,
                  picture.height,
                  cut,
                  width,
                  height,
                  sampling};
    if (!planned_ || !(key == key_)) Plan(key);

    const size_t rowBytes = size_t{width} * 2;
    const uint32_t wholeRows = uint32_t(std::min<size_t>(bytes / rowBytes, height));
    const auto fitRows = [&](uint32_t first, uint32_t count, uint8_t* out) {
        if (sampling == Sampling::Bilinear)
            FitRowsBilinear(picture, first, count, out);
        else
            FitRows(picture, first, count, out);
    };
    if (vector_ && sampling == Sampling::Nearest)
        FitRowsVector(picture, wholeRows, target);
    else
        fitRows(0, wholeRows, target);
    const size_t rest = std::min(bytes, rowBytes * height) - rowBytes * wholeRows;
    if (rest > 0) {
        lastRow_.resize(rowBytes);
        fitRows(wholeRows, 1, lastRow_.data());
        std::memcpy(target + rowBytes * wholeRows, lastRow_.data(), rest);
    }
}

void FrameFit::FitRows(const PictureLayout& picture, uint32_t firstRow, uint32_t rows, uint8_t* target,
                       uint32_t firstPair) const {
    const uint32_t pairs = key_.width / 2;
    const Tap* lumaRows = lumaRows_.data();
    const Tap* chromaRows = chromaRows_.data();
    const size_t rowBytes = size_t{key_.width} * 2;
    constexpr uint32_t kPairBlock = kColumnBlock / 2;
    for (uint32_t band = firstRow; band < firstRow + rows; band += kRowBand) {
        const uint32_t bandEnd = std::min(band + kRowBand, firstRow + rows);
        for (uint32_t block = firstPair; block < pairs; block += kPairBlock) {
            const uint32_t blockEnd = std::min(block + kPairBlock, pairs);
            for (uint32_t row = band; row < bandEnd; ++row) {
                const uint8_t* y = picture.y + lumaColumns_[row].first;
                const uint8_t* u = picture.u + chromaColumns_[row].first;
                const uint8_t* v = picture.v + chromaColumns_[row].first;
                uint8_t* out = target + (row - firstRow) * rowBytes + size_t{block} * 4;
                for (uint32_t pair = block; pair < blockEnd; ++pair, out += 4) {
                    const int32_t chroma = chromaRows[pair].first;
                    out[0] = y[lumaRows[2 * pair].first];
                    out[1] = u[chroma];
                    out[2] = y[lumaRows[2 * pair + 1].first];
                    out[3] = v[chroma];
                }
            }
        }
    }
}

#ifdef CAMLINK_FRAME_FIT_AVX2
namespace {

// In each 128-bit half: rows of eight 16-bit elements turned into columns.
__attribute__((target("avx2"))) inline void Transpose8x8(__m256i r[8]) {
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
__attribute__((target("avx2"))) inline __m256i Load2(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

}  // namespace

// Tiles of 8 frame rows by 32 frame columns, 16 in each half of the vectors. A frame row is a
// picture column, so each picture row gives, from one 16-byte read and a byte shuffle, the samples
// of all 8 frame rows; an 8 x 8 transpose of sample pairs makes them frame rows again, and the
// chroma (U and V taken the same way, then paired) interleaves with the luma into Y0 U Y1 V.
__attribute__((target("avx2"))) void FrameFit::FitRowsVector(const PictureLayout& picture, uint32_t rows,
                                                              uint8_t* target) const {
    const size_t rowBytes = size_t{key_.width} * 2;
    const uint32_t bands = std::min<uint32_t>(rows / kVectorBand, uint32_t(bands_.size()));
    const uint32_t tiledColumns = key_.width / kVectorColumns * kVectorColumns;
    constexpr uint32_t kHalf = kVectorColumns / 2;
    for (uint32_t block = 0; block < tiledColumns; block += kColumnBlock) {
        const uint32_t blockEnd = std::min(block + kColumnBlock, tiledColumns);
        for (uint32_t band = 0; band < bands; ++band) {
            const BandShuffle& shuffle = bands_[band];
            const uint32_t firstRow = band * kVectorBand;
            if (!shuffle.usable) continue;
            const __m256i lumaShuffle = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.luma)));
            const __m256i chromaShuffle = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.chroma)));
            const uint8_t* y = picture.y + lumaColumns_[firstRow].first;
            const uint8_t* u = picture.u + chromaColumns_[firstRow].first;
            const uint8_t* v = picture.v + chromaColumns_[firstRow].first;
            uint8_t* out = target + firstRow * rowBytes;
            for (uint32_t column = block; column < blockEnd; column += kVectorColumns) {
                const Tap* lumaRows = &lumaRows_[column];
                const Tap* chromaRows = &chromaRows_[column / 2];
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
    // What the tiles leave: bands that cannot be read that way, the last rows, the last columns.
    for (uint32_t band = 0; band < bands; ++band)
        if (!bands_[band].usable)
            FitRows(picture, band * kVectorBand, kVectorBand, target + band * kVectorBand * rowBytes);
    if (bands * kVectorBand < rows)
        FitRows(picture, bands * kVectorBand, rows - bands * kVectorBand, target + bands * kVectorBand * rowBytes);
    if (tiledColumns < key_.width) FitRows(picture, 0, bands * kVectorBand, target, tiledColumns / 2);
}
#else
void FrameFit::FitRowsVector(const PictureLayout& picture, uint32_t rows, uint8_t* target) const {
    FitRows(picture, 0, rows, target);
}
#endif

namespace {

// The two picture columns of a frame row blended down the rows first..last of a plane (weights in
// 1/256, not yet rounded).
inline void BlendColumns(const uint8_t* plane, int stride, int first, int last, const int32_t column0,
                         const int32_t column1, const int32_t weight, int32_t* blended) {
    const uint8_t* row = plane + size_t(first) * stride;
    for (int r = first; r <= last; ++r, row += stride, ++blended)
        *blended = row[column0] * (kWeightOne - weight) + row[column1] * weight;
}

inline uint8_t BlendRows(const int32_t* blended, const FrameFitTap& tap) {
    return static_cast<uint8_t>(
        (blended[tap.first] * (kWeightOne - tap.weight) + blended[tap.second] * tap.weight + kWeightOne * kWeightOne / 2) >>
        16);
}

}  // namespace

void FrameFit::FitRowsBilinear(const PictureLayout& picture, uint32_t firstRow, uint32_t rows,
                               uint8_t* target) const {
    const uint32_t pairs = key_.width / 2;
    const int lumaLast = lumaFirstRow_ + int(lumaBlend_.size()) - 1;
    const int chromaLast = chromaFirstRow_ + int(uBlend_.size()) - 1;
    for (uint32_t row = firstRow; row < firstRow + rows; ++row) {
        const Tap luma = lumaColumns_[row], chroma = chromaColumns_[row];
        BlendColumns(picture.y, picture.yStride, lumaFirstRow_, lumaLast, luma.first, luma.second, luma.weight,
                     lumaBlend_.data());
        BlendColumns(picture.u, picture.chromaStride, chromaFirstRow_, chromaLast, chroma.first, chroma.second,
                     chroma.weight, uBlend_.data());
        BlendColumns(picture.v, picture.chromaStride, chromaFirstRow_, chromaLast, chroma.first, chroma.second,
                     chroma.weight, vBlend_.data());
        uint8_t* out = target + size_t{row - firstRow} * key_.width * 2;
        for (uint32_t pair = 0; pair < pairs; ++pair, out += 4) {
            const Tap& c = chromaRows_[pair];
            out[0] = BlendRows(lumaBlend_.data(), lumaRows_[2 * pair]);
            out[1] = BlendRows(uBlend_.data(), c);
            out[2] = BlendRows(lumaBlend_.data(), lumaRows_[2 * pair + 1]);
            out[3] = BlendRows(vBlend_.data(), c);
        }
    }
}

}  // namespace camlink::webcam
