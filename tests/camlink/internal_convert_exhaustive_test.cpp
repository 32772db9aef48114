// The fast colour conversion against a plain transcription of the double formula, for every
// (Y, U, V): 256 frames of 256 x 256 pixels, one per U, whose row V holds the pairs (2k, U, 2k + 1, V).
// BGR goes through the program's quarter turn (a transpose), with the kernel ConvertFrame picks and
// with every kernel this processor can run; RGB 5-6-5 through the unturned path.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "internal_convert_reference.h"
#include "src/convert.h"
#include "src/convert_kernels.h"

namespace {

camlink::FrameGeometry SquareFrame(uint16_t format, uint16_t rotation) {
    camlink::FrameGeometry g;
    g.pixelFormat = format;
    g.effectiveRotation = rotation;
    g.width = g.height = g.windowWidth = g.windowHeight = 256;
    g.sensorModeWidth = g.sensorModeHeight = 256;
    g.flipRows = rotation == 0;  // unturned: source row V is memory row V
    g.outputFrameBytes = 256 * 256 * convert_test::BytesPerPixel(format);
    return g;
}

// Converts one 256 x 256 frame; by default through ConvertFrame (which picks the fastest kernel
// the processor has).
using Converter = std::function<void(const camlink::FrameGeometry&, const std::vector<uint8_t>&, std::vector<uint8_t>&)>;

void ThroughConvertFrame(const camlink::FrameGeometry& g, const std::vector<uint8_t>& raw, std::vector<uint8_t>& out) {
    camlink::WorkBuffers work;
    camlink::ConvertFrame(g, raw.data(), static_cast<uint32_t>(raw.size()), out.data(),
                          static_cast<uint32_t>(out.size()), work);
}

// One quarter-turn kernel, named, whatever ConvertFrame would pick: raw row k, pixel p to output p, k.
Converter ThroughQuarterTurnKernel(camlink::QuarterTurnKernel kernel) {
    return [kernel](const camlink::FrameGeometry&, const std::vector<uint8_t>& raw, std::vector<uint8_t>& out) {
        const camlink::RectSource src{raw.data(), raw.data() + raw.size(), 512, 256, 256};
        camlink::ConvertBgrAcrossRows(kernel, src, out.data(), camlink::PixelMap{0, 1, 256});
    };
}

void CheckEveryInput(uint16_t format, uint16_t rotation, Converter convert = ThroughConvertFrame) {
    const camlink::FrameGeometry g = SquareFrame(format, rotation);
    const int bpp = convert_test::BytesPerPixel(format);
    std::vector<uint8_t> raw(256 * 256 * 2), out(g.outputFrameBytes);
    int mismatches = 0;
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
            for (int k = 0; k < 128; ++k) {
                uint8_t* pair = &raw[(v * 128 + k) * 4];
                pair[0] = static_cast<uint8_t>(2 * k), pair[1] = static_cast<uint8_t>(u);
                pair[2] = static_cast<uint8_t>(2 * k + 1), pair[3] = static_cast<uint8_t>(v);
            }
        }
        convert(g, raw, out);
        for (int v = 0; v < 256; ++v) {
            for (int y = 0; y < 256; ++y) {
                const auto expected = convert_test::EncodePixel(format, false, y, u, v);
                // Turned by 270 (no flags), raw row V pixel Y lands at output row Y, column V.
                const uint8_t* got = &out[(rotation == 270 ? y * 256 + v : v * 256 + y) * bpp];
                if (std::equal(expected.begin(), expected.end(), got)) continue;
                if (++mismatches <= 10) ADD_FAILURE() << "Y " << y << " U " << u << " V " << v;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace

TEST(ColourConversion, Bgr24MatchesDoubleFormulaForEveryInput) { CheckEveryInput(2, 270); }

TEST(ColourConversion, EveryQuarterTurnKernelMatchesDoubleFormulaForEveryInput) {
    for (const camlink::QuarterTurnKernel kernel : camlink::kQuarterTurnKernels) {
        if (!camlink::QuarterTurnKernelAvailable(kernel)) continue;
        SCOPED_TRACE(camlink::QuarterTurnKernelName(kernel));
        CheckEveryInput(2, 270, ThroughQuarterTurnKernel(kernel));
    }
}

TEST(ColourConversion, Rgb565MatchesDoubleFormulaForEveryInput) { CheckEveryInput(4, 0); }

// The formula's own anchor points.
TEST(ColourConversion, KnownValues) {
    struct Case {
        int y, u, v;
        std::array<uint8_t, 3> bgr;
    };
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0}},
        {235, 128, 128, {254, 254, 254}},  // 1.164 x 219 = 254.9, truncated
        {128, 255, 128, {255, 80, 130}},   // blue clamped
        {0, 0, 0, {0, 135, 0}},            // negatives clamp to 0
    };
    for (const Case& c : cases) EXPECT_EQ(convert_test::FormulaBgr(c.y, c.u, c.v), c.bgr) << c.y << " " << c.u;
}
