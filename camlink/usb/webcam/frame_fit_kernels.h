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
// Frame columns of a strip's column group: one 64-byte vector of luma.
constexpr uint32_t kGroupColumns = 64;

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

// Nearest sampling with AVX-512 in strips: consecutive frame rows whose luma lies within the luma
// window's bytes of each picture row from lumaWindow on, and their chroma within the chroma
// window's from chromaWindow. Those bytes of every picture row of the cut are turned into picture
// columns (lines, one per byte) once per strip; each frame row then picks its samples from its line.
struct NearestStrip {
    uint32_t firstRow = 0, rows = 0;
    int32_t lumaWindow = 0, chromaWindow = 0;
};
// A strip's windows: 16 or 32 bytes, each a whole number of 16-byte turns.
constexpr int kTurnBytes = 16, kLargestWindow = 32;

// Nearest sampling with AVX-512 in strips, per 64 frame columns: the lowest picture row they read
// (counted from the cut's first, luma and chroma) and each column's row from there: luma[k] for
// frame column k (below 128), chroma[k] for the pixel pair k / 2, U at even k, V (plus 64) at odd k
// (the pairs' rows lie below 64 from chromaRow).
struct ColumnGroup {
    int32_t lumaRow = 0, chromaRow = 0;
    uint8_t luma[64] = {}, chroma[64] = {};
};

// A strip's lines: the picture columns of the luma window and of each chroma window, one line
// per byte, a sample per picture row of the cut, with room for a group's 128-byte (luma) and 64-byte
// (chroma) reads past the last row.
struct StripLines {
    std::vector<uint8_t> luma, u, v;
    size_t lumaPitch = 0, chromaPitch = 0;
};

struct Plan {
    uint32_t width = 0, height = 0;
    // Per frame row: the picture column (byte offsets along a row) of its luma and chroma.
    std::vector<Tap> lumaColumns, chromaColumns;
    // Per frame column, of its luma, and per pixel pair, of its chroma: the picture row (nearest:
    // byte offsets; bilinear: rows counted from the first blended one).
    std::vector<Tap> lumaRows, chromaRows;
    std::vector<NearestBand> nearestBands;
    // Nearest sampling in strips (AVX-512), when every strip and group fits the reads above.
    std::vector<NearestStrip> strips;
    int lumaWindowBytes = 0, chromaWindowBytes = 0;
    std::vector<ColumnGroup> columnGroups;
    bool stripsUsable = false;
    // The picture rows of the cut (luma and chroma): the rows bilinear sampling blends, the rows the
    // strips' lines hold.
    int lumaFirstRow = 0, lumaCount = 0, chromaFirstRow = 0, chromaCount = 0;
    // Bilinear: the bands and the blocks along a row.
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
// The same in strips (plan.stripsUsable), through the lines.
void NearestStripsAvx512(const Plan& plan, const PictureLayout& picture, uint32_t rows, StripLines& lines,
                         uint8_t* target);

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
