// Rows of 24-bit pixels widened to 32-bit words: the bitmap's (blue, green, red) triples become
// the screen's colours or the program's colour values, one pass over the row.
#pragma once

#include <cstdint>

namespace pictavo {

// Where a triple's bytes land in the word's low three bytes.
enum class TripleOrder {
    Kept,      // blue, green, red from the lowest byte up (the screen's 0xAARRGGBB)
    Reversed,  // red, green, blue from the lowest byte up (colour values, red in the low byte)
};

// words[i] = the i-th triple in `order`, with `fill` or-ed in (the fourth byte).
void WidenTriples(const uint8_t* triples, uint32_t* words, int count, TripleOrder order, uint32_t fill);

// Whether the processor has the byte shuffle the row loops use (SSSE3); asked once.
bool HasByteShuffle();

}  // namespace pictavo
