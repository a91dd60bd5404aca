// The two ways samples reach a scan, as one shape the scans' templates
// take: whole samples as they lie in a raw capture, and a stretch of
// samples that all hold one value (a recording between two changes).
#pragma once

#include <cstdint>

#include "measure/marker_scan.h"

// A piece of whole samples as they lie in the capture.
struct RawSamples {
    const unsigned char* bytes;
    int64_t count;
    int width;

    // A raw sample has 16 bits at most: higher mask bits never pass.
    int64_t find(int64_t from, uint32_t mask, uint32_t flip) const {
        return find_sample(
            bytes, from, count,
            SampleTest{width, static_cast<uint16_t>(mask), static_cast<uint16_t>(flip)});
    }
    uint32_t value(int64_t index) const { return sample_at(bytes, index, width); }
};

// count samples that all hold the same value.
struct ConstantSamples {
    uint32_t sample;
    int64_t count;

    int64_t find(int64_t from, uint32_t mask, uint32_t flip) const {
        return from < count && ((sample ^ flip) & mask) != 0 ? from : count;
    }
    uint32_t value(int64_t) const { return sample; }
};
