/*
 * Widens a row in up to two stages that must give the same words. Where the processor has the
 * shuffle, blocks of pixels go through vector registers; a plain loop then finishes the rest, or
 * does the whole row elsewhere. The count of pixels already widened is what passes from one stage
 * to the other.
 */
#include "platform/PixelRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PICTAVO_ROW_SHUFFLE 1
#endif

namespace pictavo {
namespace {

#if PICTAVO_ROW_SHUFFLE
// Four words from the first twelve bytes of `triples`.
__attribute__((target("ssse3"))) inline void StoreFour(uint32_t* words, __m128i triples, __m128i spread, __m128i fill) {
    // An index of -1 in spread makes a zero byte, which leaves the fourth byte free for fill.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), _mm_or_si128(_mm_shuffle_epi8(triples, spread), fill));
}

// Sixteen pixels a round, then four; returns how many pixels it widened. It stops where a 16-byte
// load would pass the row's end, so the caller finishes the last few.
__attribute__((target("ssse3"))) int WidenShuffled(const uint8_t* triples, uint32_t* words, int count,
                                                    TripleOrder order, uint32_t fillWord) {
    const __m128i spread = order == TripleOrder::Kept
                               ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                               : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i fill = _mm_set1_epi32(static_cast<int>(fillWord));
    int i = 0;
    for (; i + 16 <= count; i += 16, triples += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(triples));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(triples + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(triples + 32));
        StoreFour(words + i, a, spread, fill);
        // Pixel 4 starts at byte 12, so its group straddles two loads; joining them gives bytes 12
        // to 27. The next group starts at byte 24, the last at 36.
        StoreFour(words + i + 4, _mm_alignr_epi8(b, a, 12), spread, fill);
        StoreFour(words + i + 8, _mm_alignr_epi8(c, b, 8), spread, fill);
        StoreFour(words + i + 12, _mm_srli_si128(c, 4), spread, fill);
    }
    // Four pixels are 12 bytes but the load reads 16, so six pixels (18 bytes) must remain; five
    // would be only 15. With a count of 23, i ends at 20 and three are left.
    for (; i + 6 <= count; i += 4, triples += 12)
        StoreFour(words + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(triples)), spread, fill);
    return i;
}
#endif

}  // namespace

bool HasByteShuffle() {
#if PICTAVO_ROW_SHUFFLE
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

void WidenTriples(const uint8_t* triples, uint32_t* words, int count, TripleOrder order, uint32_t fill) {
    int i = 0;
#if PICTAVO_ROW_SHUFFLE
    // The check must come first: a processor without SSSE3 cannot run these instructions.
    if (HasByteShuffle()) i = WidenShuffled(triples, words, count, order, fill);
#endif
    const int low = order == TripleOrder::Kept ? 0 : 2;
    const int high = 2 - low;
    // WidenShuffled moved only its own copy of the pointer, so triples is advanced here by the
    // pixels already done.
    for (triples += 3 * i; i < count; ++i, triples += 3) {
        words[i] = fill | triples[low] | (uint32_t{triples[1]} << 8) | (uint32_t{triples[high]} << 16);
    }
}

}  // namespace pictavo
