// The default scene: a head-and-shoulders portrait in front of a plain backdrop, with colour
// patches at the sides. The zoom position scales it, the iris and the flash set its brightness, the
// red and blue gains its colour balance and the colour level its saturation.
//
// The picture is kept as a map of labels (a region and a shade per pixel), drawn again only when
// the zoom or the frame size changes; the colours of the 256 labels are computed from the camera's
// state, and the frame is filled from the two.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "sim/scene.h"

namespace camlink::sim {
namespace {

enum Region : uint8_t {
    kBackdrop, kHair, kSkin, kSkinShadow, kShirt, kEyeWhite, kPupil, kLips,
    kPatchRed, kPatchGreen, kPatchBlue, kPatchYellow, kPatchCyan, kPatchMagenta, kPatchWhite, kPatchGrey,
};

constexpr std::array<Rgb, 16> kRegionColours = {{
    {170, 185, 205}, {60, 40, 28},   {224, 172, 140}, {190, 135, 105}, {40, 60, 120},  {235, 235, 230},
    {50, 35, 25},    {180, 80, 80},  {200, 30, 30},   {30, 160, 50},   {30, 50, 190},  {220, 200, 40},
    {40, 180, 200},  {190, 40, 160}, {235, 235, 235}, {128, 128, 128},
}};

constexpr uint8_t Label(Region region, double shade) {
    return static_cast<uint8_t>(region << 4 | static_cast<uint8_t>(std::clamp(shade, 0.0, 1.0) * 15));
}
constexpr double ShadeFactor(uint8_t label) { return 0.55 + 0.03 * (label & 15); }

bool InEllipse(double u, double v, double cu, double cv, double ru, double rv) {
    const double du = (u - cu) / ru, dv = (v - cv) / rv;
    return du * du + dv * dv <= 1;
}

// Scene coordinates: u across the upright picture (0 to 1), v down it in the same unit.
uint8_t LabelAt(double u, double v) {
    // Colour patches: a column of six colours on the left, white and grey on the right.
    if (u > 0.03 && u < 0.11 && v > 0.08 && v < 0.08 + 6 * 0.1 && std::fmod(v - 0.08, 0.1) < 0.08)
        return Label(static_cast<Region>(kPatchRed + static_cast<int>((v - 0.08) / 0.1)), 1);
    if (u > 0.89 && u < 0.97 && v > 0.08 && v < 0.26 && std::fmod(v - 0.08, 0.1) < 0.08)
        return Label(v < 0.18 ? kPatchWhite : kPatchGrey, 1);

    const double du = u - 0.5;
    // The head and its features are tested only inside their bounding boxes: most pixels are
    // backdrop or shirt, and drawing again while the zoom moves must stay cheap.
    if (std::abs(du) < 0.2 && v > 0.33 && v < 0.82) {
        if (InEllipse(u, v, 0.5, 0.60, 0.165, 0.215)) {
            if (v > 0.535 && v < 0.596) {
                if (InEllipse(u, v, 0.44, 0.58, 0.03, 0.015) || InEllipse(u, v, 0.56, 0.58, 0.03, 0.015)) {
                    const bool pupil =
                        InEllipse(u, v, 0.44, 0.58, 0.012, 0.012) || InEllipse(u, v, 0.56, 0.58, 0.012, 0.012);
                    return Label(pupil ? kPupil : kEyeWhite, 1);
                }
                if (InEllipse(u, v, 0.44, 0.545, 0.038, 0.008) || InEllipse(u, v, 0.56, 0.545, 0.038, 0.008))
                    return Label(kHair, 0.8);
            } else if (v > 0.686 && v < 0.714) {
                if (InEllipse(u, v, 0.5, 0.70, 0.05, 0.013)) return Label(kLips, 1 - 20 * std::abs(v - 0.70));
            } else if (v > 0.612 && v < 0.678 && InEllipse(u, v, 0.5, 0.645, 0.017, 0.032)) {
                return Label(kSkinShadow, 1);
            }
            const double ru = du / 0.165, rv = (v - 0.58) / 0.215;
            return Label(kSkin, 1.1 - 0.6 * (ru * ru + rv * rv));
        }
        if (v < 0.64 && InEllipse(u, v, 0.5, 0.545, 0.185, 0.21)) return Label(kHair, 0.9 - 2 * std::abs(du));
        if (InEllipse(u, v, 0.33, 0.61, 0.027, 0.048) || InEllipse(u, v, 0.67, 0.61, 0.027, 0.048))
            return Label(kSkin, 0.6);
    }
    if (v > 0.95 && InEllipse(u, v, 0.5, 1.66, 0.56, 0.70)) {
        if (v < 1.12 && std::abs(du) < (v - 0.94) * 0.45) return Label(kSkinShadow, 0.9);
        return Label(kShirt, 1 - 1.4 * std::abs(du));
    }
    if (std::abs(du) < 0.075 && v > 0.74 && v < 1.0) return Label(kSkinShadow, 0.7);
    return Label(kBackdrop, 1 - 0.25 * v);
}

class PortraitScene final : public Scene {
public:
    PortraitScene() {
        // The scene's average colour, sampled on a coarse grid of the wide-angle picture.
        Rgb sum{0, 0, 0};
        int n = 0;
        for (double u = 0.005; u < 1; u += 0.01) {
            for (double v = 0.005; v < 16.0 / 9; v += 0.01, ++n) {
                const uint8_t label = LabelAt(u, v);
                const Rgb& c = kRegionColours[label >> 4];
                sum = {sum.r + c.r * ShadeFactor(label), sum.g + c.g * ShadeFactor(label),
                       sum.b + c.b * ShadeFactor(label)};
            }
        }
        mean_ = {sum.r / n, sum.g / n, sum.b / n};
    }

