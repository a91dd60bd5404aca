// The marker scan's search step: where in a run of samples the next sample
// with (or without) a marker bit lies. A capture runs to gigabytes, so the
// search tests many samples per step; the simple sample-by-sample scan
// stays beside it as the definition that the fast ones must match.
#pragma once

#include <cstddef>
#include <cstdint>

#include "measure/sample_search.h"

// Sample bits that mark the delay in the rig's own captures.
constexpr uint16_t kStartBit = 0x0100;
constexpr uint16_t kEndBit = 0x1000;

// The first index from `from` up to `count` whose sample passes `test`, or `count`
// when none does. The fastest search this build has.
int64_t find_sample(const unsigned char* samples, int64_t from, int64_t count, SampleTest test);

// A search step: find_sample, or another with the same answers.
using SampleFind = int64_t (*)(const unsigned char* samples, int64_t from, int64_t count,
                               SampleTest test);

// The first byte of a sample that a piece boundary cut, held for the next
// piece.
struct SplitSample {
    unsigned char byte;
    bool held;
};

// Hands take(samples, count) the whole samples of the next length bytes of
// a capture that comes in pieces cut anywhere: first the sample the last
// boundary split, joined, then those of the piece. A byte left over is
// held in split for the next piece.
template <typename Take>
void take_whole_samples(SplitSample* split, const unsigned char* bytes, size_t length, int width,
                        Take take) {
    if (split->held && length > 0) {
        const unsigned char joined[2] = {split->byte, bytes[0]};
        take(joined, int64_t{1});
        split->held = false;
        ++bytes;
        --length;
    }
    take(bytes, static_cast<int64_t>(length / static_cast<size_t>(width)));
    if (length % static_cast<size_t>(width) != 0) {
        split->byte = bytes[length - 1];
        split->held = true;
    }
}

// Positions found by the marker scan; 0 stands for "not found".
struct MarkerPositions {
    int64_t start;
    int64_t end;
};

// Finds the first sample with the start bit and the first later sample with
// the end bit in count 16-bit samples; the start sample's own end bit does
// not count.
MarkerPositions scan_markers(const unsigned char* samples, int64_t count);

// The same scan with another search step.
MarkerPositions scan_markers_with(SampleFind find, const unsigned char* samples, int64_t count);
