/*
 * Turns one face finding into a verdict and the verdict into text. JudgeFraming measures the
 * finding against the limits, fills one result for each rule and then picks a single hint from
 * those results. HintText and VerdictSummary read only the finished verdict, so they repeat no
 * measuring. Nothing is kept between calls: the same finding and limits give the same verdict.
 */
#include "framing/FramingRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace pictavo::framing {

namespace {

// A face box counts as inside the frame up to rounding of the detector's pixel grid.
constexpr double kInsideShare = 99.5;

double Clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// Share of the face box inside the frame, in %.
double InsideShare(const FaceFinding& f) {
    // An empty box counts as wholly outside; this also keeps its zero size out of the divisor
    // below.
    if (f.faceWidth <= 0 || f.faceHeight <= 0) return 0;
    const double w = f.frameWidth, h = f.frameHeight;
    // Clamping both edges leaves the visible part. In a frame 400 wide, a box from -40 to 160 is
    // cut to 0..0.4 of the width, against a full 0.5: with its height inside, the share is 80 %.
    const double left = Clamp01(f.faceLeft / w), right = Clamp01((f.faceLeft + f.faceWidth) / w);
    const double top = Clamp01(f.faceTop / h), bottom = Clamp01((f.faceTop + f.faceHeight) / h);
    return 100 * (right - left) * (bottom - top) / ((f.faceWidth / w) * (f.faceHeight / h));
}

// Which way a face cut by the frame's edge has to go; a face cut on two opposite sides is too big.
Hint InFrameHint(const FaceFinding& f) {
    const bool cutLeft = f.faceLeft < 0, cutRight = f.faceLeft + f.faceWidth > f.frameWidth;
    const bool cutTop = f.faceTop < 0, cutBottom = f.faceTop + f.faceHeight > f.frameHeight;
    // Opposite cuts come first, since moving the face would uncover one side and cut the other
    // more. After that, sideways cuts go before vertical ones, so a face over the top left corner
    // gets MoveRight.
    if ((cutLeft && cutRight) || (cutTop && cutBottom)) return Hint::ZoomOut;
    if (cutLeft) return Hint::MoveRight;
    if (cutRight) return Hint::MoveLeft;
    if (cutTop) return Hint::MoveDown;
    return Hint::MoveUp;
}

// Both limits are inclusive. They are stored with the result because the hint and the texts need
// them later.
RuleResult Within(Rule rule, double measured, double low, double high) {
    return {rule, measured, low, high, measured >= low && measured <= high};
}

}  // namespace

