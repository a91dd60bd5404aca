// A measurement that looks at more than the one pair: every charge cycle
// of the capture with its statistics, and the marker signals around the
// pair reported, for the picture. The capture is still read once, in
// pieces, and the report stays that of the pair one measurement finds.
#pragma once

#include <cstdint>
#include <vector>

#include "measure/capture.h"
#include "measure/cycle_stats.h"
#include "measure/marker_stream.h"
#include "measure/measurement.h"
#include "measure/signal_trace.h"
#include "measure/vcd_capture.h"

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
    bool every_cycle;        // all cycles and their statistics
    bool trace;              // the marker signals around the pair reported
    bool keep_capacitances;  // every cycle's capacitance (8 bytes a cycle)
    CycleSink sink;          // each cycle as found; may be null
    void* sink_context;
};

struct MeasurementDetail {
    CycleStats stats;                  // every_cycle
    std::vector<double> capacitances;  // keep_capacitances
    SignalTrace trace;                 // trace
};

// How far the picture reaches on either side of the pair: a quarter of
// the delay, and never less than three samples.
int64_t trace_margin(int64_t delay_samples);

// Reads the capture from source once, in pieces of piece_bytes (other sizes
// for tests), with settings (every_cycle taken from request) and returns
// the report of the pair, cycle 1 when every_cycle, with detail filled as
// request asks.
DelayResult measure_capture_in_detail(int index, const Calibration& calibration,
                                      CaptureSource source, ScanSettings settings,
                                      const DetailRequest& request, MeasurementDetail* detail,
                                      size_t piece_bytes = kCapturePieceBytes);

// The same for a VCD capture, its reader driving the scan (vcd: the
// signals, the clock grid and the scan's settings). read gets what the
// reader found; unless it read the file (kVcdRead), the report says the
// capture is unreadable.
DelayResult measure_vcd_capture_in_detail(int index, const Calibration& calibration,
                                          CaptureSource source, VcdRequest vcd,
                                          const DetailRequest& request, MeasurementDetail* detail,
                                          VcdResult* read);
