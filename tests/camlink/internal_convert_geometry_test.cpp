// Frame conversion: rotations, flags, cropping, fallback, formats, decimation and pass-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "internal_convert_reference.h"
#include "src/convert.h"
#include "src/convert_decimate.h"
#include "src/convert_kernels.h"
#include "src/convert_pixels.h"
#include "src/convert_rect.h"

using camlink::ConvertFrame;
using camlink::FrameGeometry;
using camlink::WorkBuffers;
using Bytes = std::vector<uint8_t>;

namespace {

// Output geometry with no crop over a window of the same size; raw readout to match.
FrameGeometry Geometry(int format, int rotation, int w, int h) {
    FrameGeometry g;
    g.pixelFormat = static_cast<uint16_t>(format);
    g.effectiveRotation = static_cast<uint16_t>(rotation);
    g.width = g.windowWidth = static_cast<uint16_t>(w);
    g.height = g.windowHeight = static_cast<uint16_t>(h);
    const bool quarter = rotation == 90 || rotation == 270;
    g.sensorModeWidth = quarter ? h : w;
    g.sensorModeHeight = quarter ? w : h;
    g.outputFrameBytes = w * h * convert_test::BytesPerPixel(format);
    return g;
}

uint32_t RawBytes(const FrameGeometry& g) { return g.sensorModeWidth * g.sensorModeHeight * 2; }

// A raw frame whose Y samples count 1, 2, 3 ... in reading order; chroma neutral.
Bytes CountingRaw(const FrameGeometry& g) {
    Bytes raw(RawBytes(g), 128);
    for (size_t i = 0; i < raw.size() / 2; ++i) raw[2 * i] = static_cast<uint8_t>(1 + i);
    return raw;
}

Bytes RandomRaw(const FrameGeometry& g, unsigned seed) {
    std::mt19937 random(seed);
    Bytes raw(RawBytes(g));
    for (auto& b : raw) b = static_cast<uint8_t>(random());
    return raw;
}

Bytes Convert(const FrameGeometry& g, const Bytes& raw, WorkBuffers work = {}) {
    Bytes out(g.outputFrameBytes, 0xEE);
    const auto written = ConvertFrame(g, raw.data(), static_cast<uint32_t>(raw.size()), out.data(),
                                      static_cast<uint32_t>(out.size()), work);
    EXPECT_EQ(written, static_cast<uint32_t>(g.outputFrameBytes));
    return out;
}

}  // namespace

