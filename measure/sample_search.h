// What a search of the samples looks for, and how it reads one sample: the
// terms the marker scan and each of its search steps share, below both.
#pragma once

#include <cstdint>

// What a search looks for: the first sample whose bits, after flipping
// those of flip, have one of mask set. flip = 0 finds a set bit, flip = mask
// a clear one; both at once find a change from a known level. Samples are
// width bytes (1 or 2), little-endian, at any address.
struct SampleTest {
    int width;
    uint16_t mask;
    uint16_t flip;
};

// The value of sample index: width bytes (1 or 2), little-endian.
inline unsigned int sample_at(const unsigned char* samples, int64_t index, int width) {
    if (width == 1) return samples[index];
    return static_cast<unsigned int>(samples[2 * index]) |
           static_cast<unsigned int>(samples[2 * index + 1]) << 8;
}
