// The marker scan of several parts in one capture: a fixture that charges
// several parts from one drive line records one end marker a part (and
// may record a start marker a part). Every part is tracked in the one pass
// over the capture: for the first pair of each, one search looks for
// whichever marker any part still awaits, so a capture whose end markers
// come last costs one search of it, however many parts it holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "measure/marker_stream.h"

// The most parts one capture holds: an analyzer's 16 channels.
constexpr int kMaxParts = 16;

// One part's markers: their bits in the samples the scan sees (a raw
// sample's, or the bits a recording's reader gives its signals).
struct PartMarkers {
    uint32_t start_mask;
    uint32_t end_mask;
    bool start_low;  // active where the bit is 0
    bool end_low;
};

struct PartScanSettings {
    int sample_bytes;  // raw samples: 1 or 2
    int parts;         // 1 to kMaxParts
    PartMarkers marker[kMaxParts];
    // As ScanSettings: the first pair of each part, or every cycle of each
    // (a part's cycle from a start edge to that part's first end after it).
    bool every_cycle;
    // Called for each complete cycle of a part, in order within the part.
    void (*on_cycle)(void* context, int part, int64_t start, int64_t end);
    void* context;
};

// Where a part's cycles go: the settings' hook, told which part.
struct PartCycleRelay {
    const PartScanSettings* settings;
    int part;
};

struct PartStream {
    PartScanSettings settings;
    // Each part's scan: for cycles each runs on its own over the same
    // samples; for the first pair only their phase and positions are used,
    // driven by the one search of all of them.
    MarkerStream part[kMaxParts];
    PartCycleRelay relay[kMaxParts];
    int64_t position;   // samples taken in so far
    SplitSample split;  // a sample cut by the last piece's end
    int open;           // first pair: parts whose end is still to come
    // Cycles: whether each part's stream sees the samples as they are
    // (every marker within 16 bits), else only its own two markers.
    bool as_they_are;
};

// A stream that is not copied once begun (its parts' hooks point into it).
void begin_part_stream(PartStream* stream, const PartScanSettings& settings);

// Takes in the next length bytes of a raw capture. Returns true when the
// scan needs nothing more (the first pair of every part found).
bool feed_part_stream(PartStream* stream, const unsigned char* bytes, size_t length);

// Takes in count samples that all hold value. The same as feeding count
// copies of the sample.
bool feed_part_levels(PartStream* stream, uint32_t value, int64_t count);

// A part's pair, as stream_markers gives one capture's.
MarkerPositions part_markers(const PartStream& stream, int part);

// every_cycle, once the capture has ended: a part's starts with no end.
int64_t part_incomplete_cycles(const PartStream& stream, int part);
