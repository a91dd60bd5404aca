// The one measurement of a capture of any kind: its kind feeds the marker
// scan, which reports every cycle to the collector here, and the trace.
#include "measure/cycle_measurement.h"

namespace {

// Gathers every cycle the scan reports into a MeasurementDetail.
struct CycleCollector {
    int index;
    Calibration calibration;
    double intercept_ns;  // the slot's, worked out once for the run
    DetailRequest request;
    MeasurementDetail* detail;
    int64_t cycles;
    const SampleSink* sink;
};

// The capture's own clock where it holds one (a session's): the
// calibration with it, worked out once, before the first cycle.
void follow_capture_clock(CycleCollector* run) {
    const ClockPeriod own = run->sink->clock_period;
    const ClockPeriod used = run->calibration.clock_period;
    if (own.numerator == 0 ||
        (own.numerator == used.numerator && own.denominator == used.denominator)) {
        return;
    }
    run->calibration = compute_calibration(run->index, own);
    run->intercept_ns = slot_intercept_ns(run->index, run->calibration);
}

void take_cycle(void* context, int64_t start, int64_t end) {
    CycleCollector* run = static_cast<CycleCollector*>(context);
    follow_capture_clock(run);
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

// The pieces of a file, as read_capture reads them.
struct FilePieces {
    CaptureSource file;
    size_t piece_bytes;
};

bool read_file_pieces(void* context, PieceConsumer consume, void* consumer_context) {
    const FilePieces* pieces = static_cast<const FilePieces*>(context);
    return read_capture(pieces->file, consume, consumer_context, pieces->piece_bytes);
}

}  // namespace

int64_t trace_margin(int64_t delay_samples) {
    const int64_t quarter = delay_samples / 4;
    return quarter > 3 ? quarter : 3;
}

DelayResult measure_capture_source(int index, const Calibration& calibration, CaptureSource file,
                                   const CaptureKind& kind, const SourceRequest& source,
                                   const DetailRequest& request, MeasurementDetail* detail,
                                   SourceResult* found, size_t piece_bytes) {
    FilePieces pieces{file, piece_bytes == 0 ? kind.piece_bytes : piece_bytes};
    return measure_piece_source(index, calibration, PieceProducer{read_file_pieces, &pieces}, kind,
                                source, request, detail, found);
}

DelayResult measure_piece_source(int index, const Calibration& calibration, PieceProducer producer,
                                 const CaptureKind& kind, const SourceRequest& source,
                                 const DetailRequest& request, MeasurementDetail* detail,
                                 SourceResult* found) {
    SampleSink sink = {};
    CycleCollector cycles{
        index, calibration, slot_intercept_ns(index, calibration), request, detail, 0, &sink};
    detail->stats = begin_cycle_stats();
    detail->delay_counts = begin_delay_counts();

    sink.scan.start_low = source.start.active_low;
    sink.scan.end_low = source.end.active_low;
    sink.scan.every_cycle = request.every_cycle;
    if (request.every_cycle) {
        sink.scan.on_cycle = take_cycle;
        sink.scan.context = &cycles;
    }
    sink.trace = request.trace ? &detail->trace : nullptr;

    KindRun run{&kind, kind.begin(source, &sink)};
    bool read_through;
    try {
        read_through = producer.produce(producer.context, take_piece, &run);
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
    follow_capture_clock(&cycles);
    return compute_delay_result(index, cycles.calibration, stream_markers(sink.stream));
}
