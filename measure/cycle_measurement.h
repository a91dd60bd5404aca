// A measurement that looks at more than the one pair: every charge cycle
// of the capture with its statistics, and the marker signals around the
// pair reported, for the picture. The capture is still read once, in
// pieces, and the report stays that of the pair one measurement finds.
#pragma once

#include <cstdint>
#include <vector>

#include "measure/capture.h"
#include "measure/capture_source.h"
#include "measure/cycle_stats.h"
#include "measure/delay_counts.h"
#include "measure/marker_stream.h"
#include "measure/measurement.h"
#include "measure/signal_trace.h"

// One complete cycle as it is found.
struct CycleRow {
    int64_t cycle;  // from 1
    int64_t start_sample;
    int64_t end_sample;
    int64_t delay_samples;
    double delay_ns;
    double capacitance_pf;  // through the calibration, never clamped
};

using CycleSink = void (*)(void* context, const CycleRow& row);

// What to gather beside the report.
struct DetailRequest {
    bool every_cycle;   // all cycles and their statistics
    bool trace;         // the marker signals around the pair reported
    bool count_delays;  // the cycles counted by delay, in bounded memory
    CycleSink sink;     // each cycle as found; may be null
    void* sink_context;
};

struct MeasurementDetail {
    CycleStats stats;          // every_cycle
    DelayCounts delay_counts;  // count_delays
    SignalTrace trace;         // trace
};

// How far the picture reaches on either side of the pair: a quarter of
// the delay, and never less than three samples.
int64_t trace_margin(int64_t delay_samples);

// Measures one capture of kind, read from file once in pieces (of the
// kind's size, or piece_bytes where tests ask for others) through the one
// marker scan: the report of the pair, cycle 1 when every_cycle, with
// detail filled as request asks. found gets what the kind found; unless it
// read the capture through (kSourceRead), the report says the capture is
// unreadable.
DelayResult measure_capture_source(int index, const Calibration& calibration, CaptureSource file,
                                   const CaptureKind& kind, const SourceRequest& source,
                                   const DetailRequest& request, MeasurementDetail* detail,
                                   SourceResult* found, size_t piece_bytes = 0);

// Where the pieces of a capture that is no file come from (an analyzer
// acquiring): produce hands each piece to consume as it comes, until
// consume has enough or the capture ends, and returns whether it ended
// whole (false: it could not be read to its end).
struct PieceProducer {
    bool (*produce)(void* context, PieceConsumer consume, void* consumer_context);
    void* context;
};

// measure_capture_source for pieces from producer.
DelayResult measure_piece_source(int index, const Calibration& calibration, PieceProducer producer,
                                 const CaptureKind& kind, const SourceRequest& source,
                                 const DetailRequest& request, MeasurementDetail* detail,
                                 SourceResult* found);
