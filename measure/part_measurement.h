// The measurement of a capture that holds several parts: one end marker
// (and maybe one start marker) a part, each part on its own range slot.
// The capture is still read once, in pieces, through one scan of every
// part; each part comes out as one measurement of a capture of one part
// would, with its own pair, delay, capacitance and cycles.
#pragma once

#include <cstdint>
#include <vector>

#include "measure/capture.h"
#include "measure/capture_source.h"
#include "measure/cycle_measurement.h"
#include "measure/cycle_stats.h"
#include "measure/measurement.h"

// The slot a part is measured with, and its calibration at the run's clock.
struct PartSlot {
    int index;
    Calibration calibration;
};

// Each cycle of a part as it is found.
using PartCycleSink = void (*)(void* context, int part, const CycleRow& row);

struct PartDetailRequest {
    bool every_cycle;    // every cycle of each part, with its statistics
    PartCycleSink sink;  // may be null
    void* sink_context;
};

// One part measured: its pair (cycle 1 when every_cycle) and its cycles.
struct PartMeasurement {
    DelayResult result;
    CycleStats stats;
};

// Measures the parts of source.parts (slots holds one a part) in one
// reading of file through kind. found gets what the kind found; unless it
// read the capture through, every part is unreadable.
std::vector<PartMeasurement> measure_capture_parts(const std::vector<PartSlot>& slots,
                                                   CaptureSource file, const CaptureKind& kind,
                                                   const SourceRequest& source,
                                                   const PartDetailRequest& request,
                                                   SourceResult* found, size_t piece_bytes = 0);
