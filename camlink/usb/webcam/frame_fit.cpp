/*
 * Turns a cut of the picture a quarter turn clockwise and scales it into a YUYV frame, by nearest
 * or bilinear sampling. Fit clamps the cut, has Plan work out where each frame row and column
 * samples the picture when the key has changed, and then writes the rows. The same taps feed the
 * plain loops and the vector kernels; stretches a kernel could not read within bounds are marked
 * in the plan for the plain code. Bilinear sampling takes two passes, with blends_ between them.
 * Plan and buffers are members overwritten by later calls, so calls on one object must not
 * overlap.
 */
#include "usb/webcam/frame_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace camlink::webcam {
namespace {

using fit::kBand;
using fit::kWeightOne;
using fit::Tap;

// Fit refuses frames with a longer side, and the constructor reserves its tables for this size.
constexpr uint32_t kLargestSide = 1920;

// Picture positions [start, start + length) spread over count frame positions; position i samples
// the picture at start + (i + 0.5) * length / count - 0.5 (pixel centres on pixel centres), read
// backwards when reversed. shift > 0 asks for the chroma positions of a subsampled plane.
struct Spread {
    int start, length;
    uint32_t count;
    bool reversed;
    int shift;

    // With start 0, length 4 and count 2, positions 0 and 1 sample at 0.5 and 2.5, or at 2.5 and
    // 0.5 when reversed. With shift 1, luma position 0.5 becomes chroma position 0, as a chroma
    // sample sits midway between the two luma samples it covers.
    double At(double i) const {
        double luma = (i + 0.5) * length / count - 0.5;
        if (reversed) luma = length - 1 - luma;
        luma += start;
        return (luma + 0.5) / (1 << shift) - 0.5;
    }
    // First and Last bound the samples that belong to the cut. Taps are clamped to them, so
    // nothing from beside the cut is blended in at its edges.
    int First() const { return start >> shift; }
    int Last() const { return (start + length - 1) >> shift; }
};

// The kernels that have a form for this processor: AVX-512 and AVX2 conversions pick theirs.
bool UsesAvx2(QuarterTurnKernel kernel) {
    return kernel == QuarterTurnKernel::Avx2 || kernel == QuarterTurnKernel::Avx512;
}

}  // namespace

// Gives the largest centred 9:16 cut of the part seen at this magnification, or an empty one for
// an empty picture. For 1920 x 1080 at 1 the width is 607.5, so x is 656 and the cut 608 x 1080;
// at 2 it is 304 x 540 at (808, 270).
PictureCut PortraitCut(int width, int height, double magnification) {
    if (width <= 0 || height <= 0) return {};
    magnification = std::max(1.0, magnification);
    const double seenWidth = width / magnification, seenHeight = height / magnification;
    const double cutWidth = std::min(seenWidth, seenHeight * 9 / 16);
    const double cutHeight = std::min(seenHeight, seenWidth * 16 / 9);
    // Rounding a quarter of the spare width and doubling it keeps the offset even, so the cut
    // starts on a whole chroma pair. The upper limit takes precedence on tiny pictures and leaves
    // at least one column.
    const int x = std::clamp(static_cast<int>(std::lround((width - cutWidth) / 4)) * 2, 0, (width - 1) / 2);
    const int y = std::clamp(static_cast<int>(std::lround((height - cutHeight) / 4)) * 2, 0, (height - 1) / 2);
    return {x, y, width - 2 * x, height - 2 * y};
}

