// The framing rules of a badge portrait: where the eyes sit and how large and level the head is,
// measured from the two eye centres and the face box as fractions of the photograph, so that they
// hold for every crop size. Pure arithmetic: no picture, no camera, no widget.
#pragma once

#include <array>
#include <string>

namespace pictavo::framing {

// What the detector found, in pixels of the photograph's frame (origin at its top-left corner,
// y down). A face reaching past the frame has coordinates outside 0..frameWidth / frameHeight.
struct FaceFinding {
    int frameWidth = 0;
    int frameHeight = 0;
    int faceCount = 0;  // faces seen; the largest one is described below
    double faceLeft = 0, faceTop = 0, faceWidth = 0, faceHeight = 0;
    double leftEyeX = 0, leftEyeY = 0;    // the eye on the picture's left
    double rightEyeX = 0, rightEyeY = 0;  // the eye on the picture's right
    bool eyesFound = false;               // false: eye centres placed from the face box
};

// The thresholds, in whole percent and degrees, as the settings hold them.
struct FramingLimits {
    int centreTolerance = 5;  // eye midpoint within this % of the width from the centre line
    int eyeLineMin = 50;      // eye line height, % of the height measured from the bottom
    int eyeLineMax = 70;
    int eyeDistanceMin = 20;  // eye distance, % of the width
    int eyeDistanceMax = 30;
    int maxRoll = 8;          // degrees the eye line may tilt
    bool operator==(const FramingLimits&) const = default;
};

enum class Rule { InFrame, EyeDistance, Centre, EyeLine, Roll };
inline constexpr int kRuleCount = 5;

// The one thing the operator should do next; None when every rule passes. Moves say which way the
// face has to go in the picture.
enum class Hint { None, NoFace, ZoomIn, ZoomOut, MoveUp, MoveDown, MoveLeft, MoveRight, HeadTilted };

struct RuleResult {
    Rule rule = Rule::InFrame;
    double measured = 0;  // % (in frame: % of the face box inside), degrees for the roll
    double low = 0, high = 0;
    bool pass = false;
};

struct FramingVerdict {
    int faceCount = 0;
    bool eyesFound = false;
    // Eye midpoint as fractions of the frame (x from the left, y from the top).
    double eyeMidX = 0, eyeMidY = 0;
    std::array<RuleResult, kRuleCount> rules{};  // in Rule order; meaningless without a face
    Hint hint = Hint::NoFace;
    bool AllPass() const { return hint == Hint::None; }
};

FramingVerdict JudgeFraming(const FaceFinding& finding, const FramingLimits& limits);

// "Zoom in", ... ; with more than one face the hint says the largest one counts.
std::string HintText(const FramingVerdict& verdict);
// "eye distance", "centre offset", ...
const char* RuleName(Rule rule);
// "eye distance 18.2 % (20..30)"
std::string RuleText(const RuleResult& result);
// "Framing: OK", or "Framing: " and the failed rules (or "no face found").
std::string VerdictSummary(const FramingVerdict& verdict);

}  // namespace pictavo::framing
