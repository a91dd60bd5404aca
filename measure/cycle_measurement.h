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

// Gathers every cycle a scan reports into a MeasurementDetail. Any reader
// that drives a marker scan (raw samples, a VCD file) hands it the scan
// settings from collect_cycles.
struct CycleCollector {
    int index;
    Calibration calibration;
    DetailRequest request;
    MeasurementDetail* detail;
    int64_t cycles;
};

void begin_cycle_collector(CycleCollector* collector, int index, const Calibration& calibration,
                           const DetailRequest& request, MeasurementDetail* detail);

// settings with every_cycle as the request asks, each cycle going to the
// collector.
ScanSettings collect_cycles(CycleCollector* collector, ScanSettings settings);

// After the scan: the starts left without an end.
void finish_cycle_collector(CycleCollector* collector, const MarkerStream& stream);

// The trace of a capture whose samples come as level stretches (a VCD
// file): what a VcdSampleHook is handed, and stretches from there go to
// trace until the scan of stream holds its pair and a margin past it.
struct LevelTraceFeed {
    SignalTrace* trace;
    const MarkerStream* stream;
};

void feed_level_trace(void* context, uint16_t value, int64_t count);

// How far the picture reaches on either side of the pair: a quarter of
// the delay, and never less than three samples.
int64_t trace_margin(int64_t delay_samples);

// Reads the capture from source once, in pieces of piece_bytes (other sizes
// for tests), with settings (every_cycle taken from request) and returns the report of the pair,
// cycle 1 when every_cycle, with detail filled as request asks.
DelayResult measure_capture_in_detail(int index, const Calibration& calibration,
                                      CaptureSource source, ScanSettings settings,
                                      const DetailRequest& request, MeasurementDetail* detail,
                                      size_t piece_bytes = kCapturePieceBytes);