// A kernel the processor cannot run becomes the portable one here, so the later choices can go by
// kernel_ alone.
FrameFit::FrameFit(QuarterTurnKernel kernel)
    : kernel_(QuarterTurnKernelAvailable(kernel) ? kernel : QuarterTurnKernel::Portable) {
    // Tables sized by the frame never outgrow these reservations, so a new plan does not allocate
    // for them. The blends and lines are sized by the cut's rows and can still grow for a cut of
    // more than kLargestSide rows.
    for (auto* table : {&plan_.lumaColumns, &plan_.chromaColumns, &plan_.lumaRows, &plan_.chromaRows})
        table->reserve(kLargestSide);
    plan_.nearestBands.reserve(kLargestSide / kBand + 1);
    plan_.blendBands.reserve(kLargestSide / kBand + 1);
    plan_.rowBlocks.reserve(kLargestSide / 16 + 1);
    const size_t pitch = kLargestSide + fit::kBlendSpare;
    blends_.luma.reserve(pitch * kBand);
    blends_.u.reserve(pitch * kBand);
    blends_.v.reserve(pitch * kBand);
    lastRow_.reserve(kLargestSide * 2);
    plan_.strips.reserve(kLargestSide);
    plan_.columnGroups.reserve(kLargestSide / fit::kGroupColumns);
    lines_.luma.reserve((kLargestSide + 192) * fit::kLargestWindow);
    lines_.u.reserve((kLargestSide + 128) * fit::kLargestWindow);
    lines_.v.reserve((kLargestSide + 128) * fit::kLargestWindow);
}

