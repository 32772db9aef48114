/*
 * Set folds YUV to RGB, the gains and RGB back to YUV into one fixed-point matrix; Apply then runs
 * it over the samples, two pixels at a time. Set must be called again whenever the picture's gains
 * change, and until its first call frames are copied unchanged.
 */
#include "usb/webcam/colour_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace camlink::webcam {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Studio-range BT.601: (Y - 16, U - 128, V - 128) to (R, G, B) and back.
constexpr Matrix kToRgb = {{{1.164, 0, 1.596}, {1.164, -0.391, -0.813}, {1.164, 2.018, 0}}};
constexpr Matrix kToYuv = {{{0.257, 0.504, 0.098}, {-0.148, -0.291, 0.439}, {0.439, -0.368, -0.071}}};

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) out[r][c] += a[r][k] * b[k][c];
    return out;
}

uint8_t Clamp(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void ColourTransform::Set(const DigitalPicture& picture) {
    // Unit gains skip the matrix because the rounded coefficients do not cancel exactly: luma's
    // own factor would be 4095 instead of 4096.
    identity_ = picture.brightness == 1 && picture.redGain == 1 && picture.blueGain == 1;
    Matrix gains{};
    gains[0][0] = picture.brightness * picture.redGain;
    gains[1][1] = picture.brightness;
    gains[2][2] = picture.brightness * picture.blueGain;
    const Matrix m = Multiply(kToYuv, Multiply(gains, kToRgb));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) matrix_[r][c] = static_cast<int32_t>(std::lround(m[r][c] * (1 << kShift)));
}

void ColourTransform::Apply(const uint8_t* source, uint8_t* target, size_t bytes) const {
    if (identity_) {
        if (target != source) std::memcpy(target, source, bytes);
        return;
    }
    constexpr int32_t kHalf = 1 << (kShift - 1);
    const auto& m = matrix_;
    const size_t pairs = bytes / 4 * 4;
    if (target != source) std::memcpy(target + pairs, source + pairs, bytes - pairs);
    for (size_t i = 0; i < pairs; i += 4) {
        // All four samples are read before one is written, which lets target be source.
        const int32_t y0 = source[i] - 16, u = source[i + 1] - 128, y1 = source[i + 2] - 16, v = source[i + 3] - 128;
        const int32_t chromaPart = m[0][1] * u + m[0][2] * v;
        target[i] = Clamp(16 + ((m[0][0] * y0 + chromaPart + kHalf) >> kShift));
        target[i + 2] = Clamp(16 + ((m[0][0] * y1 + chromaPart + kHalf) >> kShift));
        // The pair shares one U and one V, so their luma share comes from the mean of both pixels.
        const int32_t y = (y0 + y1) / 2;
        target[i + 1] = Clamp(128 + ((m[1][0] * y + m[1][1] * u + m[1][2] * v + kHalf) >> kShift));
        target[i + 3] = Clamp(128 + ((m[2][0] * y + m[2][1] * u + m[2][2] * v + kHalf) >> kShift));
    }
}

}  // namespace camlink::webcam
