// Every cycle and the signal trace, gathered beside the marker scan.
#include "measure/cycle_measurement.h"

namespace {

// Gathers every cycle a scan reports into a MeasurementDetail, whichever
// reader (raw samples, a VCD file) drives the scan.
struct CycleCollector {
    int index;
    Calibration calibration;
    DetailRequest request;
    MeasurementDetail* detail;
    int64_t cycles;
};

// A raw capture's pieces go to the scan and, with the request's trace, to
// the trace; the cycles hold the request and the detail to fill.
struct DetailRun {
    CycleCollector cycles;
    MarkerStream stream;
};

void take_cycle(void* context, int64_t start, int64_t end) {
    CycleCollector* run = static_cast<CycleCollector*>(context);
    CycleRow row;
    row.cycle = ++run->cycles;
    row.start_sample = start;
    row.end_sample = end;
    row.delay_samples = end - start;
    row.delay_ns = static_cast<double>(run->calibration.clock_period_ns) *
                   static_cast<double>(row.delay_samples);
    // The same arithmetic as the report's, so cycle 1 gives its figure.
    row.capacitance_pf = compute_raw_capacitance(run->index, run->calibration, row.delay_ns);
    add_cycle(&run->detail->stats, row.delay_ns, row.capacitance_pf);
    if (run->request.keep_capacitances) run->detail->capacitances.push_back(row.capacitance_pf);
    if (run->request.sink != nullptr) run->request.sink(run->request.sink_context, row);
}

// The scan has seen what the trace is about to take in: once it holds the
// pair, the trace needs no more than a margin past the pair's end.
void stop_trace_after_pair(SignalTrace* trace, const MarkerStream& stream) {
    if (trace->stop_at >= 0) return;
    const MarkerPositions pair = stream_markers(stream);
    if (pair.start != 0 && pair.end != 0) {
        set_trace_stop(trace, pair.end + trace_margin(pair.end - pair.start) + 1);
    }
}

bool take_piece(void* context, const unsigned char* bytes, size_t length) {
    DetailRun* run = static_cast<DetailRun*>(context);
    const bool scan_done = feed_marker_stream(&run->stream, bytes, length);
    if (!run->cycles.request.trace) return scan_done;
    SignalTrace* trace = &run->cycles.detail->trace;
    stop_trace_after_pair(trace, run->stream);
    const bool trace_done = feed_signal_trace(trace, bytes, length);
    return scan_done && trace_done;
}

void begin_cycle_collector(CycleCollector* collector, int index, const Calibration& calibration,
                           const DetailRequest& request, MeasurementDetail* detail) {
    *collector = CycleCollector{index, calibration, request, detail, 0};
    detail->stats = begin_cycle_stats();
    detail->capacitances.clear();
}

ScanSettings collect_cycles(CycleCollector* collector, ScanSettings settings) {
    settings.every_cycle = collector->request.every_cycle;
    if (settings.every_cycle) {
        settings.on_cycle = take_cycle;
        settings.context = collector;
    }
    return settings;
}

void finish_cycle_collector(CycleCollector* collector, const MarkerStream& stream) {
    collector->detail->stats.incomplete = incomplete_cycles(stream);
}

// The trace of a capture whose samples come as level stretches (a VCD
// file): the stretches go to trace until the scan of stream holds its pair
// and a margin past it.
struct LevelTraceFeed {
    SignalTrace* trace;
    const MarkerStream* stream;
};

void feed_level_trace(void* context, uint16_t value, int64_t count) {
    LevelTraceFeed* feed = static_cast<LevelTraceFeed*>(context);
    stop_trace_after_pair(feed->trace, *feed->stream);
    feed_signal_trace_levels(feed->trace, value, count);
}

}  // namespace

int64_t trace_margin(int64_t delay_samples) {
    const int64_t quarter = delay_samples / 4;
    return quarter > 3 ? quarter : 3;
}

DelayResult measure_capture_in_detail(int index, const Calibration& calibration,
                                      CaptureSource source, ScanSettings settings,
                                      const DetailRequest& request, MeasurementDetail* detail,
                                      size_t piece_bytes) {
    begin_signal_trace(&detail->trace, settings.sample_bytes,
                       static_cast<uint16_t>(settings.start_mask | settings.end_mask));

    DetailRun run{CycleCollector{}, MarkerStream{}};
    begin_cycle_collector(&run.cycles, index, calibration, request, detail);
    begin_marker_stream(&run.stream, collect_cycles(&run.cycles, settings));
    if (!read_capture(source, take_piece, &run, piece_bytes)) return unreadable_result();
    finish_cycle_collector(&run.cycles, run.stream);
    return compute_delay_result(index, calibration, stream_markers(run.stream));
}

DelayResult measure_vcd_capture_in_detail(int index, const Calibration& calibration,
                                          CaptureSource source, VcdRequest vcd,
                                          const DetailRequest& request, MeasurementDetail* detail,
                                          VcdResult* read) {
    CycleCollector cycles;
    begin_cycle_collector(&cycles, index, calibration, request, detail);
    vcd.scan = collect_cycles(&cycles, vcd.scan);
    MarkerStream stream;
    LevelTraceFeed trace{&detail->trace, &stream};
    if (request.trace) {
        // The reader's samples hold the start signal in bit 0 and the end
        // signal in bit 1.
        begin_signal_trace(&detail->trace, 2, 0x3);
        vcd.on_samples = feed_level_trace;
        vcd.samples_context = &trace;
    }
    *read = read_vcd_capture(source, vcd, &stream);
    if (read->status != kVcdRead) return unreadable_result();
    finish_cycle_collector(&cycles, stream);
    return compute_delay_result(index, calibration, stream_markers(stream));
}
