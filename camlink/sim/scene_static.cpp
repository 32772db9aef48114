// The static scenes: colour bars, a solid colour and a picture file. The bars and the colour
// ignore the camera's state; the picture follows the zoom and the brightness as the portrait scene
// does. None of them moves, so two frames with the same camera state are identical.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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
// The zoom enlarges it about the centre, up to 2.2 times, and the iris and the flash set its
// brightness as they do the portrait's (iris 7 without the flash shows the file's own values).
class ImageScene final : public Scene {
public:
    explicit ImageScene(RgbImage image) : width_(image.width), height_(image.height) {
        double sum[3] = {};
        for (size_t i = 0; i < image.rgb.size(); ++i) sum[i % 3] += image.rgb[i];
        const double n = static_cast<double>(image.rgb.size() / 3);
        mean_ = {std::max(1.0, sum[0] / n), std::max(1.0, sum[1] / n), std::max(1.0, sum[2] / n)};
        // Kept as studio-range YUV: a brightness factor then scales each component about its zero.
        yuv_.resize(size_t{width_} * height_);
        for (size_t i = 0; i < yuv_.size(); ++i) yuv_[i] = ToYuv(image.rgb[3 * i], image.rgb[3 * i + 1], image.rgb[3 * i + 2]);
    }
    Rgb Mean() const override { return mean_; }
    bool Animated() const override { return false; }
    bool FollowsInputs() const override { return true; }
    void Render(const SceneInputs& in, uint32_t width, uint32_t height, std::span<uint8_t> frame) override {
        // Upright picture: height columns, width rows.
        const double zoom = 1 + 1.2 * std::clamp(in.zoom, 0.0, 1.0);
        const double scale = zoom * std::max(double(height) / width_, double(width) / height_);
        const double left = (width_ * scale - height) / 2, top = (height_ * scale - width) / 2;
        const double exposure = (0.55 + 0.075 * (std::clamp<int>(in.iris, 1, 13) - 1)) * (in.flash ? 1.15 : 1.0);
        std::array<uint8_t, 256> luma{}, chroma{};
        for (int v = 0; v < 256; ++v) {
            luma[v] = static_cast<uint8_t>(std::clamp(std::lround(16 + (v - 16) * exposure), 0L, 255L));
            chroma[v] = static_cast<uint8_t>(std::clamp(std::lround(128 + (v - 128) * exposure), 0L, 255L));
        }
        FillUpright(width, height, frame, [&](uint32_t column, uint32_t row) {
            const auto ix = std::min<uint32_t>(width_ - 1, static_cast<uint32_t>((column + 0.5 + left) / scale));
            const auto iy = std::min<uint32_t>(height_ - 1, static_cast<uint32_t>((row + 0.5 + top) / scale));
            const Yuv& p = yuv_[size_t{iy} * width_ + ix];
            return Yuv{luma[p.y], chroma[p.u], chroma[p.v]};
        });
    }

private:
    uint32_t width_, height_;
    std::vector<Yuv> yuv_;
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
