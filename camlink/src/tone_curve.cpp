/*
 * Builds 256-entry brightness tables. Four sample tables are interpolated into full curves once,
 * and later calls share the result. A requested table starts from a base curve bent by the
 * strength, whose output then indexes the fixed curves; the level chooses two neighbouring curves
 * and blends them in integer arithmetic.
 */
#include "tone_curve.h"

#include <algorithm>

namespace camlink {
namespace {

constexpr int kSampleCount = 14;
// Must rise strictly, because the gaps are divisors, and must run from 0 to 255 so that every
// table entry gets written.
constexpr std::array<int, kSampleCount> kSampleInputs = {0, 1, 2, 4, 8, 16, 32, 64, 96, 128, 160, 192, 224, 255};
constexpr std::array<std::array<int, kSampleCount>, 4> kSampleOutputs = {{
    {0, 3, 6, 13, 18, 35, 62, 102, 134, 163, 189, 213, 235, 255},
    {0, 4, 9, 18, 45, 66, 94, 132, 160, 183, 203, 222, 238, 255},
    {0, 8, 17, 35, 71, 93, 120, 155, 179, 199, 215, 230, 243, 255},
    {0, 10, 21, 42, 89, 111, 137, 168, 189, 206, 220, 232, 243, 255},
}};

// Monotone cubic (Fritsch-Carlson) interpolation through the samples: it passes through every
// sample exactly and never overshoots, so a rising sample table gives a rising curve.
ToneTable Interpolate(const std::array<int, kSampleCount>& outputs) {
    std::array<double, kSampleCount - 1> slopes{};
    for (int k = 0; k + 1 < kSampleCount; ++k) {
        slopes[k] = double(outputs[k + 1] - outputs[k]) / double(kSampleInputs[k + 1] - kSampleInputs[k]);
    }
    std::array<double, kSampleCount> tangents{};
    tangents[0] = slopes[0];
    tangents[kSampleCount - 1] = slopes[kSampleCount - 2];
    for (int k = 1; k + 1 < kSampleCount; ++k) {
        const double left = slopes[k - 1], right = slopes[k];
        if (left * right <= 0) {
            tangents[k] = 0;
        } else {
            // Weighted harmonic mean keeps each segment monotone.
            const double h0 = kSampleInputs[k] - kSampleInputs[k - 1];
            const double h1 = kSampleInputs[k + 1] - kSampleInputs[k];
            // Both slopes are nonzero with the same sign here, so neither division can fail. The
            // result leans to the flatter side: in the first table at input 4, slopes 3.5 and 1.25
            // give about 1.94.
            tangents[k] = 3 * (h0 + h1) / ((2 * h1 + h0) / left + (h1 + 2 * h0) / right);
        }
    }
    ToneTable table{};
    for (int k = 0; k + 1 < kSampleCount; ++k) {
        const int x0 = kSampleInputs[k], x1 = kSampleInputs[k + 1];
        const double h = x1 - x0;
        // A segment leaves its right end to the next one; only the last segment writes its own,
        // entry 255.
        for (int x = x0; x < x1 || (x == x1 && k + 2 == kSampleCount); ++x) {
            const double t = (x - x0) / h;
            const double t2 = t * t, t3 = t2 * t;
            const double value = (2 * t3 - 3 * t2 + 1) * outputs[k] + (t3 - 2 * t2 + t) * h * tangents[k] +
                                 (-2 * t3 + 3 * t2) * outputs[k + 1] + (t3 - t2) * h * tangents[k + 1];
            table[x] = static_cast<uint8_t>(std::clamp(static_cast<int>(value + 0.5), 0, 255));
        }
    }
    return table;
}

std::array<ToneTable, 4> BuildFixedCurves() {
    std::array<ToneTable, 4> curves{};
    for (size_t c = 0; c < curves.size(); ++c) curves[c] = Interpolate(kSampleOutputs[c]);
    // Where two neighbouring sample tables meet (C2 and C3 share 243 at 224), rounding must not let
    // a brighter curve fall below the one before.
    for (size_t c = 1; c < curves.size(); ++c) {
        // Going upwards matters: each curve is compared with a predecessor that has already been
        // raised.
        for (size_t i = 0; i < 256; ++i) curves[c][i] = std::max(curves[c][i], curves[c - 1][i]);
    }
    return curves;
}

}  // namespace

const std::array<ToneTable, 4>& FixedToneCurves() {
    static const std::array<ToneTable, 4> curves = BuildFixedCurves();
    return curves;
}

ToneTable ToneCurve(uint16_t level, uint16_t strength) {
    const int L = std::min<int>(level, 255);
    const int k = std::min<int>(strength, 255) / 2;
    const auto& C = FixedToneCurves();
    ToneTable out{};
    for (int i = 0; i < 256; ++i) {
        // The two pieces nearly meet at 64: with k = 127, input 63 gives 188 and input 64 gives 21
        // + 170 = 191. Input 255 gives 256, so the cap below is needed before d can index a curve.
        int d = i < 64 ? (i * (256 + 4 * k)) / 256 : ((192 - k) * i) / 192 + (344 * k) / 256;
        d = std::min(d, 255);
        int value;
        if (L == 0) {
            value = d;
        } else if (L <= 64) {
            value = d + ((C[0][d] - d) * L) / 64;
        } else if (L <= 128) {
            value = C[0][d] + ((C[1][d] - C[0][d]) * (L - 64)) / 64;
        } else if (L <= 192) {
            value = C[1][d] + ((C[2][d] - C[1][d]) * (L - 128)) / 64;
        } else {
            // The weight stops at 63/64, so the top level stays just short of the last curve: for
            // d = 8, 71 + (18 * 63) / 64 = 88, not 89.
            value = C[2][d] + ((C[3][d] - C[2][d]) * (L - 192)) / 64;
        }
        out[i] = static_cast<uint8_t>(value);  // low 8 bits
    }
    return out;
}

}  // namespace camlink
