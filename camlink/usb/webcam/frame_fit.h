// A webcam picture made into the stream's frame in one pass: the cut (digital zoom and the upright
// portrait), a quarter turn clockwise (the library turns it back), the scale to the frame's size
// and the packing into YUV 4:2:2 (Y0 U Y1 V). The picture is 8-bit YUV in any common layout
// (planar, semi-planar or packed, chroma at full, half or quarter resolution), read in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/convert_kernels.h"
#include "usb/webcam/frame_fit_kernels.h"

namespace camlink::webcam {

// The part of the picture that fills the frame, in picture pixels.
struct PictureCut {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PictureCut&, const PictureCut&) = default;
};

// The cut of a width x height picture at that magnification: its centre 1/magnification, and of
// that the largest 9:16 part about the centre, at even offsets.
PictureCut PortraitCut(int width, int height, double magnification);

class FrameFit {
public:
    enum class Sampling { Nearest, Bilinear };

    // The kernel the library's conversions use picks the frame fit's: AVX-512 or AVX2 where the
    // conversion runs one, the plain loops otherwise (tests pass each kernel the processor runs).
    explicit FrameFit(QuarterTurnKernel kernel = ActiveQuarterTurnKernel());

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
    void Plan(const Key& key);
    void PlanNearestBands(const Key& key);
    bool PlanStrips(const Key& key);
    void PlanBlends(const Key& key);
    // Frame rows [firstRow, firstRow + rows) into target (firstRow's start).
    void FitNearest(const PictureLayout& picture, uint32_t firstRow, uint32_t rows, uint8_t* target);
    void FitBilinear(const PictureLayout& picture, uint32_t firstRow, uint32_t rows, uint8_t* target);

    QuarterTurnKernel kernel_;
    Key key_;
    bool planned_ = false;
    fit::Plan plan_;
    fit::Blends blends_;      // the bilinear pass's band of blended picture columns
    fit::StripLines lines_;   // the AVX-512 nearest pass's strip of picture columns
    // The last, partly wanted row of a short read.
    std::vector<uint8_t> lastRow_;
};

}  // namespace camlink::webcam
