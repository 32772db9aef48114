/*
 * Checks the tone tables: four fixed curves against sampled values and ordering rules, then the
 * tables ToneCurve builds from a level and a strength. The second test uses the fixed curves as
 * its reference, so the first one has to hold for its results to mean much. Expected blends are
 * integer formulas, so rounding is checked too.
 */
#include <gtest/gtest.h>

#include "src/tone_curve.h"

using namespace camlink;

namespace {

TEST(ToneCurveTest, FixedCurvesPassThroughTheSamplesRiseAndGetBrighter) {
    const int inputs[] = {1, 2, 4, 8, 16, 32, 64, 96, 128, 160, 192, 224, 255};
    const int samples[4][13] = {
        {3, 6, 13, 18, 35, 62, 102, 134, 163, 189, 213, 235, 255},
        {4, 9, 18, 45, 66, 94, 132, 160, 183, 203, 222, 238, 255},
        {8, 17, 35, 71, 93, 120, 155, 179, 199, 215, 230, 243, 255},
        {10, 21, 42, 89, 111, 137, 168, 189, 206, 220, 232, 243, 255},
    };
    const auto& curves = FixedToneCurves();
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(curves[c][0], 0);
        for (int k = 0; k < 13; ++k) EXPECT_EQ(curves[c][inputs[k]], samples[c][k]) << "C" << c << " at " << inputs[k];
        // Entry by entry a curve may equal the one before it; the strictly larger sum is what
        // rules out two identical curves.
        int sum = 0, previousSum = 0;
        for (int i = 1; i < 256; ++i) {
            EXPECT_GE(curves[c][i], curves[c][i - 1]) << "C" << c << " at " << i;
            sum += curves[c][i];
            if (c > 0) {
                EXPECT_GE(curves[c][i], curves[c - 1][i]) << "C" << c << " at " << i;
                previousSum += curves[c - 1][i];
            }
        }
        if (c > 0) {
            EXPECT_GT(sum, previousSum) << "C" << c;
        }
    }
}

TEST(ToneCurveTest, BlendsByLevelAndShapesByStrength) {
    const auto& C = FixedToneCurves();
    const ToneTable identity = ToneCurve(0, 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(identity[i], i);
    // Whole steps of the level land on the fixed curves.
    const struct {
        uint16_t level;
        int curve;
    } steps[] = {{64, 0}, {128, 1}, {192, 2}};
    for (const auto& [level, curve] : steps) {
        const ToneTable table = ToneCurve(level, 0);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], C[curve][i]) << "level " << level << " at " << i;
    }
    // Level 70 (the default): C0 + (C1 - C0) * 6 / 64, truncated toward zero.
    const ToneTable defaultCurve = ToneCurve(70, 0);
    // 27 * 6 / 64 is 2.53, cut to 2, so entry 8 is 20.
    EXPECT_EQ(defaultCurve[8], 18 + (45 - 18) * 6 / 64);
    // Strength lifts the shadows: k = 127 gives d = i * 764 / 256 below 64, and clamps at 255.
    const ToneTable strong = ToneCurve(0, 255);
    EXPECT_EQ(strong[10], 10 * 764 / 256);
    EXPECT_EQ(strong[100], std::min(255, (65 * 100) / 192 + (344 * 127) / 256));
    // The sum used for entry 100 gives 33 + 170 = 203; at 255 it would be 86 + 170 = 256, one
    // above the limit.
    EXPECT_EQ(strong[255], 255);
}

}  // namespace