// Luma output of a 2-row raw frame (Y 1..8), by hand from the rectangle mapping and quarter turns.
TEST(ConvertGeometry, RotationsAndFlagsPlaceEveryPixel) {
    struct Case {
        int rotation, flip, mirror;
        Bytes expected;
    };
    const Case cases[] = {
        // Raw rows 1 2 3 4 / 5 6 7 8, window 4 x 2.
        {0, 0, 0, {5, 6, 7, 8, 1, 2, 3, 4}},  // first raw row is the last row in memory
        {0, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0, 0, 1, {8, 7, 6, 5, 4, 3, 2, 1}},
        {0, 1, 1, {4, 3, 2, 1, 8, 7, 6, 5}},
        {180, 0, 0, {5, 6, 7, 8, 1, 2, 3, 4}},
        // Quarter turns: window 2 x 4, raw rows 4 pixels long.
        {270, 0, 0, {1, 5, 2, 6, 3, 7, 4, 8}},
        {270, 1, 0, {4, 8, 3, 7, 2, 6, 1, 5}},
        {270, 0, 1, {5, 1, 6, 2, 7, 3, 8, 4}},
        {90, 0, 0, {8, 4, 7, 3, 6, 2, 5, 1}},
        {90, 1, 0, {5, 1, 6, 2, 7, 3, 8, 4}},
        {90, 0, 1, {4, 8, 3, 7, 2, 6, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " flip " << c.flip << " mirror " << c.mirror);
        const bool quarter = c.rotation == 90 || c.rotation == 270;
        FrameGeometry g = Geometry(6, c.rotation, quarter ? 2 : 4, quarter ? 4 : 2);
        g.flipRows = static_cast<uint16_t>(c.flip);
        g.mirrorRows = static_cast<uint16_t>(c.mirror);
        EXPECT_EQ(Convert(g, CountingRaw(g)), c.expected);
    }
}

TEST(ConvertGeometry, CropOriginDependsOnRotation) {
    struct Case {
        int rotation, W, H, w, h, x, y;
        Bytes expected;
    };
    const Case cases[] = {
        {0, 4, 2, 2, 1, 0, 0, {1, 2}},
        {180, 4, 2, 2, 1, 0, 0, {7, 8}},  // measured from the opposite corner
        {270, 2, 4, 1, 2, 1, 1, {6, 7}},
        {90, 2, 4, 1, 2, 1, 1, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        FrameGeometry g = Geometry(6, c.rotation, c.W, c.H);
        g.width = static_cast<uint16_t>(c.w), g.height = static_cast<uint16_t>(c.h);
        g.offsetX = static_cast<uint16_t>(c.x), g.offsetY = static_cast<uint16_t>(c.y);
        g.outputFrameBytes = c.w * c.h;
        EXPECT_EQ(Convert(g, CountingRaw(g)), c.expected);
    }
}

TEST(ConvertGeometry, MirroredBgrPixelKeepsItsByteOrder) {
    FrameGeometry g = Geometry(2, 0, 4, 1);
    // Pixel 0: Y 128 with U 255 (blue clamps to 255); pixel 1: Y 16 with the same U; then black.
    Bytes raw = {128, 255, 16, 128, 16, 128, 16, 128};
    g.mirrorRows = 1;
    EXPECT_EQ(Convert(g, raw), (Bytes{0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 80, 130}));
}

// The program's geometry: a quarter turn that is a plain transpose of the raw frame.
TEST(ConvertGeometry, ProgramRotationTransposesTheReadout) {
    FrameGeometry g = Geometry(2, 270, 54, 96);
    const Bytes raw = RandomRaw(g, 7);
    const Bytes out = Convert(g, raw);
    for (int row = 0; row < 96; ++row) {
        for (int col = 0; col < 54; ++col) {
            const size_t pair = (static_cast<size_t>(col) * 96 + row / 2 * 2) * 2;
            auto bgr = convert_test::FormulaBgr(raw[pair + (row % 2) * 2], raw[pair + 1], raw[pair + 3]);
            const size_t at = (static_cast<size_t>(row) * 54 + col) * 3;
            ASSERT_EQ(Bytes(out.begin() + at, out.begin() + at + 3), Bytes(bgr.begin(), bgr.end()))
                << "row " << row << " col " << col;
        }
    }
}

// Every rotation, flag, format and crop (odd sizes and offsets included) against the literal model,
// on frames large enough to span several bands of the tiled quarter turn.
TEST(ConvertGeometry, MatchesLiteralModelAcrossGeometries) {
    struct Crop {
        int W, H, w, h, x, y;
    };
    const Crop crops[] = {{70, 40, 70, 40, 0, 0}, {70, 40, 33, 17, 16, 5}, {70, 40, 41, 39, 3, 0},
                          {70, 41, 70, 41, 0, 0}, {7, 3, 7, 3, 0, 0}};
    unsigned seed = 1;
    for (int format : {2, 4, 6}) {
        for (int rotation : {0, 90, 180, 270}) {
            for (const Crop& c : crops) {
                for (int flags = 0; flags < 4; ++flags) {
                    SCOPED_TRACE(testing::Message() << "format " << format << " rotation " << rotation << " crop "
                                                    << c.w << "x" << c.h << "+" << c.x << "+" << c.y << " flags "
                                                    << flags);
                    FrameGeometry g = Geometry(format, rotation, c.W, c.H);
                    g.width = static_cast<uint16_t>(c.w), g.height = static_cast<uint16_t>(c.h);
                    g.offsetX = static_cast<uint16_t>(c.x), g.offsetY = static_cast<uint16_t>(c.y);
                    g.flipRows = flags & 1, g.mirrorRows = (flags >> 1) & 1;
                    g.outputFrameBytes = c.w * c.h * convert_test::BytesPerPixel(format);
                    const Bytes raw = RandomRaw(g, seed++);
                    ASSERT_EQ(Convert(g, raw), convert_test::ConvertModel(g, raw));
                }
            }
        }
    }
}

// Every kernel of the quarter turn against the tables converting a pair at a time: both row orders
// and mirror directions, widths with and without a partial last vector, bands with and without a
// remainder (of 1, 2, 3 rows and more, odd and even).
TEST(ConvertGeometry, EveryQuarterTurnKernelMatchesTheTables) {
    struct Shape {
        uint32_t columns, rows;
    };
    for (const camlink::QuarterTurnKernel kernel : camlink::kQuarterTurnKernels) {
        if (!camlink::QuarterTurnKernelAvailable(kernel)) continue;
        for (const Shape shape : {Shape{64, 64}, Shape{70, 130}, Shape{13, 65}, Shape{8, 1}, Shape{48, 17},
                                  Shape{33, 67}, Shape{16, 1}, Shape{32, 2}, Shape{16, 66}}) {
            for (int64_t rowStep : {1, -1}) {
                for (int64_t direction : {1, -1}) {
                    SCOPED_TRACE(testing::Message() << camlink::QuarterTurnKernelName(kernel) << " " << shape.columns
                                                    << "x" << shape.rows << " " << rowStep << " " << direction);
                    // Output of `rows` columns and `columns` rows, filled as a quarter turn fills it.
                    const int64_t w = shape.rows, h = shape.columns;
                    const camlink::PixelMap map{(direction > 0 ? 0 : (h - 1) * w) + (rowStep > 0 ? 0 : w - 1),
                                                rowStep, direction * w};
                    std::mt19937 random(shape.columns * 1000 + shape.rows);
                    Bytes raw(size_t{shape.columns} * shape.rows * 2);
                    for (auto& b : raw) b = static_cast<uint8_t>(random());
                    const camlink::RectSource src{raw.data(), raw.data() + raw.size(), size_t{shape.columns} * 2,
                                                  shape.columns, shape.rows};
                    // Different fillings: equal results mean both wrote every byte.
                    Bytes tables(raw.size() / 2 * 3, 0xEE), kernelOut(tables.size(), 0x11);
                    camlink::ConvertColumnsFromPortably(src, tables.data(), map, 0);
                    camlink::ConvertBgrAcrossRows(kernel, src, kernelOut.data(), map);
                    EXPECT_EQ(kernelOut, tables);
                }
            }
        }
    }
}

// Flat areas (a plain backdrop, black clothes) give the vector kernels the same tile over and over,
// with the rare pixels where a channel lands on a whole number that the formula rounds down. Every
// kernel on flat frames of such colours, of black and of clipped white, against the formula.
TEST(ConvertGeometry, FlatFramesOfWholeNumberColoursMatchTheFormula) {
    struct Yuv {
        int y, u, v;
    };
    std::vector<Yuv> roundedDown;
    for (int y = 0; y < 256; ++y)
        for (int u = 0; u < 256; ++u)
            for (int v = 0; v < 256; ++v) {
                const int sums[3] = {1164 * (y - 16) + 2018 * (u - 128),
                                     1164 * (y - 16) - 813 * (v - 128) - 391 * (u - 128),
                                     1164 * (y - 16) + 1596 * (v - 128)};
                for (int c = 0; c < 3; ++c)
                    if (sums[c] >= 1000 && sums[c] % 1000 == 0 &&
                        convert_test::FormulaBgr(y, u, v)[c] != std::min(255, sums[c] / 1000)) {
                        roundedDown.push_back({y, u, v});
                        break;
                    }
            }
    ASSERT_GT(roundedDown.size(), 100u);
    std::vector<Yuv> colours = {{16, 128, 128}, {235, 128, 128}, {255, 128, 128}};
    for (size_t i = 0; i < roundedDown.size(); i += roundedDown.size() / 40) colours.push_back(roundedDown[i]);
    constexpr uint32_t kSide = 64;  // one band of rows, several tiles of every kernel each way
    for (const camlink::QuarterTurnKernel kernel : camlink::kQuarterTurnKernels) {
        if (!camlink::QuarterTurnKernelAvailable(kernel)) continue;
        for (const Yuv colour : colours) {
            SCOPED_TRACE(testing::Message() << camlink::QuarterTurnKernelName(kernel) << " Y " << colour.y << " U "
                                            << colour.u << " V " << colour.v);
            Bytes raw(kSide * kSide * 2);
            for (size_t at = 0; at < raw.size(); at += 4) {
                raw[at] = raw[at + 2] = static_cast<uint8_t>(colour.y);
                raw[at + 1] = static_cast<uint8_t>(colour.u);
                raw[at + 3] = static_cast<uint8_t>(colour.v);
            }
            const camlink::RectSource src{raw.data(), raw.data() + raw.size(), kSide * 2, kSide, kSide};
            Bytes out(kSide * kSide * 3, 0x11);
            camlink::ConvertBgrAcrossRows(kernel, src, out.data(), camlink::PixelMap{0, 1, kSide});
            const auto expected = convert_test::FormulaBgr(colour.y, colour.u, colour.v);
            int wrong = 0;
            for (size_t at = 0; at < out.size(); at += 3) wrong += !std::equal(expected.begin(), expected.end(), &out[at]);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A rectangle outside the window: the buffer start, rows of exactly `width` pixels, no flags, the
// integer formula (formats 2 and 4) or the Y samples (format 6), in each rotation.
TEST(ConvertGeometry, RectangleOutsideWindowFallsBackToBufferStart) {
    for (int format : {2, 4, 6}) {
        for (int rotation : {0, 90, 180, 270}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " rotation " << rotation);
            FrameGeometry g = Geometry(format, rotation, 16, 8);
            g.offsetX = 2;  // offset + width > window width
            g.flipRows = g.mirrorRows = 1;
            const Bytes raw = RandomRaw(g, 99);
            const Bytes out = Convert(g, raw);
            EXPECT_EQ(out, convert_test::ConvertModel(g, raw));
            if (format == 2 && rotation == 0) {
                // Last row in memory = first 16 pixels of the buffer, integer colour.
                auto first = convert_test::IntegerBgr(raw[0], raw[1], raw[3]);
                EXPECT_EQ(Bytes(out.end() - 48, out.end() - 45), Bytes(first.begin(), first.end()));
            }
        }
    }
}

// An output larger than the readout (allowed by the size checks) never reads beyond the raw
// frame: the rows the buffer cannot hold stay black.
TEST(ConvertGeometry, FallbackNeverReadsPastTheRawFrame) {
    FrameGeometry g = Geometry(2, 0, 8, 4);
    g.width = 10, g.height = 6;
    g.outputFrameBytes = 10 * 6 * 3;
    const Bytes raw = RandomRaw(g, 5);  // 8 x 4 pixels: three whole rows of 10
    const Bytes out = Convert(g, raw);
    EXPECT_EQ(out, convert_test::ConvertModel(g, raw));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 90), Bytes(90, 0));  // memory rows 0-2 = source rows 5-3
    EXPECT_NE(Bytes(out.begin() + 90, out.end()), Bytes(90, 0));
}

TEST(ConvertGeometry, FormatSizesAndPixelLayouts) {
    // Y 235 / U 128 / V 128 is white just short of 255: the formula truncates 254.9.
    const Bytes raw = {235, 128, 16, 128};
    struct Case {
        int format;
        Bytes expected;
    };
    const Case cases[] = {
        {2, {254, 254, 254, 0, 0, 0}},
        {4, {0xFF, 0xFF, 0x00, 0x00}},  // R 31, G 63, B 31 little-endian
        {6, {235, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        FrameGeometry g = Geometry(c.format, 0, 2, 1);
        EXPECT_EQ(Convert(g, raw), c.expected);
    }
}

TEST(ConvertFrame, DestinationTooSmallIsLeftAlone) {
    FrameGeometry g = Geometry(2, 270, 4, 8);
    const Bytes raw = RandomRaw(g, 3);
    Bytes out(g.outputFrameBytes - 1, 0xEE);
    WorkBuffers work;
    EXPECT_EQ(ConvertFrame(g, raw.data(), static_cast<uint32_t>(raw.size()), out.data(),
                           static_cast<uint32_t>(out.size()), work),
              std::nullopt);
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));
}

// CAMLINK_KERNEL: a kernel the processor runs is taken as named; one it cannot run, an unknown
// name or none gives the fastest it has, the first two with a line saying so.
TEST(ConvertGeometry, KernelChoice) {
    using camlink::QuarterTurnKernel;
    const QuarterTurnKernel fastest = camlink::FastestQuarterTurnKernel();
    EXPECT_TRUE(camlink::QuarterTurnKernelAvailable(fastest));
    for (const QuarterTurnKernel kernel : camlink::kQuarterTurnKernels) {
        const std::string name(camlink::QuarterTurnKernelName(kernel));
        std::string complaint;
        const QuarterTurnKernel chosen = camlink::ChooseQuarterTurnKernel(name.c_str(), &complaint);
        if (camlink::QuarterTurnKernelAvailable(kernel)) {
            EXPECT_EQ(chosen, kernel) << name;
            EXPECT_EQ(complaint, "") << name;
        } else {
            EXPECT_EQ(chosen, fastest) << name;
            EXPECT_NE(complaint.find("cannot run"), std::string::npos) << complaint;
        }
    }
    for (const char* unknown : {"AVX2", "neon", "avx"}) {
        std::string complaint;
        EXPECT_EQ(camlink::ChooseQuarterTurnKernel(unknown, &complaint), fastest) << unknown;
        EXPECT_NE(complaint.find("no such kernel"), std::string::npos) << complaint;
    }
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        std::string complaint;
        EXPECT_EQ(camlink::ChooseQuarterTurnKernel(unset, &complaint), fastest);
        EXPECT_EQ(complaint, "");
    }
}

TEST(ConvertFrame, PassThroughCopiesTheReadCount) {
    struct Case {
        int format;
        uint16_t processingCode;
    };
    const Case cases[] = {{7, 0}, {21, 0}, {255, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        FrameGeometry g = Geometry(c.format, 270, 4, 4);
        g.processingCode = c.processingCode;
        g.outputFrameBytes = 32;
        Bytes raw(32);
        std::iota(raw.begin(), raw.end(), 1);
        Bytes out(40, 0xEE);
        WorkBuffers work;
        // A short read of 20 bytes.
        EXPECT_EQ(ConvertFrame(g, raw.data(), 20, out.data(), 40, work), 20u);
        Bytes expected(raw.begin(), raw.begin() + 20);
        expected.resize(40, 0xEE);
        EXPECT_EQ(out, expected);
        Bytes small(12, 0xEE);
        // Never past the destination.
        EXPECT_EQ(ConvertFrame(g, raw.data(), 32, small.data(), 10, work), 10u);
        EXPECT_EQ(small[9], 10);
        EXPECT_EQ(small[10], 0xEE);
    }
}

TEST(Decimation, ByteFormulas) {
    // One row of 8 pixels per used row; rows 1 (factor 2) and 1-3 (factor 4) are skipped.
    Bytes raw(8 * 2 * 5);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 37 % 251);
    auto at = [&](int row, int byte) { return int{raw[row * 16 + byte]}; };
    Bytes out(64, 0xEE);
    ASSERT_EQ(camlink::DecimateFrame(raw.data(), 8, 5, 2, out.data(), 64), 24u);  // rows 0, 2, 4
    for (int row : {0, 2, 4}) {
        for (int g = 0; g < 2; ++g) {
            const int b = 8 * g;
            const uint8_t* o = &out[(row / 2) * 8 + 4 * g];
            EXPECT_EQ(o[0], (at(row, b + 0) + at(row, b + 2)) >> 1);
            EXPECT_EQ(o[1], (at(row, b + 1) + at(row, b + 5)) >> 1);
            EXPECT_EQ(o[2], (at(row, b + 4) + at(row, b + 6)) >> 1);
            EXPECT_EQ(o[3], (at(row, b + 3) + at(row, b + 7)) >> 1);
        }
    }
    ASSERT_EQ(camlink::DecimateFrame(raw.data(), 8, 5, 4, out.data(), 64), 8u);  // rows 0, 4
    for (int row : {0, 4}) {
        const uint8_t* o = &out[(row / 4) * 4];
        EXPECT_EQ(o[0], (at(row, 0) + at(row, 2) + at(row, 4) + at(row, 6)) >> 2);
        EXPECT_EQ(o[1], (at(row, 1) + at(row, 5) + at(row, 9) + at(row, 13)) >> 2);
        EXPECT_EQ(o[2], (at(row, 8) + at(row, 10) + at(row, 12) + at(row, 14)) >> 2);
        EXPECT_EQ(o[3], (at(row, 3) + at(row, 7) + at(row, 11) + at(row, 15)) >> 2);
    }
    EXPECT_EQ(camlink::DecimateFrame(raw.data(), 8, 5, 2, out.data(), 20), 16u);  // stops at the end
}

// The converter reads the reduced frame as its window: a 16 x 4 readout halved to an 8 x 2 window.
TEST(Decimation, ConversionReadsTheReducedFrame) {
    FrameGeometry g = Geometry(6, 0, 8, 2);
    g.sensorModeWidth = 16, g.sensorModeHeight = 4, g.decimationFactor = 2;
    Bytes raw(16 * 4 * 2, 128);
    for (int i = 0; i < 64; ++i) raw[2 * i] = static_cast<uint8_t>(2 * i);  // Y = 2 x pixel index
    Bytes reduced(raw.size() / 2, 0xEE);
    WorkBuffers work{reduced.data(), static_cast<uint32_t>(reduced.size())};
    // Row 0 pairs average Y 0+2, 4+6 ...; row 2 (pixels 32..47) likewise. Rows in memory bottom-up.
    EXPECT_EQ(Convert(g, raw, work), (Bytes{65, 69, 73, 77, 81, 85, 89, 93, 1, 5, 9, 13, 17, 21, 25, 29}));

    // A pass-through copy takes the reduced frame (2 rows of 8 pixels), not the rest of the work
    // buffer, however many bytes the read returned.
    g.pixelFormat = CAM_FORMAT_RAW;
    g.outputFrameBytes = 8 * 2 * 2;
    std::fill(reduced.begin(), reduced.end(), 0xEE);
    Bytes out(raw.size(), 0x11);
    EXPECT_EQ(ConvertFrame(g, raw.data(), static_cast<uint32_t>(raw.size()), out.data(),
                           static_cast<uint32_t>(out.size()), work),
              32u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), Bytes(reduced.begin(), reduced.begin() + 32));
    EXPECT_EQ(Bytes(out.begin() + 32, out.end()), Bytes(out.size() - 32, 0x11));
}
