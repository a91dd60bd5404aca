// The marker scan's portable search step: four (or eight) samples per
// 64-bit word, for processors without a vector unit this build knows, and
// the one-at-a-time steps every search ends with. Inline here so that the
// vector searches share its parts and the tests check it on every machine.
#pragma once

#include <cstdint>
#include <cstring>

#include "measure/sample_search.h"

inline bool passes(unsigned int sample, SampleTest test) {
    return ((sample ^ test.flip) & test.mask) != 0;
}

inline int64_t find_one_at_a_time(const unsigned char* samples, int64_t from, int64_t count,
                                  SampleTest test) {
    int64_t i = from;
    while (i < count && !passes(sample_at(samples, i, test.width), test)) ++i;
    return i;
}

// Sixteen bytes that hold value once per sample, low byte first, so that a
// load at a sample boundary finds each byte over the byte it tests.
inline void fill_pattern(unsigned char (&bytes)[16], int width, uint16_t value) {
    for (int i = 0; i < 16; ++i) {
        bytes[i] = static_cast<unsigned char>(width == 2 && (i & 1) ? value >> 8 : value & 0xFF);
    }
}

inline uint64_t load_word(const unsigned char* bytes) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    return word;
}

inline int64_t find_by_words(const unsigned char* samples, int64_t from, int64_t count,
                             SampleTest test) {
    unsigned char mask_bytes[16], flip_bytes[16];
    fill_pattern(mask_bytes, test.width, test.mask);
    fill_pattern(flip_bytes, test.width, test.flip);
    const uint64_t mask = load_word(mask_bytes);
    const uint64_t flip = load_word(flip_bytes);
    const int width = test.width;
    const auto hit = [mask, flip](const unsigned char* p) {
        return ((load_word(p) ^ flip) & mask) != 0;
    };
    int64_t i = from;
    // 32 bytes per step while nothing is found...
    for (; (count - i) * width >= 32; i += 32 / width) {
        const unsigned char* p = samples + i * width;
        if (hit(p) || hit(p + 8) || hit(p + 16) || hit(p + 24)) break;
    }
    // ...then one word, which also narrows a hit down...
    for (; (count - i) * width >= 8; i += 8 / width) {
        if (hit(samples + i * width)) break;
    }
    // ...and one at a time for the sample itself and the last few.
    return find_one_at_a_time(samples, i, count, test);
}
