// The static scenes: colour bars, a solid colour and a picture file. They ignore the camera's
// state, so two frames of one of them are identical.
#include <algorithm>
#include <array>
#include <cmath>

#include "sim/image_file.h"
#include "sim/scene.h"

namespace camlink::sim {
namespace {

// Writes one landscape frame whose pixel (x, y) shows the upright picture's pixel at column y, row
// width - 1 - x: the library turns the frame a quarter turn counter-clockwise into portrait.
template <typename PixelAt>
void FillUpright(uint32_t width, uint32_t height, std::span<uint8_t> frame, PixelAt pixelAt) {
    uint8_t* out = frame.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; x += 2) {
            const Yuv a = pixelAt(y, width - 1 - x), b = pixelAt(y, width - 2 - x);
            *out++ = a.y;
            *out++ = static_cast<uint8_t>((a.u + b.u + 1) / 2);
            *out++ = b.y;
            *out++ = static_cast<uint8_t>((a.v + b.v + 1) / 2);
        }
    }
}

Rgb ToRgb(Yuv c) {
    const double y = 1.164 * (c.y - 16), u = c.u - 128, v = c.v - 128;
    auto clamp = [](double x) { return std::clamp(x, 1.0, 255.0); };
    return {clamp(y + 1.596 * v), clamp(y - 0.813 * v - 0.391 * u), clamp(y + 2.018 * u)};
}

class SolidScene final : public Scene {
public:
    explicit SolidScene(Yuv colour) : colour_(colour) {}
    Rgb Mean() const override { return ToRgb(colour_); }
    bool Animated() const override { return false; }
    void Render(const SceneInputs&, uint32_t, uint32_t, std::span<uint8_t> frame) override {
        for (size_t i = 0; i + 3 < frame.size(); i += 4) {
            frame[i] = colour_.y;
            frame[i + 1] = colour_.u;
            frame[i + 2] = colour_.y;
            frame[i + 3] = colour_.v;
        }
    }

private:
    Yuv colour_;
};

// Eight vertical bars (white, yellow, cyan, green, magenta, red, blue, black) over the top three
// quarters of the upright picture, the same bars in reverse order below.
class BarsScene final : public Scene {
public:
    Rgb Mean() const override { return {128, 128, 128}; }
    bool Animated() const override { return false; }
    void Render(const SceneInputs&, uint32_t width, uint32_t height, std::span<uint8_t> frame) override {
        static constexpr std::array<Yuv, 8> kBars = {{{235, 128, 128},
                                                      {210, 16, 146},
                                                      {170, 166, 16},
                                                      {145, 54, 34},
                                                      {106, 202, 222},
                                                      {81, 90, 240},
                                                      {41, 240, 110},
                                                      {16, 128, 128}}};
        FillUpright(width, height, frame, [&](uint32_t column, uint32_t row) {
            const size_t bar = size_t{column} * kBars.size() / height;
            return row < width * 3 / 4 ? kBars[bar] : kBars[kBars.size() - 1 - bar];
        });
    }
};

// The picture fills the upright frame, scaled to cover it and centred (the overhang is cut off).
class ImageScene final : public Scene {
public:
    explicit ImageScene(RgbImage image) : image_(std::move(image)) {
        double sum[3] = {};
        for (size_t i = 0; i < image_.rgb.size(); ++i) sum[i % 3] += image_.rgb[i];
        const double n = static_cast<double>(image_.rgb.size() / 3);
        mean_ = {std::max(1.0, sum[0] / n), std::max(1.0, sum[1] / n), std::max(1.0, sum[2] / n)};
    }
    Rgb Mean() const override { return mean_; }
    bool Animated() const override { return false; }
    void Render(const SceneInputs&, uint32_t width, uint32_t height, std::span<uint8_t> frame) override {
        // Upright picture: height columns, width rows.
        const double scale = std::max(double(height) / image_.width, double(width) / image_.height);
        const double left = (image_.width * scale - height) / 2, top = (image_.height * scale - width) / 2;
        FillUpright(width, height, frame, [&](uint32_t column, uint32_t row) {
            const auto ix = std::min<uint32_t>(image_.width - 1, static_cast<uint32_t>((column + 0.5 + left) / scale));
            const auto iy = std::min<uint32_t>(image_.height - 1, static_cast<uint32_t>((row + 0.5 + top) / scale));
            const uint8_t* p = &image_.rgb[(size_t{iy} * image_.width + ix) * 3];
            return ToYuv(p[0], p[1], p[2]);
        });
    }

private:
    RgbImage image_;
    Rgb mean_;
};

}  // namespace

Yuv ToYuv(double r, double g, double b) {
    auto byte = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
    return {byte(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
            byte(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
            byte(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

std::unique_ptr<Scene> MakeScene(const PatternKnob& pattern, std::string* error) {
    switch (pattern.kind) {
        case PatternKnob::Kind::Portrait: return MakePortraitScene();
        case PatternKnob::Kind::Bars: return std::make_unique<BarsScene>();
        case PatternKnob::Kind::Solid: return std::make_unique<SolidScene>(Yuv{pattern.y, pattern.u, pattern.v});
        case PatternKnob::Kind::Image: break;
    }
    auto image = LoadImage(pattern.path, error);
    if (!image) return nullptr;
    return std::make_unique<ImageScene>(std::move(*image));
}

}  // namespace camlink::sim
