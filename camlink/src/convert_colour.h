// Colour conversion of packed YUV 4:2:2 pixel pairs (Y0, U, Y1, V).
//
// The camera's colour formula is defined in double precision:
//   y = 1.164 (Y - 16), u = U - 128, v = V - 128
//   R = y + 1.596 v,  G = y - 0.813 v - 0.391 u,  B = y + 2.018 u
// each truncated toward zero, then clamped to 0..255. ColourTables reproduces it bit for bit
// without floating point per pixel: red and blue come from 256 x 256 tables filled with the
// formula itself; green is a 16.16 fixed-point sum that equals floor(exact value) everywhere, plus
// a per-(U, V) correction for the few points where the exact value is an integer and the double
// rounding lands just below it.
#pragma once

#include <cstdint>

namespace camlink {

struct Bgr {
    uint8_t b, g, r;
};

// The double-precision formula as written; the reference the fast path must match.
Bgr ConvertPixelReference(int y, int u, int v);

// The integer colour formula of the fallback conversion (no offset of 16 on Y).
Bgr ConvertPixelInteger(int y, int u, int v);

class ColourTables {
public:
    // Built once on first use (about a millisecond), shared by every thread afterwards.
    static const ColourTables& Get();

    // Everything that depends only on the pair's U and V.
    struct Chroma {
        const uint8_t* red;    // indexed by Y
        const uint8_t* blue;   // indexed by Y
        int32_t green;         // fixed-point chroma term of green
        uint32_t greenFix;     // kFixValid | corrected G << 8 | Y, or 0
    };

    Chroma ForChroma(uint8_t u, uint8_t v) const {
        return {red_[v], blue_[u], greenU_[u] + greenV_[v], greenFix_[(u << 8) | v]};
    }

    // Blue in bits 0-7, green 8-15, red 16-23: the byte order of a BGR pixel in memory.
    uint32_t PackedPixel(const Chroma& c, uint8_t y) const {
        const int32_t g = (greenY_[y] + c.green) >> kFixedBits;
        uint32_t green = static_cast<uint32_t>(g < 0 ? 0 : g > 255 ? 255 : g);
        if ((c.greenFix & (kFixValid | 0xFFu)) == (kFixValid | y)) green = (c.greenFix >> 8) & 0xFF;
        return uint32_t{c.blue[y]} | green << 8 | uint32_t{c.red[y]} << 16;
    }

    Bgr Pixel(const Chroma& c, uint8_t y) const {
        const uint32_t packed = PackedPixel(c, y);
        return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed >> 16)};
    }

    static constexpr uint32_t kFixValid = 1u << 16;

private:
    ColourTables();

    static constexpr int kFixedBits = 16;
    uint8_t red_[256][256];   // [V][Y]
    uint8_t blue_[256][256];  // [U][Y]
    int32_t greenY_[256];
    int32_t greenU_[256];
    int32_t greenV_[256];
    uint32_t greenFix_[256 * 256];  // [U << 8 | V]
};

}  // namespace camlink
