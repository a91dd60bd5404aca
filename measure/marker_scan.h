// The marker scan: where the delay starts and ends in a capture. A capture
// runs to hundreds of MiB, so the scan reads many samples per step; the
// simple sample-by-sample scan stays beside it as the definition that the
// fast ones must match.
#pragma once

#include <cstdint>

// Sample bits that mark the delay.
constexpr uint16_t kStartBit = 0x0100;
constexpr uint16_t kEndBit = 0x1000;

// Positions found by the marker scan; 0 stands for "not found".
struct MarkerPositions {
    int64_t start;
    int64_t end;
};

// Finds the first sample with the start bit and the first later sample with
// the end bit; the start sample's own end bit does not count. samples holds
// count little-endian 16-bit words, at any address. The fastest scan this
// build has.
MarkerPositions scan_markers(const unsigned char* samples, int64_t count);

// The same scan one sample at a time: the reference the others are checked
// against.
MarkerPositions scan_markers_reference(const unsigned char* samples, int64_t count);

// The same scan four samples per 64-bit word, for processors without a
// vector unit this build knows; built everywhere so that it is tested
// everywhere.
MarkerPositions scan_markers_portable(const unsigned char* samples, int64_t count);
