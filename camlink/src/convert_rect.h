// Converting a rectangle of the raw frame straight into its final place in the output frame.
//
// Source pixel p of source row k lands at output pixel base + k * rowStep + p * columnStep. That one
// affine map covers the row order and mirror flags and both quarter turns, so a turned frame needs
// no intermediate buffer: the result equals converting into a rotation buffer and turning it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace camlink {

struct RectSource {
    const uint8_t* first;  // first byte of source row 0
    const uint8_t* end;    // end of the readable buffer
    size_t strideBytes;    // distance between source rows
    uint32_t columns;      // pixels per source row
    uint32_t rows;
};

struct PixelMap {
    int64_t base;
    int64_t rowStep;
    int64_t columnStep;
};

namespace detail {

// The pair that starts at `pair` when only its first pixel is wanted: bytes past the readable end
// (the V sample of the frame's very last pixel) read as neutral chroma.
inline const uint8_t* TailPair(const uint8_t* pair, const uint8_t* end, uint8_t (&scratch)[4]) {
    if (end - pair >= 4) return pair;
    scratch[0] = 0, scratch[1] = 128, scratch[2] = 0, scratch[3] = 128;
    std::memcpy(scratch, pair, static_cast<size_t>(end - pair));
    return scratch;
}

// Output runs along the source rows (no quarter turn).
template <class Convert>
void ConvertAlongRows(const Convert& convert, const RectSource& src, uint8_t* dest, const PixelMap& map) {
    constexpr int kBytes = Convert::kBytes;
    const ptrdiff_t step = static_cast<ptrdiff_t>(map.columnStep) * kBytes;
    const uint32_t pairs = src.columns / 2;
    uint8_t odd[kBytes];
    for (uint32_t k = 0; k < src.rows; ++k) {
        const uint8_t* row = src.first + k * src.strideBytes;
        uint8_t* out = dest + (map.base + int64_t{k} * map.rowStep) * kBytes;
        for (uint32_t j = 0; j < pairs; ++j, out += 2 * step) convert(row + 4 * j, out, out + step);
        if (src.columns & 1) {
            uint8_t scratch[4];
            convert(TailPair(row + 4 * pairs, src.end, scratch), out, odd);
        }
    }
}

// Output runs across the source rows (a quarter turn): a band of kBand source rows is converted
// column pair by column pair, each column becoming a contiguous run of one output row, so both
// the reads and the writes stay within a few cache lines per row. Runs are filled in increasing
// address order into buffers with slack, so a converter may store up to 4 bytes per pixel.
template <class Convert>
void ConvertAcrossRows(const Convert& convert, const RectSource& src, uint8_t* dest, const PixelMap& map) {
    constexpr int kBytes = Convert::kBytes;
    constexpr uint32_t kBand = 64;
    constexpr uint32_t kPrefetchPairs = 64;
    const bool forward = map.rowStep > 0;
    const uint32_t pairs = (src.columns + 1) / 2;
    uint8_t run0[kBand * kBytes + 4];
    uint8_t run1[kBand * kBytes + 4];
    const uint8_t* rows[kBand];  // in run order
    for (uint32_t k0 = 0; k0 < src.rows; k0 += kBand) {
        const uint32_t band = std::min(kBand, src.rows - k0);
        for (uint32_t slot = 0; slot < band; ++slot)
            rows[slot] = src.first + (forward ? k0 + slot : k0 + band - 1 - slot) * src.strideBytes;
        // Output index of the run's lowest address: the band's first row going forward, else its last.
        const int64_t runBase = map.base + int64_t{forward ? k0 : k0 + band - 1} * map.rowStep;
        for (uint32_t j = 0; j < pairs; ++j) {
            // The band's rows are read side by side, too many streams for the hardware to foresee;
            // the output rows a few pairs on are made writable ahead of time.
            if (j % 16 == 0 && j + kPrefetchPairs < pairs) {
                for (uint32_t slot = 0; slot < band; ++slot) __builtin_prefetch(rows[slot] + 4 * (j + kPrefetchPairs));
            }
            if (j + kPrefetchPairs / 8 < pairs) {
                const int64_t ahead = runBase + int64_t{2 * (j + kPrefetchPairs / 8)} * map.columnStep;
                for (uint32_t b = 0; b < band * kBytes; b += 64) {
                    __builtin_prefetch(dest + ahead * kBytes + b, 1);
                    __builtin_prefetch(dest + (ahead + map.columnStep) * kBytes + b, 1);
                }
            }
            const bool whole = 2 * j + 1 < src.columns;
            if (whole) {
                for (uint32_t slot = 0; slot < band; ++slot)
                    convert(rows[slot] + 4 * j, run0 + slot * kBytes, run1 + slot * kBytes);
            } else {
                for (uint32_t slot = 0; slot < band; ++slot) {
                    uint8_t scratch[4];
                    convert(TailPair(rows[slot] + 4 * j, src.end, scratch), run0 + slot * kBytes,
                            run1 + slot * kBytes);
                }
            }
            const int64_t at0 = runBase + int64_t{2 * j} * map.columnStep;
            if (band == kBand) {
                std::memcpy(dest + at0 * kBytes, run0, kBand * kBytes);
                if (whole) std::memcpy(dest + (at0 + map.columnStep) * kBytes, run1, kBand * kBytes);
            } else {
                std::memcpy(dest + at0 * kBytes, run0, band * kBytes);
                if (whole) std::memcpy(dest + (at0 + map.columnStep) * kBytes, run1, band * kBytes);
            }
        }
    }
}

}  // namespace detail

template <class Convert>
void ConvertRect(const Convert& convert, const RectSource& src, uint8_t* dest, const PixelMap& map) {
    if (src.columns == 0 || src.rows == 0) return;
    if (map.columnStep == 1 || map.columnStep == -1)
        detail::ConvertAlongRows(convert, src, dest, map);
    else
        detail::ConvertAcrossRows(convert, src, dest, map);
}

}  // namespace camlink
