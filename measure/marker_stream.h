// The marker scan carried from piece to piece: a capture arrives in pieces
// of any size (a sample may even be split between two), and the scan keeps
// what it has found so far between them. It finds either the first pair of
// markers, as one measurement does, or every charge cycle of the capture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "measure/marker_scan.h"

// What a scan looks for, and how the capture's samples are laid out.
struct ScanSettings {
    int sample_bytes;     // 1 or 2, little-endian
    uint16_t start_mask;  // the start marker's bit
    uint16_t end_mask;    // the end marker's bit (may be the start's)
    // false: the first sample with the start bit and the first later one
    // with the end bit, then stop. true: every cycle from a rising edge of
    // the start bit to the first later sample with the end bit.
    bool every_cycle;
    // Called for each complete cycle in order when every_cycle; may be null.
    void (*on_cycle)(void* context, int64_t start, int64_t end);
    void* context;
    // A marker active when its bit is 0 (a comparator or an idle-high line
    // marking with a 0): for it, every rule above holds for the bit's
    // complement, a cycle starting at a falling edge.
    bool start_low = false;
    bool end_low = false;
};

// The rig's own captures: 16-bit samples, bits 8 and 12, one pair.
ScanSettings default_scan_settings();

enum ScanPhase { kLookingForStart, kLookingForEnd, kScanDone };

struct MarkerStream {
    ScanSettings settings;
    int phase;
    int64_t position;     // samples taken in so far
    SplitSample split;    // a sample cut by the last piece's end
    bool start_level;     // every_cycle: the start marker active in the last sample
    int64_t start;        // first pair (one measurement): its start, 0 also
    int64_t end;          //   when in sample 0, which counts as none
    int64_t cycle_start;  // every_cycle: the rising edge of this cycle
    int64_t first_start;  // every_cycle: cycle 1, once complete
    int64_t first_end;
    int64_t cycles;         // every_cycle: complete cycles so far
    int64_t rises_waiting;  // every_cycle: rising edges since cycle_start
};

void begin_marker_stream(MarkerStream* stream, const ScanSettings& settings);

// Takes in the next length bytes of the capture. Returns true when the scan
// needs nothing more (one measurement, once its end marker is found).
bool feed_marker_stream(MarkerStream* stream, const unsigned char* bytes, size_t length);

// Takes in count samples that all hold value: a stretch of a recording in
// which no signal changes. The same as feeding count copies of the sample.
bool feed_constant_samples(MarkerStream* stream, uint16_t value, int64_t count);

// The pair a measurement reports: the first pair, or cycle 1. Positions of
// 0 mean there is none (for one measurement also a start in sample 0).
MarkerPositions stream_markers(const MarkerStream& stream);

// every_cycle, once the capture has ended: the rising edges after the last
// complete cycle's end, each a start with no end.
int64_t incomplete_cycles(const MarkerStream& stream);
