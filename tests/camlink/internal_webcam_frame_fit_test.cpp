// The webcam's frame fit: a picture in each YUV layout a camera gives, cut, turned a quarter turn
// clockwise, scaled and packed into the stream's Y0 U Y1 V frame; the vector kernels against the
// plain one; reads shorter than a frame; the portrait cut of the digital zoom.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "usb/webcam/frame_fit.h"

namespace {

using camlink::QuarterTurnKernel;
using camlink::webcam::FrameFit;
using camlink::webcam::PictureCut;
using camlink::webcam::PictureLayout;
using camlink::webcam::PortraitCut;

// A picture of random samples laid out as a camera would give it; Y(x, y), U(x, y) and V(x, y) read
// the samples back by picture (or chroma) position.
struct Picture {
    std::string format;
    int width, height;
    std::vector<uint8_t> bytes;
    PictureLayout layout;

    Picture(std::string name, int w, int h, uint32_t seed) : format(std::move(name)), width(w), height(h) {
        PictureLayout& l = layout;
        l.width = w;
        l.height = h;
        const int padding = 24;  // rows longer than the picture, as a camera's buffers may be
        if (format == "YUY2" || format == "UYVY") {
            const int stride = w * 2 + padding;
            bytes.resize(size_t(stride) * h);
            const bool yFirst = format == "YUY2";
            l.y = bytes.data() + (yFirst ? 0 : 1);
            l.u = bytes.data() + (yFirst ? 1 : 0);
            l.v = bytes.data() + (yFirst ? 3 : 2);
            l.yStride = l.chromaStride = stride;
            l.yStep = 2;
            l.chromaStep = 4;
            l.chromaXShift = 1;
            l.chromaYShift = 0;
        } else if (format == "NV12") {
            const int stride = w + padding;
            bytes.resize(size_t(stride) * h + size_t(stride) * (h / 2));
            l.y = bytes.data();
            l.u = bytes.data() + size_t(stride) * h;
            l.v = l.u + 1;
            l.yStride = l.chromaStride = stride;
            l.chromaStep = 2;
        } else {  // planar: I420 (quarter chroma), Y42B (half), Y444 (full)
            const int xShift = format == "Y444" ? 0 : 1, yShift = format == "I420" ? 1 : 0;
            const int stride = w + padding, chromaStride = (w >> xShift) + padding;
            const size_t chromaBytes = size_t(chromaStride) * (h >> yShift);
            bytes.resize(size_t(stride) * h + 2 * chromaBytes);
            l.y = bytes.data();
            l.u = bytes.data() + size_t(stride) * h;
            l.v = l.u + chromaBytes;
            l.yStride = stride;
            l.chromaStride = chromaStride;
            l.chromaXShift = xShift;
            l.chromaYShift = yShift;
        }
        std::mt19937 random(seed);
        for (uint8_t& b : bytes) b = uint8_t(random());
    }
    uint8_t Y(int x, int y) const { return layout.y[size_t(y) * layout.yStride + size_t(x) * layout.yStep]; }
    uint8_t U(int x, int y) const { return layout.u[size_t(y) * layout.chromaStride + size_t(x) * layout.chromaStep]; }
    uint8_t V(int x, int y) const { return layout.v[size_t(y) * layout.chromaStride + size_t(x) * layout.chromaStep]; }
};

std::vector<uint8_t> Fit(FrameFit& fit, const Picture& picture, const PictureCut& cut, uint32_t width,
                         uint32_t height, FrameFit::Sampling sampling, size_t bytes = 0) {
    if (bytes == 0) bytes = size_t{width} * height * 2;
    std::vector<uint8_t> frame(bytes + 64, 0xA5);  // what follows the read must stay as it was
    fit.Fit(picture.layout, cut, width, height, sampling, frame.data(), bytes);
    for (size_t i = bytes; i < frame.size(); ++i)
        if (frame[i] != 0xA5) ADD_FAILURE() << "written past the read at " << i;
    frame.resize(bytes);
    return frame;
}

const char* const kLayouts[] = {"I420", "NV12", "YUY2", "UYVY", "Y42B", "Y444"};

// The frame fit's kernels this processor runs: the plain loops (what the portable and SSE
// conversions get) and the AVX2 and AVX-512 forms.
std::vector<QuarterTurnKernel> Kernels() {
    std::vector<QuarterTurnKernel> kernels;
    for (QuarterTurnKernel kernel : {QuarterTurnKernel::Portable, QuarterTurnKernel::Avx2, QuarterTurnKernel::Avx512})
        if (camlink::QuarterTurnKernelAvailable(kernel)) kernels.push_back(kernel);
    return kernels;
}

// At the turned picture's own size every frame pixel is one picture pixel: frame row r is picture
// column r, frame column c is picture row H - 1 - c (the picture's top at the rows' right-hand end).
// A pixel pair's chroma is that of its first pixel's place.
TEST(WebcamFrameFit, EachLayoutIsTurnedPixelForPixel) {
    for (const char* format : kLayouts) {
        for (const QuarterTurnKernel kernel : Kernels()) {
            for (const auto sampling : {FrameFit::Sampling::Nearest, FrameFit::Sampling::Bilinear}) {
                SCOPED_TRACE(std::string(format) + " " + std::string(camlink::QuarterTurnKernelName(kernel)) +
                             (sampling == FrameFit::Sampling::Bilinear ? " bilinear" : " nearest"));
                const Picture picture(format, 72, 48, 7);
                FrameFit fit(kernel);
                const uint32_t width = 48, height = 72;
                const auto frame = Fit(fit, picture, {0, 0, 72, 48}, width, height, sampling);
                const int xs = picture.layout.chromaXShift, ys = picture.layout.chromaYShift;
                int wrong = 0;
                for (uint32_t r = 0; r < height; ++r)
                    for (uint32_t c = 0; c < width; c += 2) {
                        const uint8_t* p = &frame[(size_t{r} * width + c) * 2];
                        const int px = int(r), py = int(width) - 1 - int(c);
                        wrong += p[0] != picture.Y(px, py) || p[2] != picture.Y(px, py - 1);
                        // Bilinear chroma is taken between the pair's two pixels (and between the
                        // luma's for halved chroma columns): a blend, not one sample.
                        if (sampling == FrameFit::Sampling::Nearest)
                            wrong += p[1] != picture.U(px >> xs, py >> ys) || p[3] != picture.V(px >> xs, py >> ys);
                    }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// Each vector kernel gives the plain kernel's frame, byte for byte, in both samplings, over the
// cuts the zoom makes, the live and capture sizes, frames whose width is no multiple of a tile,
// pictures whose cut reaches their right-hand edge (where 16 bytes cannot be read at once) and
// pictures whose columns lie too far apart for a band (a large picture into a small frame).
TEST(WebcamFrameFit, VectorKernelsEqualThePlainOne) {
    if (Kernels().size() < 2) GTEST_SKIP() << "no vector kernel on this processor";
    struct Case {
        const char* format;
        int width, height;
        uint32_t frameWidth, frameHeight;
    };
    const Case cases[] = {
        {"I420", 1280, 720, 960, 540},  {"I420", 1280, 720, 1920, 1080}, {"NV12", 1920, 1080, 960, 540},
        {"YUY2", 640, 480, 1920, 1080}, {"Y42B", 1280, 720, 650, 366},   {"I420", 480, 640, 960, 540},
        {"YUY2", 1920, 1080, 960, 540}, {"Y444", 320, 240, 96, 17},      {"UYVY", 1920, 1080, 1920, 1080},
        {"NV12", 1920, 1080, 200, 60},
    };
    for (const Case& c : cases) {
        const Picture picture(c.format, c.width, c.height, 11);
        for (const double magnification : {1.0, 1.37, 4.0}) {
            const PictureCut cut = PortraitCut(c.width, c.height, magnification);
            for (const auto sampling : {FrameFit::Sampling::Nearest, FrameFit::Sampling::Bilinear}) {
                FrameFit plain(QuarterTurnKernel::Portable);
                const auto expected = Fit(plain, picture, cut, c.frameWidth, c.frameHeight, sampling);
                for (const QuarterTurnKernel kernel : Kernels()) {
                    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" +
                                 std::to_string(c.height) + " to " + std::to_string(c.frameWidth) + "x" +
                                 std::to_string(c.frameHeight) + " at " + std::to_string(magnification) + " " +
                                 std::string(camlink::QuarterTurnKernelName(kernel)) +
                                 (sampling == FrameFit::Sampling::Bilinear ? " bilinear" : " nearest"));
                    FrameFit fit(kernel);
                    EXPECT_TRUE(Fit(fit, picture, cut, c.frameWidth, c.frameHeight, sampling) == expected);
                }
            }
        }
    }
}

// A read shorter than the frame gets the frame's first bytes, a partial row too, and nothing
// beyond; a read longer than the frame gets the frame.
TEST(WebcamFrameFit, ShortReadsGetTheFramesFirstBytes) {
    const Picture picture("I420", 1280, 720, 3);
    const PictureCut cut = PortraitCut(1280, 720, 1);
    for (const auto sampling : {FrameFit::Sampling::Nearest, FrameFit::Sampling::Bilinear}) {
        FrameFit fit;
        const auto whole = Fit(fit, picture, cut, 960, 540, sampling);
        for (const size_t bytes : {size_t{1}, size_t{1920 * 2 + 6}, size_t{1920 * 539 + 1}, whole.size() - 2}) {
            SCOPED_TRACE(bytes);
            const auto part = Fit(fit, picture, cut, 960, 540, sampling, bytes);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
        }
    }
}

// Scaling up a picture whose luma rises by 4 from each picture row to the next (and is flat along
// the rows): bilinear sampling gives the values in between, nearest sampling only picture values.
TEST(WebcamFrameFit, PhotographsAreSampledSmoothly) {
    Picture picture("Y444", 64, 48, 1);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) picture.bytes[size_t(y) * picture.layout.yStride + x] = uint8_t(4 * y + 20);
    const PictureCut cut{0, 0, 64, 48};
    FrameFit fit;
    const auto smooth = Fit(fit, picture, cut, 192, 256, FrameFit::Sampling::Bilinear);
    const auto nearest = Fit(fit, picture, cut, 192, 256, FrameFit::Sampling::Nearest);
    int between = 0, offGrid = 0;
    for (uint32_t c = 0; c + 1 < 192; ++c) {
        const int a = smooth[c * 2], b = smooth[(c + 1) * 2];
        EXPECT_LE(a - b, 2) << "falls by the picture's step over 4 frame columns, never rises: " << c;
        EXPECT_GE(a - b, 0) << c;
        between += (a - 20) % 4 != 0;
        offGrid += (nearest[c * 2] - 20) % 4 != 0;
    }
    EXPECT_GT(between, 100);
    EXPECT_EQ(offGrid, 0);
    EXPECT_NEAR(smooth[0], 20 + 4 * 47, 2) << "bottom of the picture at the left";
    EXPECT_NEAR(smooth[191 * 2], 20, 2) << "top at the right";
}

// The zoom's cut: the centre 1/magnification of the picture, of that the largest 9:16 part about
// the centre, at even offsets; never outside the picture.
TEST(WebcamFrameFit, PortraitCutOfTheZoom) {
    struct Case {
        int width, height;
        double magnification;
        PictureCut cut;
    };
    const Case cases[] = {
        {1280, 720, 1, {438, 0, 404, 720}},    {1280, 720, 4, {590, 270, 100, 180}},
        {640, 480, 1, {186, 0, 268, 480}},     {1920, 1080, 2, {808, 270, 304, 540}},
        {480, 1000, 1, {0, 74, 480, 852}},     {1280, 720, 0.5, {438, 0, 404, 720}},
        {2, 2, 4, {0, 0, 2, 2}},
    };
    for (const Case& c : cases) {
        const PictureCut cut = PortraitCut(c.width, c.height, c.magnification);
        EXPECT_EQ(cut, c.cut) << c.width << "x" << c.height << " at " << c.magnification << ": " << cut.x << ","
                              << cut.y << " " << cut.width << "x" << cut.height;
    }
}

}  // namespace
