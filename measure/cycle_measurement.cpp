// The one measurement of a capture of any kind: its kind feeds the marker
// scan, which reports every cycle to the collector here, and the trace.
#include "measure/cycle_measurement.h"

namespace {

// Gathers every cycle the scan reports into a MeasurementDetail.
struct CycleCollector {
    Calibration calibration;
    double intercept_ns;  // the slot's, worked out once for the run
    DetailRequest request;
    MeasurementDetail* detail;
    int64_t cycles;
};

void take_cycle(void* context, int64_t start, int64_t end) {
    CycleCollector* run = static_cast<CycleCollector*>(context);
    const CycleRow row = cycle_row(run->calibration, run->intercept_ns, ++run->cycles, start, end);
    add_cycle(&run->detail->stats, row.delay_ns, row.capacitance_pf);
    if (run->request.count_delays) count_delay(&run->detail->delay_counts, row.delay_samples);
    if (run->request.sink != nullptr) run->request.sink(run->request.sink_context, row);
}

// The kind's state, handed each piece as it is read.
struct KindRun {
    const CaptureKind* kind;
    void* state;
};

bool take_piece(void* context, const unsigned char* bytes, size_t length) {
    const KindRun* run = static_cast<KindRun*>(context);
    return run->kind->piece(run->state, bytes, length);
}

}  // namespace

CycleRow cycle_row(const Calibration& calibration, double intercept_ns, int64_t cycle,
                   int64_t start, int64_t end) {
    CycleRow row;
    row.cycle = cycle;
    row.start_sample = start;
    row.end_sample = end;
    row.delay_samples = end - start;
    row.delay_ns = delay_of_samples(calibration, row.delay_samples);
    // The same arithmetic as the report's, so cycle 1 gives its figure.
    row.capacitance_pf = capacitance_on_line(calibration, intercept_ns, row.delay_ns);
    return row;
}

SourceResult read_into_sink(CaptureSource file, const CaptureKind& kind,
                            const SourceRequest& source, SampleSink* sink, size_t piece_bytes) {
    KindRun run{&kind, kind.begin(source, sink)};
    bool read_through;
    try {
        read_through =
            read_capture(file, take_piece, &run, piece_bytes == 0 ? kind.piece_bytes : piece_bytes);
    } catch (...) {
        // Out of memory, or a caller's cycle sink that has to stop: the
        // source's state goes before the caller hears of it, so that the
        // memory it held is there for the next capture.
        kind.end(run.state, false);
        throw;
    }
    return kind.end(run.state, read_through);
}

DelayResult measure_capture_source(int index, const Calibration& calibration, CaptureSource file,
                                   const CaptureKind& kind, const SourceRequest& source,
                                   const DetailRequest& request, MeasurementDetail* detail,
                                   SourceResult* found, size_t piece_bytes) {
    CycleCollector cycles{calibration, slot_intercept_ns(index, calibration), request, detail, 0};
    detail->stats = begin_cycle_stats();
    detail->delay_counts = begin_delay_counts();

    SampleSink sink = {};
    sink.scan.start_low = source.start.active_low;
    sink.scan.end_low = source.end.active_low;
    sink.scan.every_cycle = request.every_cycle;
    if (request.every_cycle) {
        sink.scan.on_cycle = take_cycle;
        sink.scan.context = &cycles;
    }
    sink.trace = request.trace ? &detail->trace : nullptr;

    *found = read_into_sink(file, kind, source, &sink, piece_bytes);
    if (found->status != kSourceRead) return unreadable_result();
    detail->stats.incomplete = incomplete_cycles(sink.stream);
    return compute_delay_result(index, calibration, stream_markers(sink.stream));
}