FramingVerdict JudgeFraming(const FaceFinding& f, const FramingLimits& limits) {
    FramingVerdict verdict;
    verdict.faceCount = f.faceCount;
    verdict.eyesFound = f.eyesFound;
    // The divisions below need a frame with a size. On this way out the rules keep their defaults.
    if (f.faceCount <= 0 || f.frameWidth <= 0 || f.frameHeight <= 0) {
        verdict.hint = Hint::NoFace;
        return verdict;
    }
    const double w = f.frameWidth, h = f.frameHeight;
    const double dx = f.rightEyeX - f.leftEyeX, dy = f.rightEyeY - f.leftEyeY;
    verdict.eyeMidX = (f.leftEyeX + f.rightEyeX) / 2 / w;
    verdict.eyeMidY = (f.leftEyeY + f.rightEyeY) / 2 / h;
    const double tolerance = limits.centreTolerance, roll = limits.maxRoll;
    // The entries must stand in the order of the Rule enum, because they are looked up by its
    // value. As y runs down, a positive roll means the right eye is lower.
    verdict.rules = {
        RuleResult{Rule::InFrame, InsideShare(f), kInsideShare, 100, InsideShare(f) >= kInsideShare},
        Within(Rule::EyeDistance, 100 * std::hypot(dx, dy) / w, limits.eyeDistanceMin, limits.eyeDistanceMax),
        Within(Rule::Centre, 100 * (verdict.eyeMidX - 0.5), -tolerance, tolerance),
        Within(Rule::EyeLine, 100 * (1 - verdict.eyeMidY), limits.eyeLineMin, limits.eyeLineMax),
        Within(Rule::Roll, std::atan2(dy, dx) * 180 / std::numbers::pi, -roll, roll),
    };
    // The most useful hint first: a face out of the picture, then its size (zooming moves every
    // point away from or towards the centre, so placing it before sizing it is wasted), then its
    // place across, then its height, then the tilt.
    const auto& r = verdict.rules;
    const auto& distance = r[static_cast<int>(Rule::EyeDistance)];
    const auto& centre = r[static_cast<int>(Rule::Centre)];
    const auto& eyeLine = r[static_cast<int>(Rule::EyeLine)];
    // Each rule has its branch, so None is reached only when all five pass; AllPass relies on
    // this.
    if (!r[static_cast<int>(Rule::InFrame)].pass)
        verdict.hint = InFrameHint(f);
    else if (!distance.pass)
        verdict.hint = distance.measured < distance.low ? Hint::ZoomIn : Hint::ZoomOut;
    else if (!centre.pass)
        verdict.hint = centre.measured > centre.high ? Hint::MoveLeft : Hint::MoveRight;
    else if (!eyeLine.pass)
        verdict.hint = eyeLine.measured < eyeLine.low ? Hint::MoveUp : Hint::MoveDown;
    else if (!r[static_cast<int>(Rule::Roll)].pass)
        verdict.hint = Hint::HeadTilted;
    else
        verdict.hint = Hint::None;
    return verdict;
}

std::string HintText(const FramingVerdict& verdict) {
    const char* text = "";
    switch (verdict.hint) {
        case Hint::None: text = "OK"; break;
        case Hint::NoFace: text = "No face"; break;
        case Hint::ZoomIn: text = "Zoom in"; break;
        case Hint::ZoomOut: text = "Zoom out"; break;
        case Hint::MoveUp: text = "Move up"; break;
        case Hint::MoveDown: text = "Move down"; break;
        case Hint::MoveLeft: text = "Move left"; break;
        case Hint::MoveRight: text = "Move right"; break;
        case Hint::HeadTilted: text = "Head tilted"; break;
    }
    std::string result = text;
    // The count is added to any hint, "OK" included.
    if (verdict.faceCount > 1)
        result += " (" + std::to_string(verdict.faceCount) + " faces: the largest counts)";
    return result;
}

const char* RuleName(Rule rule) {
    switch (rule) {
        case Rule::InFrame: return "face inside";
        case Rule::EyeDistance: return "eye distance";
        case Rule::Centre: return "centre offset";
        case Rule::EyeLine: return "eye line";
        case Rule::Roll: return "tilt";
    }
    // Reached only by a value outside the enum; callers get an empty text, not a null pointer.
    return "";
}

std::string RuleText(const RuleResult& result) {
    const char* unit = result.rule == Rule::Roll ? " deg" : " %";
    char text[128];
    // The measured value is rounded for display only, so a failing 19.96 reads "20.0 % (20..30)".
    std::snprintf(text, sizeof text, "%s %.1f%s (%g..%g)", RuleName(result.rule), result.measured, unit,
                  result.low, result.high);
    return text;
}

std::string VerdictSummary(const FramingVerdict& verdict) {
    if (verdict.faceCount <= 0) return "Framing: no face found";
    if (verdict.AllPass()) return "Framing: OK";
    std::string text = "Framing:";
    const char* separator = " ";
    for (const RuleResult& result : verdict.rules) {
        if (result.pass) continue;
        text += separator + RuleText(result);
        // The first failed rule follows a space, later ones a semicolon: "Framing: eye distance
        // 18.2 % (20..30); tilt 9.0 deg (-8..8)".
        separator = "; ";
    }
    if (verdict.faceCount > 1) text += " (" + std::to_string(verdict.faceCount) + " faces: the largest counts)";
    return text;
}

}  // namespace pictavo::framing
