// The framing rules on described faces: each rule's measurement and verdict, and the one hint the
// operator gets, in its order of importance.
#include "framing/FramingRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pictavo::framing {
namespace {

constexpr int kW = 300, kH = 400;  // a 3:4 photograph

// A face whose eye midpoint is at (midX, midY) (fractions of the frame, y from the top), eyes
// `distance` of the width apart, the eye line turned by roll degrees; the face box around the eyes
// (twice the eye distance wide) unless given.
FaceFinding Face(double midX, double midY, double distance, double roll = 0) {
    FaceFinding f;
    f.frameWidth = kW;
    f.frameHeight = kH;
    f.faceCount = 1;
    f.eyesFound = true;
    const double half = distance * kW / 2, angle = roll * std::numbers::pi / 180;
    const double cx = midX * kW, cy = midY * kH;
    f.leftEyeX = cx - half * std::cos(angle);
    f.leftEyeY = cy - half * std::sin(angle);
    f.rightEyeX = cx + half * std::cos(angle);
    f.rightEyeY = cy + half * std::sin(angle);
    f.faceWidth = 4 * half;
    f.faceHeight = 4 * half;
    f.faceLeft = cx - 2 * half;
    f.faceTop = cy - 1.5 * half;
    return f;
}

FaceFinding WithBox(FaceFinding f, double left, double top, double width, double height) {
    f.faceLeft = left;
    f.faceTop = top;
    f.faceWidth = width;
    f.faceHeight = height;
    return f;
}

TEST(FramingRules, HintsTable) {
    struct Case {
        const char* what;
        FaceFinding face;
        Hint hint;
    };
    FaceFinding none;
    none.frameWidth = kW;
    none.frameHeight = kH;
    const Case cases[] = {
        {"well framed", Face(0.5, 0.4, 0.25), Hint::None},
        {"just inside every limit", Face(0.549, 0.499, 0.299, 7.9), Hint::None},
        {"no face", none, Hint::NoFace},
        {"eyes too close: the head is small", Face(0.5, 0.4, 0.15), Hint::ZoomIn},
        {"eyes too far apart: the head is large", Face(0.5, 0.4, 0.35), Hint::ZoomOut},
        {"right of the centre line", Face(0.58, 0.4, 0.25), Hint::MoveLeft},
        {"left of the centre line", Face(0.42, 0.4, 0.25), Hint::MoveRight},
        {"eye line too low", Face(0.5, 0.6, 0.25), Hint::MoveUp},
        {"eye line too high", Face(0.5, 0.25, 0.25), Hint::MoveDown},
        {"tilted clockwise", Face(0.5, 0.4, 0.25, 12), Hint::HeadTilted},
        {"tilted anticlockwise", Face(0.5, 0.4, 0.25, -12), Hint::HeadTilted},
        // Several faults: the size first, then across, then up and down, then the tilt.
        {"small and off-centre", Face(0.6, 0.6, 0.1, 20), Hint::ZoomIn},
        {"off-centre, low and tilted", Face(0.6, 0.6, 0.25, 20), Hint::MoveLeft},
        {"low and tilted", Face(0.5, 0.6, 0.25, 20), Hint::MoveUp},
        // A face cut by the photograph's edge goes back in before anything else.
        {"cut on the left", WithBox(Face(0.5, 0.4, 0.25), -20, 100, 150, 150), Hint::MoveRight},
        {"cut on the right", WithBox(Face(0.5, 0.4, 0.25), 200, 100, 150, 150), Hint::MoveLeft},
        {"cut at the top", WithBox(Face(0.5, 0.4, 0.25), 75, -10, 150, 150), Hint::MoveDown},
        {"cut at the bottom", WithBox(Face(0.5, 0.4, 0.25), 75, 300, 150, 150), Hint::MoveUp},
        {"cut on both sides", WithBox(Face(0.5, 0.4, 0.25), -10, 100, 320, 150), Hint::ZoomOut},
    };
    for (const Case& c : cases) {
        const FramingVerdict verdict = JudgeFraming(c.face, FramingLimits{});
        EXPECT_EQ(verdict.hint, c.hint) << c.what << ": " << VerdictSummary(verdict);
        EXPECT_EQ(verdict.AllPass(), c.hint == Hint::None) << c.what;
    }
}

TEST(FramingRules, MeasuresAsFractionsOfThePhotograph) {
    // Eye midpoint 3 % right of the centre, 62 % up from the bottom, eyes 24 % of the width
    // apart, turned 5 degrees; the same face at any photograph size measures the same.
    for (int scale : {1, 3}) {
        FaceFinding f = Face(0.53, 0.38, 0.24, 5);
        for (double* v : {&f.leftEyeX, &f.leftEyeY, &f.rightEyeX, &f.rightEyeY, &f.faceLeft, &f.faceTop,
                          &f.faceWidth, &f.faceHeight})
            *v *= scale;
        f.frameWidth *= scale;
        f.frameHeight *= scale;
        const FramingVerdict v = JudgeFraming(f, FramingLimits{});
        EXPECT_NEAR(v.rules[static_cast<int>(Rule::Centre)].measured, 3, 1e-9);
        EXPECT_NEAR(v.rules[static_cast<int>(Rule::EyeLine)].measured, 62, 1e-9);
        EXPECT_NEAR(v.rules[static_cast<int>(Rule::EyeDistance)].measured, 24, 1e-9);
        EXPECT_NEAR(v.rules[static_cast<int>(Rule::Roll)].measured, 5, 1e-9);
        EXPECT_NEAR(v.rules[static_cast<int>(Rule::InFrame)].measured, 100, 1e-9);
        EXPECT_TRUE(v.AllPass());
    }
}

TEST(FramingRules, LimitsComeFromTheSettings) {
    FramingLimits strict;
    strict.centreTolerance = 1;
    strict.eyeLineMin = 60;
    strict.eyeLineMax = 65;
    strict.eyeDistanceMin = 26;
    strict.eyeDistanceMax = 28;
    strict.maxRoll = 2;
    EXPECT_EQ(JudgeFraming(Face(0.5, 0.38, 0.27, 1), strict).hint, Hint::None);
    EXPECT_EQ(JudgeFraming(Face(0.5, 0.38, 0.25), strict).hint, Hint::ZoomIn);
    EXPECT_EQ(JudgeFraming(Face(0.52, 0.38, 0.27), strict).hint, Hint::MoveLeft);
    EXPECT_EQ(JudgeFraming(Face(0.5, 0.45, 0.27), strict).hint, Hint::MoveUp);
    EXPECT_EQ(JudgeFraming(Face(0.5, 0.38, 0.27, 3), strict).hint, Hint::HeadTilted);
}

TEST(FramingRules, TextsForTheOperator) {
    EXPECT_EQ(VerdictSummary(JudgeFraming(Face(0.5, 0.4, 0.25), FramingLimits{})), "Framing: OK");
    EXPECT_EQ(VerdictSummary(JudgeFraming(Face(0.6, 0.4, 0.15), FramingLimits{})),
              "Framing: eye distance 15.0 % (20..30); centre offset 10.0 % (-5..5)");
    FaceFinding none;
    none.frameWidth = kW;
    none.frameHeight = kH;
    const FramingVerdict noFace = JudgeFraming(none, FramingLimits{});
    EXPECT_EQ(HintText(noFace), "No face");
    EXPECT_EQ(VerdictSummary(noFace), "Framing: no face found");
    FaceFinding two = Face(0.5, 0.4, 0.15);
    two.faceCount = 2;
    EXPECT_EQ(HintText(JudgeFraming(two, FramingLimits{})), "Zoom in (2 faces: the largest counts)");
}

}  // namespace
}  // namespace pictavo::framing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
