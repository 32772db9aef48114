// Pair converters: each turns one packed pair (Y0, U, Y1, V) into two output pixels of its format.
#pragma once

#include <cstdint>
#include <cstring>

#include "convert_colour.h"

namespace camlink {

inline void StoreBgr(uint8_t* out, Bgr pixel) { std::memcpy(out, &pixel, 3); }

inline void StoreRgb565(uint8_t* out, Bgr pixel) {
    const unsigned word = (unsigned{pixel.r} >> 3) << 11 | (unsigned{pixel.g} >> 2) << 5 | unsigned{pixel.b} >> 3;
    out[0] = static_cast<uint8_t>(word);
    out[1] = static_cast<uint8_t>(word >> 8);
}

// The camera's colour formula, exact (ColourTables).
template <int Bytes, void (*Store)(uint8_t*, Bgr)>
struct ExactColour {
    static constexpr int kBytes = Bytes;
    const ColourTables& tables = ColourTables::Get();
    void operator()(const uint8_t* pair, uint8_t* out0, uint8_t* out1) const {
        const ColourTables::Chroma chroma = tables.ForChroma(pair[1], pair[3]);
        Store(out0, tables.Pixel(chroma, pair[0]));
        Store(out1, tables.Pixel(chroma, pair[2]));
    }
};

// BGR that may write one byte past each pixel (into scratch that the next pixel overwrites).
struct ExactBgrWide {
    static constexpr int kBytes = 3;
    const ColourTables& tables = ColourTables::Get();
    void operator()(const uint8_t* pair, uint8_t* out0, uint8_t* out1) const {
        const ColourTables::Chroma chroma = tables.ForChroma(pair[1], pair[3]);
        const uint32_t pixel0 = tables.PackedPixel(chroma, pair[0]);
        const uint32_t pixel1 = tables.PackedPixel(chroma, pair[2]);
        std::memcpy(out0, &pixel0, 4);
        std::memcpy(out1, &pixel1, 4);
    }
};

// The fallback's integer formula.
template <int Bytes, void (*Store)(uint8_t*, Bgr)>
struct IntegerColour {
    static constexpr int kBytes = Bytes;
    void operator()(const uint8_t* pair, uint8_t* out0, uint8_t* out1) const {
        Store(out0, ConvertPixelInteger(pair[0], pair[1], pair[3]));
        Store(out1, ConvertPixelInteger(pair[2], pair[1], pair[3]));
    }
};

using ExactBgr = ExactColour<3, StoreBgr>;
using ExactRgb565 = ExactColour<2, StoreRgb565>;
using IntegerBgr = IntegerColour<3, StoreBgr>;
using IntegerRgb565 = IntegerColour<2, StoreRgb565>;

struct Luma {
    static constexpr int kBytes = 1;
    void operator()(const uint8_t* pair, uint8_t* out0, uint8_t* out1) const {
        out0[0] = pair[0];
        out1[0] = pair[2];
    }
};

}  // namespace camlink