    Rgb Mean() const override { return mean_; }
    bool Animated() const override { return true; }

    void Render(const SceneInputs& in, uint32_t width, uint32_t height, std::span<uint8_t> frame) override {
        if (labels_.size() != size_t{width} * height || width != width_ || in.zoom != zoom_) {
            DrawLabels(in.zoom, width, height);
        }
        ComputePalette(in);
        const uint8_t* label = labels_.data();
        uint8_t* out = frame.data();
        for (size_t i = 0; i + 1 < labels_.size(); i += 2, label += 2) {
            const Yuv& a = palette_[label[0]];
            const Yuv& b = palette_[label[1]];
            *out++ = a.y;
            *out++ = static_cast<uint8_t>((a.u + b.u + 1) / 2);
            *out++ = b.y;
            *out++ = static_cast<uint8_t>((a.v + b.v + 1) / 2);
        }
    }

private:
    // Landscape pixel (x, y) shows the upright picture's column y, row width - 1 - x.
    void DrawLabels(double zoom, uint32_t width, uint32_t height) {
        labels_.resize(size_t{width} * height);
        width_ = width;
        zoom_ = zoom;
        const double scale = 1 + 1.2 * std::clamp(zoom, 0.0, 1.0);
        const double unit = height;  // upright picture width
        const double centreU = 0.5, centreV = 0.40 * width / unit;
        // v falls by step from one pixel of a row to the next.
        const double step = 1 / (unit * scale), vFirst = centreV + ((width - 0.5) / unit - centreV) / scale;
        uint8_t* out = labels_.data();
        for (uint32_t y = 0; y < height; ++y) {
            const double u = centreU + ((y + 0.5) / unit - centreU) / scale;
            const double du = std::abs(u - 0.5);
            if (du >= 0.2 && (u < 0.03 || u > 0.97 || (u > 0.11 && u < 0.89))) {
                // Away from the head and the patches a row is backdrop, then shirt.
                const double torsoTop = du < 0.56 ? 1.66 - 0.70 * std::sqrt(1 - (du / 0.56) * (du / 0.56)) : 1e9;
                const uint8_t shirt = Label(kShirt, 1 - 1.4 * du);
                for (uint32_t x = 0; x < width; ++x) {
                    const double v = vFirst - x * step;
                    *out++ = v > torsoTop ? shirt : Label(kBackdrop, 1 - 0.25 * v);
                }
                continue;
            }
            for (uint32_t x = 0; x < width; ++x) *out++ = LabelAt(u, vFirst - x * step);
        }
    }

    void ComputePalette(const SceneInputs& in) {
        const Rgb& light = in.flash ? kFlashLight : kAmbientLight;
        const double exposure = (0.55 + 0.075 * (std::clamp<int>(in.iris, 1, 13) - 1)) * (in.flash ? 1.15 : 1.0);
        const double saturation = std::min<double>(in.chroma, 4) / 2;
        const Rgb gain{light.r * in.redGain / 128.0 * exposure, light.g * exposure, light.b * in.blueGain / 128.0 * exposure};
        for (size_t label = 0; label < palette_.size(); ++label) {
            const Rgb& base = kRegionColours[label >> 4];
            const double shade = ShadeFactor(static_cast<uint8_t>(label));
            const double r = base.r * shade * gain.r, g = base.g * shade * gain.g, b = base.b * shade * gain.b;
            const double grey = 0.299 * r + 0.587 * g + 0.114 * b;
            auto sat = [&](double c) { return std::clamp(grey + (c - grey) * saturation, 0.0, 255.0); };
            palette_[label] = ToYuv(sat(r), sat(g), sat(b));
        }
    }

    Rgb mean_;
    std::vector<uint8_t> labels_;
    uint32_t width_ = 0;
    double zoom_ = -1;
    std::array<Yuv, 256> palette_{};
};

}  // namespace

std::unique_ptr<Scene> MakePortraitScene() { return std::make_unique<PortraitScene>(); }

}  // namespace camlink::sim
