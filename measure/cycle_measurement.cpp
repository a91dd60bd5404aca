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
    CycleRow row;
    row.cycle = ++run->cycles;
    row.start_sample = start;
    row.end_sample = end;
    row.delay_samples = end - start;
    row.delay_ns = delay_of_samples(run->calibration, row.delay_samples);
    // The same arithmetic as the report's, so cycle 1 gives its figure.
    row.capacitance_pf = capacitance_on_line(run->calibration, run->intercept_ns, row.delay_ns);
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

// The capture states its own sample clock: its cycles are reckoned at it.
struct OwnClock {
    CycleCollector* cycles;
    int index;
};

void take_own_clock(void* context, ClockPeriod period) {
    const OwnClock* own = static_cast<OwnClock*>(context);
    own->cycles->calibration = compute_calibration(own->index, period);
    own->cycles->intercept_ns = slot_intercept_ns(own->index, own->cycles->calibration);
}

}  // namespace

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
    OwnClock own{&cycles, index};
    sink.on_clock = take_own_clock;
    sink.clock_context = &own;

    KindRun run{&kind, kind.begin(source, &sink)};
    bool read_through;
    try {
        if (file.folder != nullptr && kind.read_folder != nullptr) {
            read_through = kind.read_folder(run.state, file.folder);
        } else {
            read_through = read_capture(file, take_piece, &run,
                                        piece_bytes == 0 ? kind.piece_bytes : piece_bytes);
        }
    } catch (...) {
        // Out of memory, or a caller's cycle sink that has to stop: the
        // source's state goes before the caller hears of it, so that the
        // memory it held is there for the next capture.
        kind.end(run.state, false);
        throw;
    }
    *found = kind.end(run.state, read_through);
    if (found->status != kSourceRead) return unreadable_result();
    detail->stats.incomplete = incomplete_cycles(sink.stream);
    return compute_delay_result(index, cycles.calibration, stream_markers(sink.stream));
}
