// The frame fit's tables and its kernels: the plain loops every processor runs, and AVX2 and
// AVX-512 forms that write the same bytes (frame_fit_avx2.cpp, frame_fit_avx512.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camlink::webcam {

// Where the samples of one picture are: for each of Y, U and V its first sample, the bytes from one
// row to the next and from one sample to the next along a row. U and V share their row stride.
struct PictureLayout {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int yStride = 0, chromaStride = 0;
    int yStep = 1, chromaStep = 1;
    int chromaXShift = 1, chromaYShift = 1;  // chroma resolution: width >> x, height >> y
    int width = 0, height = 0;
};

namespace fit {

constexpr int kWeightOne = 256;
// Frame rows a vector kernel does together; a band's picture columns lie within 16 bytes.
constexpr uint32_t kBand = 8;

// Where one frame sample comes from: two neighbouring picture samples and the second one's weight
// (0 to 256; nearest sampling uses the first alone).
struct Tap {
    int32_t first = 0, second = 0, weight = 0;
};

// Nearest sampling, per band: where in 16 bytes read at the band's first column each row's luma
// and chroma sample are; not usable when the band cannot be read that way (its columns too far
// apart, or too near the picture's right edge).
struct NearestBand {
    bool usable = false;
    uint8_t luma[16] = {}, chroma[16] = {};
};

// Bilinear sampling, per band: the 16 bytes read from each picture row at `base` hold the two
// picture columns of all 8 frame rows; the shuffle spreads them into 16-bit pairs (rows 0 to 3 in
// the low half, 4 to 7 in the high half) for the pairs of weights.
struct BlendBand {
    bool usable = false;
    int32_t lumaBase = 0, chromaBase = 0;
    uint8_t lumaShuffle[32] = {}, chromaShuffle[32] = {};
    int16_t lumaWeights[16] = {}, chromaWeights[16] = {};
};

// Bilinear sampling along a frame row, per 16 pixels: each group of 4 (luma) or of 4 pixel pairs
// (chroma) reads 8 blended samples from its start and picks each output's two of them. Luma
// vector v holds groups v (low half) and v + 2 (high half); chroma pairs 0 to 3 and 4 to 7.
struct RowBlock {
    int32_t lumaStart[2][2] = {}, chromaStart[2] = {};
    uint8_t lumaShuffle[2][32] = {}, chromaShuffle[32] = {};
    int16_t lumaWeights[2][16] = {}, chromaWeights[16] = {};
};

struct Plan {
    uint32_t width = 0, height = 0;
    // Per frame row: the picture column (byte offsets along a row) of its luma and chroma.
    std::vector<Tap> lumaColumns, chromaColumns;
    // Per frame column, of its luma, and per pixel pair, of its chroma: the picture row (nearest:
    // byte offsets; bilinear: rows counted from the first blended one).
    std::vector<Tap> lumaRows, chromaRows;
    std::vector<NearestBand> nearestBands;
    // Bilinear: the picture rows blended, the bands and the blocks along a row.
    int lumaFirstRow = 0, lumaCount = 0, chromaFirstRow = 0, chromaCount = 0;
    std::vector<BlendBand> blendBands;
    std::vector<RowBlock> rowBlocks;
    bool rowBlocksUsable = false;
};

// A band's frame rows' two picture columns blended down the picture (in 1/256, less 32768 so that
// they fit 16 signed bits), one array per frame row (slot = frame row % 8), picture row by row.
struct Blends {
    std::vector<int16_t> luma, u, v;
    size_t lumaPitch = 0, chromaPitch = 0;
    int16_t* Luma(uint32_t slot) { return luma.data() + slot * lumaPitch; }
    int16_t* U(uint32_t slot) { return u.data() + slot * chromaPitch; }
    int16_t* V(uint32_t slot) { return v.data() + slot * chromaPitch; }
    const int16_t* Luma(uint32_t slot) const { return luma.data() + slot * lumaPitch; }
    const int16_t* U(uint32_t slot) const { return u.data() + slot * chromaPitch; }
    const int16_t* V(uint32_t slot) const { return v.data() + slot * chromaPitch; }
};
// Blended samples past a row's last one that a vector kernel may read (never uses).
constexpr size_t kBlendSpare = 16;
constexpr int32_t kBlendBias = 32768;

// Nearest sampling: frame rows [firstRow, firstRow + rows), pixel pairs from firstPair on, into
// target (firstRow's start). The vector forms do rows [0, rows) and leave to the plain one what
// their tiles cannot do.
void NearestPlain(const Plan& plan, const PictureLayout& picture, uint32_t firstRow, uint32_t rows, uint8_t* target,
                  uint32_t firstPair = 0);
void NearestAvx2(const Plan& plan, const PictureLayout& picture, uint32_t rows, uint8_t* target);
// What a vector form's tiles leave of rows [0, rows), plainly: bands that cannot be read 16 bytes
// at a time, the rows after the last whole band, the columns from tiledColumns on.
void NearestLeftOver(const Plan& plan, const PictureLayout& picture, uint32_t rows, uint32_t tiledColumns,
                     uint8_t* target);
void NearestAvx512(const Plan& plan, const PictureLayout& picture, uint32_t rows, uint8_t* target);

// Bilinear sampling: the frame row's picture columns blended into its slot; with AVX2 the whole
// band's at once (a usable band).
void BlendColumnsPlain(const Plan& plan, const PictureLayout& picture, uint32_t row, Blends& blends);
void BlendBandAvx2(const Plan& plan, const PictureLayout& picture, uint32_t band, Blends& blends);
// Then along the frame row from its slot: pixel pairs from firstPair on; the AVX2 form needs
// plan.rowBlocksUsable.
void BlendRowPlain(const Plan& plan, const Blends& blends, uint32_t slot, uint8_t* out, uint32_t firstPair = 0);
void BlendRowAvx2(const Plan& plan, const Blends& blends, uint32_t slot, uint8_t* out);

}  // namespace fit
}  // namespace camlink::webcam
