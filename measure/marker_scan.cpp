// The marker scan. Each search step tests many samples at once and only
// when one of them carries the bit goes back to find which; the scan is
// still one forward pass that stops at the end bit, and it never reads a
// byte past the last whole sample.
#include "measure/marker_scan.h"

#include <cstring>

// SSE2 belongs to every x86-64 processor; the compiler says whether this
// build may use it.
#if defined(__SSE2__) || (defined(_M_X64) && !defined(_M_ARM64EC))
#define CAPMETER_SCAN_SSE2 1
#include <emmintrin.h>
#else
#define CAPMETER_SCAN_SSE2 0
#endif

namespace {

// Both marker bits live in a sample's high byte, the one at the odd offset,
// so every search tests just that byte against one of these.
constexpr unsigned char kStartMask = kStartBit >> 8;
constexpr unsigned char kEndMask = kEndBit >> 8;

// Returns the first index from from up to count whose sample has the
// marker bit of high_mask, or count when none has.
using FindFunction = int64_t (*)(const unsigned char* samples, int64_t from, int64_t count,
                                 unsigned char high_mask);

int64_t find_one_at_a_time(const unsigned char* samples, int64_t from, int64_t count,
                           unsigned char high_mask) {
    int64_t i = from;
    while (i < count && (samples[2 * i + 1] & high_mask) == 0) ++i;
    return i;
}

// Eight bytes of a sample pattern, in whatever byte order this processor
// has: memcpy of a byte array keeps the bytes where a load will find them.
uint64_t high_byte_pattern(unsigned char high_mask) {
    const unsigned char bytes[8] = {0, high_mask, 0, high_mask, 0, high_mask, 0, high_mask};
    uint64_t pattern;
    memcpy(&pattern, bytes, sizeof pattern);
    return pattern;
}

uint64_t load_word(const unsigned char* bytes) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    return word;
}

int64_t find_by_words(const unsigned char* samples, int64_t from, int64_t count,
                      unsigned char high_mask) {
    const uint64_t pattern = high_byte_pattern(high_mask);
    int64_t i = from;
    // Sixteen samples per step while nothing is found...
    for (; count - i >= 16; i += 16) {
        const unsigned char* p = samples + 2 * i;
        if (((load_word(p) | load_word(p + 8) | load_word(p + 16) | load_word(p + 24)) & pattern) !=
            0) {
            break;
        }
    }
    // ...then four, which also narrows a hit down to one word...
    for (; count - i >= 4; i += 4) {
        if ((load_word(samples + 2 * i) & pattern) != 0) break;
    }
    // ...and one at a time for the sample itself and the last few.
    return find_one_at_a_time(samples, i, count, high_mask);
}

#if CAPMETER_SCAN_SSE2

// True when one of the 16 bytes has a bit of mask set.
bool any_bit(__m128i bytes, __m128i mask) {
    const __m128i clear = _mm_cmpeq_epi8(_mm_and_si128(bytes, mask), _mm_setzero_si128());
    return _mm_movemask_epi8(clear) != 0xFFFF;
}

__m128i load_vector(const unsigned char* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

int64_t find_by_vectors(const unsigned char* samples, int64_t from, int64_t count,
                        unsigned char high_mask) {
    const __m128i mask = _mm_set1_epi16(static_cast<short>(high_mask << 8));
    int64_t i = from;
    // 32 samples, one 64-byte cache line's worth, per step while nothing is
    // found; the OR keeps it to one test per step.
    for (; count - i >= 32; i += 32) {
        const unsigned char* p = samples + 2 * i;
        const __m128i any = _mm_or_si128(_mm_or_si128(load_vector(p), load_vector(p + 16)),
                                         _mm_or_si128(load_vector(p + 32), load_vector(p + 48)));
        if (any_bit(any, mask)) break;
    }
    for (; count - i >= 8; i += 8) {
        if (any_bit(load_vector(samples + 2 * i), mask)) break;
    }
    return find_one_at_a_time(samples, i, count, high_mask);
}

#endif

MarkerPositions scan_with(FindFunction find, const unsigned char* samples, int64_t count) {
    MarkerPositions found = {0, 0};
    const int64_t start = find(samples, 0, count, kStartMask);
    if (start >= count) return found;
    found.start = start;
    // The start sample's own end bit does not count.
    const int64_t end = find(samples, start + 1, count, kEndMask);
    if (end < count) found.end = end;
    return found;
}

}  // namespace

MarkerPositions scan_markers(const unsigned char* samples, int64_t count) {
#if CAPMETER_SCAN_SSE2
    return scan_with(find_by_vectors, samples, count);
#else
    return scan_with(find_by_words, samples, count);
#endif
}

// Kept apart from the fast scans' shared parts on purpose, so that a fault in
// those shows up against it.
MarkerPositions scan_markers_reference(const unsigned char* samples, int64_t count) {
    const auto has_bit = [samples](int64_t index, uint16_t bit) {
        const unsigned int word = static_cast<unsigned int>(samples[2 * index]) |
                                  static_cast<unsigned int>(samples[2 * index + 1]) << 8;
        return (word & bit) != 0;
    };
    MarkerPositions found = {0, 0};
    int64_t i = 0;
    while (i < count && !has_bit(i, kStartBit)) ++i;
    if (i >= count) return found;
    found.start = i;
    for (++i; i < count; ++i) {
        if (has_bit(i, kEndBit)) {
            found.end = i;
            break;
        }
    }
    return found;
}

MarkerPositions scan_markers_portable(const unsigned char* samples, int64_t count) {
    return scan_with(find_by_words, samples, count);
}