// Works out everything that depends on the key but not on the sample values. The order matters:
// taps first, then the row ranges, then the kernel tables derived from both.
void FrameFit::Plan(const Key& key) {
    const bool bilinear = key.sampling == Sampling::Bilinear;
    const auto fill = [bilinear](std::vector<Tap>& taps, size_t count, const Spread& spread, double step,
                                 double centre, int bytesPerIndex) {
        taps.resize(count);
        for (size_t i = 0; i < count; ++i) {
            // Step and centre let one loop serve pixels and pairs: pair 3, with step 2 and centre
            // 0.5, is sampled at frame column 6.5.
            const double at = spread.At(double(i) * step + centre);
            Tap tap;
            if (bilinear) {
                // Clamping before the split keeps both taps inside the cut: position -0.2 in a cut
                // from 0 becomes sample 0 with weight 0. Position 2.75 gives samples 2 and 3, with
                // three quarters of kWeightOne on the second. Rounding can bring the weight up to
                // kWeightOne itself.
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
    // Reversed, so that frame column 0 reads the bottom row of the cut.
    const Spread rows{cut.y, cut.height, key.width, true, 0};
    Spread chromaColumns = columns, chromaRows = rows;
    chromaColumns.shift = key.chromaXShift;
    chromaRows.shift = key.chromaYShift;
    plan_.width = key.width;
    plan_.height = key.height;
    // Column taps are byte offsets within a picture row. With nearest sampling the row taps are
    // byte offsets too, so a sample is found by adding both to the plane's pointer.
    fill(plan_.lumaColumns, key.height, columns, 1, 0, key.yStep);
    fill(plan_.chromaColumns, key.height, chromaColumns, 1, 0, key.chromaStep);
    // A pixel pair's chroma is taken between its two pixels. Bilinear sampling blends each frame
    // row's two picture columns once per picture row first: its row taps count rows from the cut's.
    fill(plan_.lumaRows, key.width, rows, 1, 0, bilinear ? 1 : key.yStride);
    fill(plan_.chromaRows, key.width / 2, chromaRows, 2, 0.5, bilinear ? 1 : key.chromaStride);
    plan_.lumaFirstRow = rows.First();
    plan_.lumaCount = rows.Last() - rows.First() + 1;
    plan_.chromaFirstRow = chromaRows.First();
    plan_.chromaCount = chromaRows.Last() - chromaRows.First() + 1;
    plan_.stripsUsable = false;
    if (bilinear) {
        // Blended rows are stored from index 0 for the cut's first row, so the taps have to count
        // from there. This comes before PlanBlends, which takes its group starts from these taps.
        for (Tap& tap : plan_.lumaRows) tap.first -= rows.First(), tap.second -= rows.First();
        for (Tap& tap : plan_.chromaRows) tap.first -= chromaRows.First(), tap.second -= chromaRows.First();
        PlanBlends(key);
    } else {
        // The bands are planned even if strips follow, because the AVX-512 tiles use them when
        // PlanStrips refuses.
        PlanNearestBands(key);
        plan_.stripsUsable = kernel_ == QuarterTurnKernel::Avx512 && PlanStrips(key);
    }
    key_ = key;
    planned_ = true;
}

namespace {

// The bytes of a picture row from its first sample to its last, luma and chroma.
int LumaRowBytes(int pictureWidth, int yStep) { return (pictureWidth - 1) * yStep + 1; }
int ChromaRowBytes(int pictureWidth, int chromaXShift, int chromaStep) {
    // Rounded up, so an odd width keeps its last chroma sample: 5 columns at shift 1 have 3
    // samples, which span 5 bytes at step 2.
    const int chromaWidth = (pictureWidth + (1 << chromaXShift) - 1) >> chromaXShift;
    return (chromaWidth - 1) * chromaStep + 1;
}

}  // namespace

// A band's 8 samples must lie within 16 bytes read at its first column, and those 16 bytes within
// the picture's row (its last row may end the buffer).
void FrameFit::PlanNearestBands(const Key& key) {
    const int lumaRowBytes = LumaRowBytes(key.pictureWidth, key.yStep);
    const int chromaRowBytes = ChromaRowBytes(key.pictureWidth, key.chromaXShift, key.chromaStep);
    // Rows after the last whole band get no entry and are left to the plain loop.
    plan_.nearestBands.resize(key.height / kBand);
    for (size_t band = 0; band < plan_.nearestBands.size(); ++band) {
        fit::NearestBand& shuffle = plan_.nearestBands[band];
        const size_t first = band * kBand;
        // Columns are not reversed, so taps never fall along a band: the first is the lowest and
        // checking the last covers the rest. One column per row at 2 bytes a step spans 14 bytes
        // and fits.
        const int32_t luma0 = plan_.lumaColumns[first].first, chroma0 = plan_.chromaColumns[first].first;
        shuffle.usable = luma0 + 16 <= lumaRowBytes && chroma0 + 16 <= chromaRowBytes &&
                         plan_.lumaColumns[first + kBand - 1].first - luma0 < 16 &&
                         plan_.chromaColumns[first + kBand - 1].first - chroma0 < 16;
        // A shuffle index with its top bit set yields zero, so places without a sample do not pick
        // up stray bytes.
        std::fill(std::begin(shuffle.luma), std::end(shuffle.luma), uint8_t{0x80});
        std::fill(std::begin(shuffle.chroma), std::end(shuffle.chroma), uint8_t{0x80});
        if (!shuffle.usable) continue;
        for (size_t j = 0; j < kBand; ++j) {
            shuffle.luma[j] = uint8_t(plan_.lumaColumns[first + j].first - luma0);
            shuffle.chroma[j] = uint8_t(plan_.chromaColumns[first + j].first - chroma0);
        }
    }
}

// Strips as long as the windows allow (each window moved left where it would pass the
// row's end); column groups whose rows lie within one read of a line. False when a picture row is
// shorter than a window or a group's rows spread further (a picture much larger than the frame):
// the tiles do those.
bool FrameFit::PlanStrips(const Key& key) {
    // A luma window of 32 bytes, and a chroma window that covers as many picture columns where 16
    // bytes do not (packed or semi-planar chroma, full-width chroma).
    const int lumaWindow = fit::kLargestWindow;
    const int lumaColumns = lumaWindow / key.yStep;
    // Planar chroma at half width needs just 16 bytes, as they cover 32 columns, the same as 32
    // luma bytes at step 1. Interleaved U and V at step 2 cover 16 columns in 16 bytes and take
    // the larger window.
    const int chromaWindow = ((fit::kTurnBytes / key.chromaStep) << key.chromaXShift) >= lumaColumns
                                 ? fit::kTurnBytes
                                 : fit::kLargestWindow;
    const int lumaRowBytes = LumaRowBytes(key.pictureWidth, key.yStep);
    const int chromaRowBytes = ChromaRowBytes(key.pictureWidth, key.chromaXShift, key.chromaStep);
    if (lumaRowBytes < lumaWindow || chromaRowBytes < chromaWindow || key.width < fit::kGroupColumns) return false;
    plan_.lumaWindowBytes = lumaWindow;
    plan_.chromaWindowBytes = chromaWindow;
    plan_.strips.clear();
    for (uint32_t row = 0; row < key.height;) {
        fit::NearestStrip strip;
        strip.firstRow = row;
        // In a row of 608 bytes, a strip starting at column 600 gets its window at 576, so the 32
        // bytes end with the row.
        strip.lumaWindow = std::min(plan_.lumaColumns[row].first, lumaRowBytes - lumaWindow);
        strip.chromaWindow = std::min(plan_.chromaColumns[row].first, chromaRowBytes - chromaWindow);
        // The first row is taken without a test, since its columns lie in the windows just placed.
        // This also makes every strip at least one row long, so the outer loop advances.
        do ++row;
        while (row < key.height && plan_.lumaColumns[row].first < strip.lumaWindow + lumaWindow &&
               plan_.chromaColumns[row].first < strip.chromaWindow + chromaWindow);
        strip.rows = row - strip.firstRow;
        plan_.strips.push_back(strip);
    }
    plan_.columnGroups.resize(key.width / fit::kGroupColumns);
    for (size_t g = 0; g < plan_.columnGroups.size(); ++g) {
        fit::ColumnGroup& group = plan_.columnGroups[g];
        int lumaRow[fit::kGroupColumns], chromaRow[fit::kGroupColumns / 2];
        // The taps are multiples of the stride here, so the division gives back the exact row,
        // counted from the cut's first.
        for (uint32_t k = 0; k < fit::kGroupColumns; ++k)
            lumaRow[k] = plan_.lumaRows[g * fit::kGroupColumns + k].first / key.yStride - plan_.lumaFirstRow;
        for (uint32_t k = 0; k < fit::kGroupColumns / 2; ++k)
            chromaRow[k] = plan_.chromaRows[g * fit::kGroupColumns / 2 + k].first / key.chromaStride -
                           plan_.chromaFirstRow;
        // Frame columns run up the picture, so the lowest row is usually at the end of the group
        // and has to be searched for.
        group.lumaRow = *std::min_element(std::begin(lumaRow), std::end(lumaRow));
        group.chromaRow = *std::min_element(std::begin(chromaRow), std::end(chromaRow));
        for (uint32_t k = 0; k < fit::kGroupColumns; ++k) {
            const int luma = lumaRow[k] - group.lumaRow, chroma = chromaRow[k / 2] - group.chromaRow;
            // The offsets must stay below 128 for luma and 64 for chroma to be valid indices.
            // Returning false leaves stripsUsable false, so the half-filled groups are not used.
            if (luma >= 128 || chroma >= 64) return false;
            group.luma[k] = uint8_t(luma);
            // In YUYV an even column carries U and an odd one V. The added 64 sends odd columns to
            // the second half of the index range: chroma offset 5 is 5 for U and 69 for V.
            group.chroma[k] = uint8_t(k % 2 ? 64 + chroma : chroma);
        }
    }
    // Lines long enough for the last group's reads whatever its rows.
    lines_.lumaPitch = size_t(plan_.lumaCount) + 128 + 64;
    lines_.chromaPitch = size_t(plan_.chromaCount) + 64 + 64;
    lines_.luma.resize(lines_.lumaPitch * size_t(lumaWindow));
    lines_.u.resize(lines_.chromaPitch * size_t(chromaWindow));
    lines_.v.resize(lines_.chromaPitch * size_t(chromaWindow));
    return true;
}

namespace {

// One output's pair of samples at `at` in a shuffle (bytes of 8- or 16-bit samples relative to
// base) and its pair of weights.
void SetPair(uint8_t* shuffle, int16_t* weights, const Tap& tap, int32_t base, int sampleBytes) {
    // Taps 5 and 6 from base 3 are samples 2 and 3: bytes 2 and 3 for 8-bit samples, bytes 4 to 7
    // for 16-bit ones.
    const int first = (tap.first - base) * sampleBytes, second = (tap.second - base) * sampleBytes;
    if (sampleBytes == 1) {
        // The 0x80 entries put a zero above each byte, widening it to the 16 bits its weight has.
        shuffle[0] = uint8_t(first), shuffle[1] = 0x80, shuffle[2] = uint8_t(second), shuffle[3] = 0x80;
    } else {
        shuffle[0] = uint8_t(first), shuffle[1] = uint8_t(first + 1);
        shuffle[2] = uint8_t(second), shuffle[3] = uint8_t(second + 1);
    }
    weights[0] = int16_t(kWeightOne - tap.weight);
    weights[1] = int16_t(tap.weight);
}

// Whether the taps lie within `span` samples from base.
bool Within(const Tap* taps, size_t count, int32_t base, int32_t span) {
    for (size_t i = 0; i < count; ++i)
        if (std::min(taps[i].first, taps[i].second) < base || std::max(taps[i].first, taps[i].second) >= base + span)
            return false;
    return true;
}

// Looks at both samples of every tap because row taps run backwards, so the first need not be the
// lowest. Count must be at least 1.
int32_t Lowest(const Tap* taps, size_t count) {
    int32_t lowest = taps[0].first;
    for (size_t i = 0; i < count; ++i) lowest = std::min({lowest, taps[i].first, taps[i].second});
    return lowest;
}

}  // namespace

void FrameFit::PlanBlends(const Key& key) {
    // A group reads 8 samples from its start, which may be near the last row. The spare entries
    // keep such a read inside the row's slot, and the zeros give them a defined value.
    blends_.lumaPitch = size_t(plan_.lumaCount) + fit::kBlendSpare;
    blends_.chromaPitch = size_t(plan_.chromaCount) + fit::kBlendSpare;
    blends_.luma.assign(blends_.lumaPitch * kBand, 0);
    blends_.u.assign(blends_.chromaPitch * kBand, 0);
    blends_.v.assign(blends_.chromaPitch * kBand, 0);

    // Down the picture: each band's 16 bytes from its lowest column, within the picture's row.
    const int lumaRowBytes = LumaRowBytes(key.pictureWidth, key.yStep);
    const int chromaRowBytes = ChromaRowBytes(key.pictureWidth, key.chromaXShift, key.chromaStep);
    plan_.blendBands.resize(key.height / kBand);
    for (size_t band = 0; band < plan_.blendBands.size(); ++band) {
        fit::BlendBand& b = plan_.blendBands[band];
        const Tap* luma = &plan_.lumaColumns[band * kBand];
        const Tap* chroma = &plan_.chromaColumns[band * kBand];
        b.lumaBase = Lowest(luma, kBand);
        b.chromaBase = Lowest(chroma, kBand);
        // Only this band falls back to the plain code when its reads do not fit; the others keep
        // the vector path.
        b.usable = b.lumaBase + 16 <= lumaRowBytes && b.chromaBase + 16 <= chromaRowBytes &&
                   Within(luma, kBand, b.lumaBase, 16) && Within(chroma, kBand, b.chromaBase, 16);
        if (!b.usable) continue;
        for (uint32_t row = 0; row < kBand; ++row) {
            SetPair(&b.lumaShuffle[4 * row], &b.lumaWeights[2 * row], luma[row], b.lumaBase, 1);
            SetPair(&b.chromaShuffle[4 * row], &b.chromaWeights[2 * row], chroma[row], b.chromaBase, 1);
        }
    }

    // Along a frame row: each group of 4 reads 8 blended samples from its lowest.
    plan_.rowBlocks.resize(key.width / 16);
    // One flag covers the whole width, so a single group that spreads too far sends every row to
    // the plain code. At two picture rows per frame column four taps span 8 samples and fit; at
    // three they span 11.
    plan_.rowBlocksUsable = true;
    for (size_t block = 0; block < plan_.rowBlocks.size(); ++block) {
        fit::RowBlock& r = plan_.rowBlocks[block];
        for (int vector = 0; vector < 2; ++vector)
            for (int half = 0; half < 2; ++half) {
                // Vector 0 takes columns 0 to 3 and 8 to 11 of the block, vector 1 takes 4 to 7
                // and 12 to 15. A pack that works within 128-bit halves puts these back in
                // sequence.
                const Tap* taps = &plan_.lumaRows[block * 16 + size_t(vector + 2 * half) * 4];
                const int32_t start = Lowest(taps, 4);
                r.lumaStart[vector][half] = start;
                plan_.rowBlocksUsable = plan_.rowBlocksUsable && Within(taps, 4, start, 8);
                for (int i = 0; i < 4; ++i)
                    SetPair(&r.lumaShuffle[vector][16 * half + 4 * i], &r.lumaWeights[vector][8 * half + 2 * i],
                            taps[i], start, 2);
            }
        // U and V are sampled at the same rows, so one set of shuffles and weights serves both.
        for (int half = 0; half < 2; ++half) {
            const Tap* taps = &plan_.chromaRows[block * 8 + size_t(half) * 4];
            const int32_t start = Lowest(taps, 4);
            r.chromaStart[half] = start;
            plan_.rowBlocksUsable = plan_.rowBlocksUsable && Within(taps, 4, start, 8);
            for (int i = 0; i < 4; ++i)
                SetPair(&r.chromaShuffle[16 * half + 4 * i], &r.chromaWeights[8 * half + 2 * i], taps[i], start, 2);
        }
    }
}

void FrameFit::Fit(const PictureLayout& picture, const PictureCut& wanted, uint32_t width, uint32_t height,
                   Sampling sampling, uint8_t* target, size_t bytes) {
    // An odd width would leave a pixel without its chroma pair. Sizes refused here leave the
    // target untouched.
    if (width < 2 || width % 2 || width > kLargestSide || height == 0 || height > kLargestSide) return;
    if (picture.width <= 0 || picture.height <= 0) return;
    // Never outside the picture, whatever cut is asked for.
    PictureCut cut = wanted;
    // The position is clamped before the size, whose limit depends on it: x 120 and width 50 in a
    // picture 100 wide become x 99 and width 1.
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
    // The key holds strides and sizes but no sample pointers, so successive pictures of one layout
    // share a plan.
    if (!planned_ || !(key == key_)) Plan(key);

    const size_t rowBytes = size_t{width} * 2;
    // The target may end inside a row. With 2160 bytes a row and 5000 bytes of room, two rows are
    // written directly and 680 bytes of the third follow below.
    const uint32_t wholeRows = uint32_t(std::min<size_t>(bytes / rowBytes, height));
    const auto fitRows = [&](uint32_t first, uint32_t count, uint8_t* out) {
        if (sampling == Sampling::Bilinear)
            FitBilinear(picture, first, count, out);
        else
            FitNearest(picture, first, count, out);
    };
    fitRows(0, wholeRows, target);
    const size_t rest = std::min(bytes, rowBytes * height) - rowBytes * wholeRows;
    // The row functions write whole rows, so a cut-off one is made in lastRow_ and its beginning
    // copied. Bytes beyond the frame are not written.
    if (rest > 0) {
        lastRow_.resize(rowBytes);
        fitRows(wholeRows, 1, lastRow_.data());
        std::memcpy(target + rowBytes * wholeRows, lastRow_.data(), rest);
    }
}

// The vector kernels take no starting row and begin at frame row 0, so a later start goes to the
// plain loop. Strips come before tiles when the plan allows them.
void FrameFit::FitNearest(const PictureLayout& picture, uint32_t firstRow, uint32_t rows, uint8_t* target) {
    if (firstRow == 0 && plan_.stripsUsable)
        fit::NearestStripsAvx512(plan_, picture, rows, lines_, target);
    else if (firstRow == 0 && kernel_ == QuarterTurnKernel::Avx512)
        fit::NearestAvx512(plan_, picture, rows, target);
    else if (firstRow == 0 && kernel_ == QuarterTurnKernel::Avx2)
        fit::NearestAvx2(plan_, picture, rows, target);
    else
        fit::NearestPlain(plan_, picture, firstRow, rows, target);
}

void FrameFit::FitBilinear(const PictureLayout& picture, uint32_t firstRow, uint32_t rows, uint8_t* target) {
    const bool vector = UsesAvx2(kernel_);
    const size_t rowBytes = size_t{plan_.width} * 2;
    // No band has this number, so the first usable one is blended. The band kernel runs once for
    // its kBand rows, whereas the plain path fills just the slot of the current row.
    uint32_t bandBlended = UINT32_MAX;
    for (uint32_t row = firstRow; row < firstRow + rows; ++row) {
        const uint32_t band = row / kBand;
        if (vector && band < plan_.blendBands.size() && plan_.blendBands[band].usable) {
            if (band != bandBlended) fit::BlendBandAvx2(plan_, picture, band, blends_);
            bandBlended = band;
        } else {
            fit::BlendColumnsPlain(plan_, picture, row, blends_);
        }
        uint8_t* out = target + (row - firstRow) * rowBytes;
        // The choice for the second pass is independent of the first: both ways of blending
        // columns fill the same slots, and either row function can read them.
        if (vector && plan_.rowBlocksUsable)
            fit::BlendRowAvx2(plan_, blends_, row % kBand, out);
        else
            fit::BlendRowPlain(plan_, blends_, row % kBand, out);
    }
}

namespace fit {
namespace {

// Rows of the frame done together: their picture columns lie side by side, so the picture's lines
// they read stay in the cache from one frame row to the next.
constexpr uint32_t kRowBand = 16;
// Frame columns done together before the next band of rows: the picture rows they read stay in the
// cache from band to band.
constexpr uint32_t kColumnBlock = 128;

}  // namespace

void NearestPlain(const Plan& plan, const PictureLayout& picture, uint32_t firstRow, uint32_t rows, uint8_t* target,
                  uint32_t firstPair) {
    const uint32_t pairs = plan.width / 2;
    const Tap* lumaRows = plan.lumaRows.data();
    const Tap* chromaRows = plan.chromaRows.data();
    const size_t rowBytes = size_t{plan.width} * 2;
    constexpr uint32_t kPairBlock = kColumnBlock / 2;
    for (uint32_t band = firstRow; band < firstRow + rows; band += kRowBand) {
        const uint32_t bandEnd = std::min(band + kRowBand, firstRow + rows);
        for (uint32_t block = firstPair; block < pairs; block += kPairBlock) {
            const uint32_t blockEnd = std::min(block + kPairBlock, pairs);
            for (uint32_t row = band; row < bandEnd; ++row) {
                // Because of the turn, a frame row stays in one picture column, fixed here, and
                // the inner loop moves through the picture's rows.
                const uint8_t* y = picture.y + plan.lumaColumns[row].first;
                const uint8_t* u = picture.u + plan.chromaColumns[row].first;
                const uint8_t* v = picture.v + plan.chromaColumns[row].first;
                // The offset counts from pair 0 even when firstPair is larger, so target is still
                // the start of the frame's row.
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

// Completes a tiled frame: unusable bands, then rows below the last whole band, then the columns
// right of the tiles. With 1918 rows, 239 bands cover 1912 and the last 6 are done here. In an
// unusable band the right columns are written twice, with the same values.
void NearestLeftOver(const Plan& plan, const PictureLayout& picture, uint32_t rows, uint32_t tiledColumns,
                     uint8_t* target) {
    const size_t rowBytes = size_t{plan.width} * 2;
    const uint32_t bands = std::min<uint32_t>(rows / kBand, uint32_t(plan.nearestBands.size()));
    for (uint32_t band = 0; band < bands; ++band)
        if (!plan.nearestBands[band].usable)
            NearestPlain(plan, picture, band * kBand, kBand, target + band * kBand * rowBytes);
    if (bands * kBand < rows)
        NearestPlain(plan, picture, bands * kBand, rows - bands * kBand, target + bands * kBand * rowBytes);
    if (tiledColumns < plan.width) NearestPlain(plan, picture, 0, bands * kBand, target, tiledColumns / 2);
}

namespace {

// The two picture columns of a frame row blended down the rows first..last of a plane (in 1/256,
// not yet rounded, less the bias).
void BlendColumns(const uint8_t* plane, int stride, int first, int count, const Tap& column, int16_t* blended) {
    // A blended sample reaches 255 * 256 = 65280, too much for int16_t, so the bias is taken off
    // before it is stored. Keeping the fraction leaves rounding to the second pass.
    const uint8_t* row = plane + size_t(first) * stride;
    for (int r = 0; r < count; ++r, row += stride)
        blended[r] = int16_t(row[column.first] * (kWeightOne - column.weight) + row[column.second] * column.weight -
                             kBlendBias);
}

// Puts the bias back before weighting. Both passes scale by 256, hence the shift by 16, and half
// of that scale is added to round. The largest sum, 65280 * 256 + 32768, still gives 255, so no
// clamp is needed.
inline uint8_t BlendAlong(const int16_t* blended, const Tap& tap) {
    const int32_t first = blended[tap.first] + kBlendBias, second = blended[tap.second] + kBlendBias;
    return static_cast<uint8_t>((first * (kWeightOne - tap.weight) + second * tap.weight + kWeightOne * kWeightOne / 2) >>
                                16);
}

}  // namespace

void BlendColumnsPlain(const Plan& plan, const PictureLayout& picture, uint32_t row, Blends& blends) {
    // The slot repeats every kBand rows, so a row must be read out before the row kBand further on
    // is blended.
    const uint32_t slot = row % kBand;
    BlendColumns(picture.y, picture.yStride, plan.lumaFirstRow, plan.lumaCount, plan.lumaColumns[row], blends.Luma(slot));
    BlendColumns(picture.u, picture.chromaStride, plan.chromaFirstRow, plan.chromaCount, plan.chromaColumns[row],
                 blends.U(slot));
    BlendColumns(picture.v, picture.chromaStride, plan.chromaFirstRow, plan.chromaCount, plan.chromaColumns[row],
                 blends.V(slot));
}

// A caller that has already done the left of a row can finish it through firstPair. Out is the
// start of the row in either case.
void BlendRowPlain(const Plan& plan, const Blends& blends, uint32_t slot, uint8_t* out, uint32_t firstPair) {
    const int16_t* luma = blends.Luma(slot);
    const int16_t* u = blends.U(slot);
    const int16_t* v = blends.V(slot);
    out += size_t{firstPair} * 4;
    for (uint32_t pair = firstPair; pair < plan.width / 2; ++pair, out += 4) {
        const Tap& c = plan.chromaRows[pair];
        out[0] = BlendAlong(luma, plan.lumaRows[2 * pair]);
        out[1] = BlendAlong(u, c);
        out[2] = BlendAlong(luma, plan.lumaRows[2 * pair + 1]);
        out[3] = BlendAlong(v, c);
    }
}

}  // namespace fit
}  // namespace camlink::webcam
