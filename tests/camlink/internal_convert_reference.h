// A slow, literal model of the frame conversion, written independently of the library: the colour
// formula in double precision, the rectangle conversion into a target (the output, or a rotation
// buffer that a quarter turn then copies), and the fallback. Tests compare the fast converter
// against it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "src/convert.h"

namespace convert_test {

inline uint8_t Clamp255(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// B, G, R of one pixel by the double formula: truncation toward zero, then clamping.
inline std::array<uint8_t, 3> FormulaBgr(int Y, int U, int V) {
    double y = 1.164 * (Y - 16);
    double u = U - 128;
    double v = V - 128;
    double r = y + 1.596 * v;
    double g = y - 0.813 * v - 0.391 * u;
    double b = y + 2.018 * u;
    return {Clamp255(static_cast<int>(b)), Clamp255(static_cast<int>(g)), Clamp255(static_cast<int>(r))};
}

inline std::array<uint8_t, 3> IntegerBgr(int Y, int U, int V) {
    int u = U - 128, v = V - 128;
    return {Clamp255((1024 * Y + 1774 * u) >> 10), Clamp255((1024 * Y - 342 * u - 716 * v) >> 10),
            Clamp255((1024 * Y + 1398 * v) >> 10)};
}

inline int BytesPerPixel(int format) { return format == 2 ? 3 : format == 4 ? 2 : 1; }

// One output pixel of the format from (Y, U, V).
inline std::vector<uint8_t> EncodePixel(int format, bool integer, int Y, int U, int V) {
    if (format == 6) return {static_cast<uint8_t>(Y)};
    auto bgr = integer ? IntegerBgr(Y, U, V) : FormulaBgr(Y, U, V);
    if (format == 2) return {bgr[0], bgr[1], bgr[2]};
    unsigned word = (bgr[2] >> 3) << 11 | (bgr[1] >> 2) << 5 | bgr[0] >> 3;
    return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

// The rectangle conversion as the design states it, into target T of n rows of a pixels.
inline void ConvertRectangle(const std::vector<uint8_t>& raw, int format, std::vector<uint8_t>& T, int a, int n,
                             int Ws, int Hs, int xs, int ys, bool f, bool g) {
    const int bpp = BytesPerPixel(format);
    bool integer = false;
    if (xs < 0 || ys < 0 || xs + a > Ws || ys + n > Hs) {  // fallback
        integer = true;
        xs = ys = 0;
        Ws = a;
        f = g = false;
    }
    for (int k = 0; k < n; ++k) {
        int start = xs + (ys + k) * Ws;  // pixel index of the row's first pixel
        int destRow = g ? k : n - 1 - k;
        bool missing = integer && 2 * static_cast<size_t>(start + a) > raw.size();  // left black
        for (int p = 0; p < a; ++p) {
            size_t pairByte = 2 * static_cast<size_t>(start) + 4 * (p / 2);
            int Y = missing ? 0 : raw[pairByte + 2 * (p % 2)];
            int U = missing ? 0 : raw[pairByte + 1];
            int V = !missing && pairByte + 3 < raw.size() ? raw[pairByte + 3] : 128;
            auto pixel = missing ? std::vector<uint8_t>(bpp, 0) : EncodePixel(format, integer, Y, U, V);
            int col = f ? a - 1 - p : p;
            std::copy(pixel.begin(), pixel.end(), T.begin() + (static_cast<size_t>(destRow) * a + col) * bpp);
        }
    }
}

// The whole conversion of formats 2, 4 and 6 (no decimation) by effective rotation.
inline std::vector<uint8_t> ConvertModel(const camlink::FrameGeometry& geo, const std::vector<uint8_t>& raw) {
    const int W = geo.windowWidth, H = geo.windowHeight, w = geo.width, h = geo.height, x = geo.offsetX,
              y = geo.offsetY;
    const bool M = geo.mirrorRows != 0, F = geo.flipRows != 0;
    const int fmt = geo.pixelFormat, bpp = BytesPerPixel(fmt);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * bpp);
    switch (geo.effectiveRotation) {
        case 0: ConvertRectangle(raw, fmt, out, w, h, W, H, x, y, M, F); return out;
        case 180: ConvertRectangle(raw, fmt, out, w, h, W, H, W - x - w, H - y - h, M, F); return out;
        default: break;
    }
    std::vector<uint8_t> S(out.size());  // w rows of h pixels
    const bool quarterA = geo.effectiveRotation == 90;
    if (quarterA)
        ConvertRectangle(raw, fmt, S, h, w, H, W, y, W - x - w, F, M);
    else
        ConvertRectangle(raw, fmt, S, h, w, H, W, H - y - h, x, F, M);
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            int row = quarterA ? h - 1 - j : j;
            int col = quarterA ? i : w - 1 - i;
            std::copy_n(S.begin() + (static_cast<size_t>(i) * h + j) * bpp, bpp,
                        out.begin() + (static_cast<size_t>(row) * w + col) * bpp);
        }
    }
    return out;
}

}  // namespace convert_test
