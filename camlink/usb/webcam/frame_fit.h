// A webcam picture made into the stream's frame in one pass: the cut (digital zoom and the upright
// portrait), a quarter turn clockwise (the library turns it back), the scale to the frame's size
// and the packing into YUV 4:2:2 (Y0 U Y1 V). The picture is 8-bit YUV in any common layout
// (planar, semi-planar or packed, chroma at full, half or quarter resolution), read in place.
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

// The part of the picture that fills the frame, in picture pixels.
struct PictureCut {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PictureCut&, const PictureCut&) = default;
};

// The cut of a width x height picture at that magnification: its centre 1/magnification, and of
// that the largest 9:16 part about the centre, at even offsets.
PictureCut PortraitCut(int width, int height, double magnification);

// Where one frame sample comes from: two neighbouring picture samples and the second one's weight
// (0 to 256; nearest sampling uses the first alone).
struct FrameFitTap {
    int32_t first = 0, second = 0, weight = 0;
};

class FrameFit {
public:
    enum class Sampling { Nearest, Bilinear };

    FrameFit();

    // Whether the processor's vector kernel is used for nearest sampling (tests compare it with the
    // plain one, which every processor runs).
    static bool VectorKernelAvailable();
    void UseVectorKernel(bool use) { vector_ = use && VectorKernelAvailable(); }

    // Writes the first `bytes` bytes of the width x height frame (width even) made of the cut of
    // the picture into target. Nearest sampling is the live picture's, bilinear the photograph's.
    void Fit(const PictureLayout& picture, const PictureCut& cut, uint32_t width, uint32_t height,
             Sampling sampling, uint8_t* target, size_t bytes);

private:
    struct Key {
        int yStride = 0, chromaStride = 0, yStep = 0, chromaStep = 0, chromaXShift = 0, chromaYShift = 0;
        int pictureWidth = 0, pictureHeight = 0;
        PictureCut cut;
        uint32_t width = 0, height = 0;
        Sampling sampling = Sampling::Nearest;
        friend bool operator==(const Key&, const Key&) = default;
    };
    using Tap = FrameFitTap;
    void Plan(const Key& key);
    // Frame rows [firstRow, firstRow + rows) from pixel pair firstPair on, into target (firstRow's start).
    void FitRows(const PictureLayout& picture, uint32_t firstRow, uint32_t rows, uint8_t* target,
                 uint32_t firstPair = 0) const;
    void FitRowsVector(const PictureLayout& picture, uint32_t rows, uint8_t* target) const;
    void FitRowsBilinear(const PictureLayout& picture, uint32_t firstRow, uint32_t rows, uint8_t* target) const;

    Key key_;
    bool planned_ = false;
    // Per frame row: the picture column (byte offsets along a row) of its luma and chroma.
    std::vector<Tap> lumaColumns_, chromaColumns_;
    // Per frame column: the picture row (byte offsets) of its luma; per pixel pair, of its chroma.
    std::vector<Tap> lumaRows_, chromaRows_;
    // Per band of 8 frame rows, for the vector kernel: where in 16 bytes read at the band's first
    // column each row's luma and chroma sample are, or none when the band cannot be read that way
    // (its columns too far apart, or too near the picture's right edge).
    struct BandShuffle {
        bool usable = false;
        uint8_t luma[16] = {}, chroma[16] = {};
    };
    std::vector<BandShuffle> bands_;
    bool vector_ = VectorKernelAvailable();
    // Bilinear sampling: a frame row's two picture columns blended, per picture row of the cut
    // (written while reading: the reader's own).
    mutable std::vector<int32_t> lumaBlend_, uBlend_, vBlend_;
    int lumaFirstRow_ = 0, chromaFirstRow_ = 0;
    // The last, partly wanted row of a short read.
    std::vector<uint8_t> lastRow_;
};

}  // namespace camlink::webcam
