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
    int part = 0;           // several parts in a capture: whose cycle, from 0
};

using CycleSink = void (*)(void* context, const CycleRow& row);

// What to gather beside the report.
struct DetailRequest {
    bool every_cycle;   // all cycles and their statistics
    bool trace;         // the marker signals around the pair reported
    bool count_delays;  // the cycles counted by delay, in bounded memory
    CycleSink sink;     // each cycle as found; may be null
    void* sink_context;
    // every_cycle: the cycles taken, the rest of the capture left unread
    // (a stream cut after --count N cycles); 0 for all of them.
    int64_t cycle_limit = 0;
    // Told the capture's own sample clock, where it states one, before its
    // first cycle reaches sink (with sink_context); may be null.
    void (*clock_sink)(void* context, ClockPeriod period) = nullptr;
};

struct MeasurementDetail {
    CycleStats stats;          // every_cycle
    DelayCounts delay_counts;  // count_delays
    SignalTrace trace;         // trace
};

// Gathers every cycle the scan reports into a MeasurementDetail.
struct CycleCollector {
    Calibration calibration;
    double intercept_ns;  // the slot's, worked out once for the run
    DetailRequest request;
    MeasurementDetail* detail;
    int64_t cycles;
};

// One measurement fed with the capture's bytes by whoever has them, piece
// by piece as they come: a file read in pieces here, a stream as it flows,
// a device whose acquisition pushes its pieces. It holds pointers into
// itself (the kind's state to the sink, the scan to the collector), so it
// stays where it was begun until it is ended.
struct PieceMeasurement {
    int index;
    Calibration calibration;
    const CaptureKind* kind;
    void* state;  // the kind's; null once ended
    SampleSink sink;
    CycleCollector cycles;
    bool enough;  // the scan (or the cycle limit) needs nothing more
    // The sample clock the capture stated itself (a session's, a
    // per-sample CSV's), which calibration now follows; numerator 0: none.
    ClockPeriod own_clock;
};

// Begins the measurement of one capture of kind into detail, as request
// asks, with range slot index and calibration.
void begin_piece_measurement(PieceMeasurement* measurement, int index,
                             const Calibration& calibration, const CaptureKind& kind,
                             const SourceRequest& source, const DetailRequest& request,
                             MeasurementDetail* detail);

// Takes the capture's next length bytes (a sample may be split between two
// pieces). Returns true once nothing more is needed: one measurement's end
// marker found, or the cycle limit reached; later pieces are then ignored.
bool feed_piece_measurement(PieceMeasurement* measurement, const unsigned char* bytes,
                            size_t length);

// Ends the measurement: read_through when the capture ended or was read as
// far as needed, false when it could not be read. found gets what the kind
// found; unless it read the capture through, the report says the capture
// is unreadable. Releases the kind's state (also when the caller gives up
// on the capture: call it once whatever happened).
DelayResult end_piece_measurement(PieceMeasurement* measurement, bool read_through,
                                  SourceResult* found);

// The report of the pair so far, and the cycles' starts with no end yet,
// while the capture still comes (a stream's picture redrawn as it flows).
DelayResult piece_measurement_so_far(const PieceMeasurement& measurement);

// A cycle's row: its delay and capacitance through calibration, on the
// line whose intercept is intercept_ns.
CycleRow cycle_row(const Calibration& calibration, double intercept_ns, int64_t cycle,
                   int64_t start, int64_t end);

// Reads file through kind into sink (its scan's settings set by the
// caller), in pieces of piece_bytes or the kind's own size where 0; what
// the kind found. The kind's state is released whatever happens.
SourceResult read_into_sink(CaptureSource file, const CaptureKind& kind,
                            const SourceRequest& source, SampleSink* sink, size_t piece_bytes);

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
