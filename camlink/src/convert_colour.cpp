#include "convert_colour.h"

#include <algorithm>

namespace camlink {
namespace {

uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// floor(numerator / 1000) for either sign.
int64_t FloorDiv1000(int64_t numerator) {
    return numerator >= 0 ? numerator / 1000 : -((-numerator + 999) / 1000);
}

// round(thousandths * 2^16 / 1000): a coefficient term in 16.16 fixed point.
int32_t Fixed(int64_t thousandths) { return static_cast<int32_t>(FloorDiv1000(thousandths * 65536 + 500)); }

}  // namespace

Bgr ConvertPixelReference(int y, int u, int v) {
    const double luma = 1.164 * (y - 16);
    const int du = u - 128;
    const int dv = v - 128;
    const double r = luma + 1.596 * dv;
    const double g = luma - 0.813 * dv - 0.391 * du;
    const double b = luma + 2.018 * du;
    return {Clamp(static_cast<int>(b)), Clamp(static_cast<int>(g)), Clamp(static_cast<int>(r))};
}

Bgr ConvertPixelInteger(int y, int u, int v) {
    const int du = u - 128;
    const int dv = v - 128;
    return {Clamp((1024 * y + 1774 * du) >> 10), Clamp((1024 * y - 342 * du - 716 * dv) >> 10),
            Clamp((1024 * y + 1398 * dv) >> 10)};
}

const ColourTables& ColourTables::Get() {
    static const ColourTables tables;
    return tables;
}

ColourTables::ColourTables() {
    for (int c = 0; c < 256; ++c) {
        for (int y = 0; y < 256; ++y) {
            red_[c][y] = ConvertPixelReference(y, 128, c).r;
            blue_[c][y] = ConvertPixelReference(y, c, 128).b;
        }
    }

    // Green in thousandths is N = 1164 (Y - 16) - 813 v - 391 u, an integer. Each fixed-point term
    // is off by at most half a unit, so the sum stays within 2 units (of 2^-16) of N / 1000. A value
    // that is not a whole number is at least 0.001 = 65 units away from the next one, so adding 32
    // units makes the fixed-point floor equal floor(N / 1000) for every input, and a whole number
    // stays whole.
    constexpr int32_t kBias = 32;
    for (int i = 0; i < 256; ++i) {
        greenY_[i] = Fixed(1164 * (i - 16)) + kBias;
        greenU_[i] = Fixed(-391 * (i - 128));
        greenV_[i] = Fixed(-813 * (i - 128));
    }

    // Where N is a multiple of 1000 the double result may fall just below the whole number and
    // truncate one lower. 164 (Y - 16) = -C (mod 1000) needs C = 0 (mod 4); then
    // 41 (Y - 16) = -C / 4 (mod 250), and 61 is the inverse of 41 modulo 250. At most two Y
    // qualify per (U, V); in practice at most one of them differs.
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
            uint32_t& fix = greenFix_[(u << 8) | v];
            fix = 0;
            const int chroma = -813 * (v - 128) - 391 * (u - 128);
            if (chroma % 4 != 0) continue;
            const int t = (((61 * (-chroma / 4)) % 250) + 250) % 250;
            for (int y : {16 + t, 16 + t - 250}) {
                if (y < 0 || y > 255) continue;
                const uint8_t exact = Clamp(static_cast<int>(FloorDiv1000(1164 * (y - 16) + chroma)));
                const uint8_t reference = ConvertPixelReference(y, u, v).g;
                if (reference != exact && fix == 0) fix = kFixValid | (uint32_t{reference} << 8) | uint32_t(y);
            }
        }
    }
}

}  // namespace camlink
