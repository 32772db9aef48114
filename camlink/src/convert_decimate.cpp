/*
 * Shrinks a packed Y, U, Y, V frame by averaging along each kept row and skipping the rows
 * between, so nothing is blended vertically. DecimateFrame picks the rows and tracks output space;
 * one helper per factor averages a row.
 */
#include "convert_decimate.h"

#include <cstddef>

namespace camlink {
namespace {

// 8 bytes (4 pixels) -> one pair: Y means of pixels 0-1 and 2-3, U and V means.
void ReduceRowBy2(const uint8_t* in, uint8_t* out, uint32_t groups) {
    // The bytes are summed as int, so nothing overflows before the shift: 255 and 254 give 509 >>
    // 1 = 254.
    for (uint32_t i = 0; i < groups; ++i, in += 8, out += 4) {
        out[0] = static_cast<uint8_t>((in[0] + in[2]) >> 1);
        out[1] = static_cast<uint8_t>((in[1] + in[5]) >> 1);
        out[2] = static_cast<uint8_t>((in[4] + in[6]) >> 1);
        out[3] = static_cast<uint8_t>((in[3] + in[7]) >> 1);
    }
}

// 16 bytes (8 pixels) -> one pair: Y means of pixels 0-3 and 4-7, means of the four U and four V.
void ReduceRowBy4(const uint8_t* in, uint8_t* out, uint32_t groups) {
    for (uint32_t i = 0; i < groups; ++i, in += 16, out += 4) {
        out[0] = static_cast<uint8_t>((in[0] + in[2] + in[4] + in[6]) >> 2);
        out[1] = static_cast<uint8_t>((in[1] + in[5] + in[9] + in[13]) >> 2);
        out[2] = static_cast<uint8_t>((in[8] + in[10] + in[12] + in[14]) >> 2);
        out[3] = static_cast<uint8_t>((in[3] + in[7] + in[11] + in[15]) >> 2);
    }
}

}  // namespace

uint32_t DecimateFrame(const uint8_t* raw, uint32_t readoutWidth, uint32_t readoutHeight, uint32_t factor,
                       uint8_t* out, uint32_t outBytes) {
    if (factor != 2 && factor != 4) return 0;
    // Pixels past the last whole group are dropped: width 1284 at factor 4 gives 160 groups, and
    // the last 4 pixels go unused.
    const uint32_t groups = readoutWidth / (2 * factor);
    const uint32_t rowOutBytes = groups * 4;
    const size_t rowInBytes = size_t{readoutWidth} * 2;
    uint32_t written = 0;
    // written grows only after this check passes, so the unsigned subtraction cannot wrap.
    for (uint32_t row = 0; row < readoutHeight && outBytes - written >= rowOutBytes; row += factor) {
        const uint8_t* in = raw + row * rowInBytes;
        if (factor == 2)
            ReduceRowBy2(in, out + written, groups);
        else
            ReduceRowBy4(in, out + written, groups);
        written += rowOutBytes;
    }
    return written;
}

}  // namespace camlink
