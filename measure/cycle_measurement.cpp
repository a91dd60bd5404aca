// The one measurement of a capture of any kind: its kind feeds the marker
// scan, which reports every cycle to the collector here, and the trace.
#include "measure/cycle_measurement.h"

namespace {

void take_cycle(void* context, int64_t start, int64_t end) {
    CycleCollector* run = static_cast<CycleCollector*>(context);
    // Past the limit the capture counts as cut after the last cycle taken.
    if (run->request.cycle_limit > 0 && run->cycles >= run->request.cycle_limit) return;
    const CycleRow row = cycle_row(run->calibration, run->intercept_ns, ++run->cycles, start, end);
    add_cycle(&run->detail->stats, row.delay_ns, row.capacitance_pf);
    run->detail->stats.delay_samples += row.delay_samples;
    if (run->request.count_delays) count_delay(&run->detail->delay_counts, row.delay_samples);
    if (run->request.sink != nullptr) run->request.sink(run->request.sink_context, row);
}

bool take_piece(void* context, const unsigned char* bytes, size_t length) {
    return feed_piece_measurement(static_cast<PieceMeasurement*>(context), bytes, length);
}

// The kind's state, handed each piece as it is read, for a caller that
// sets up the sink itself (several parts in one capture).
struct KindRun {
    const CaptureKind* kind;
    void* state;
};

bool take_kind_piece(void* context, const unsigned char* bytes, size_t length) {
    const KindRun* run = static_cast<KindRun*>(context);
    return run->kind->piece(run->state, bytes, length);
}

bool limit_reached(const PieceMeasurement& m) {
    const int64_t limit = m.cycles.request.cycle_limit;
    return limit > 0 && m.cycles.cycles >= limit;
}

// The capture states its own sample clock (a per-sample CSV's rate): its
// cycles, and its pair, are reckoned at it.
void take_own_clock(void* context, ClockPeriod period) {
    PieceMeasurement* m = static_cast<PieceMeasurement*>(context);
    m->own_clock = period;
    m->calibration = compute_calibration(m->index, period);
    m->cycles.calibration = m->calibration;
    m->cycles.intercept_ns = slot_intercept_ns(m->index, m->calibration);
    const DetailRequest& request = m->cycles.request;
    if (request.clock_sink != nullptr) request.clock_sink(request.sink_context, period);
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
        if (file.folder != nullptr && kind.read_folder != nullptr) {
            read_through = kind.read_folder(run.state, file.folder);
        } else {
            read_through = read_capture(file, take_kind_piece, &run,
                                        piece_bytes == 0 ? kind.piece_bytes : piece_bytes);
        }
    } catch (...) {
        // Out of memory, or a caller's cycle sink that has to stop: the
        // source's state goes before the caller hears of it, so that the
        // memory it held is there for the next capture.
        kind.end(run.state, false);
        throw;
    }
    return kind.end(run.state, read_through);
}

void begin_piece_measurement(PieceMeasurement* m, int index, const Calibration& calibration,
                             const CaptureKind& kind, const SourceRequest& source,
                             const DetailRequest& request, MeasurementDetail* detail) {
    m->index = index;
    m->calibration = calibration;
    m->kind = &kind;
    m->state = nullptr;
    m->enough = false;
    m->own_clock = ClockPeriod{0, 1};
    m->cycles =
        CycleCollector{calibration, slot_intercept_ns(index, calibration), request, detail, 0};
    detail->stats = begin_cycle_stats();
    detail->delay_counts = begin_delay_counts();

    m->sink = SampleSink{};
    m->sink.scan.start_low = source.start.active_low;
    m->sink.scan.end_low = source.end.active_low;
    m->sink.scan.every_cycle = request.every_cycle;
    if (request.every_cycle) {
        m->sink.scan.on_cycle = take_cycle;
        m->sink.scan.context = &m->cycles;
    }
    m->sink.trace = request.trace ? &detail->trace : nullptr;
    m->sink.on_clock = take_own_clock;
    m->sink.clock_context = m;
    m->state = kind.begin(source, &m->sink);
}

bool feed_piece_measurement(PieceMeasurement* m, const unsigned char* bytes, size_t length) {
    if (m->enough) return true;
    m->enough = m->kind->piece(m->state, bytes, length) || limit_reached(*m);
    return m->enough;
}

DelayResult end_piece_measurement(PieceMeasurement* m, bool read_through, SourceResult* found) {
    *found = m->kind->end(m->state, read_through);
    m->state = nullptr;
    if (found->status != kSourceRead) return unreadable_result();
    return piece_measurement_so_far(*m);
}

DelayResult piece_measurement_so_far(const PieceMeasurement& m) {
    // A capture cut after its last cycle taken has no start waiting.
    m.cycles.detail->stats.incomplete = limit_reached(m) ? 0 : incomplete_cycles(m.sink.stream);
    return compute_delay_result(m.index, m.calibration, stream_markers(m.sink.stream));
}

DelayResult measure_capture_source(int index, const Calibration& calibration, CaptureSource file,
                                   const CaptureKind& kind, const SourceRequest& source,
                                   const DetailRequest& request, MeasurementDetail* detail,
                                   SourceResult* found, size_t piece_bytes) {
    PieceMeasurement measurement;
    begin_piece_measurement(&measurement, index, calibration, kind, source, request, detail);
    bool read_through;
    try {
        if (file.folder != nullptr && kind.read_folder != nullptr) {
            // A folder of files, which the kind reads itself.
            read_through = kind.read_folder(measurement.state, file.folder);
        } else {
            read_through = read_capture(file, take_piece, &measurement,
                                        piece_bytes == 0 ? kind.piece_bytes : piece_bytes);
        }
    } catch (...) {
        // Out of memory, or a caller's cycle sink that has to stop: the
        // source's state goes before the caller hears of it, so that the
        // memory it held is there for the next capture.
        end_piece_measurement(&measurement, false, found);
        throw;
    }
    return end_piece_measurement(&measurement, read_through, found);
}

DelayResult measure_piece_source(int index, const Calibration& calibration, PieceProducer producer,
                                 const CaptureKind& kind, const SourceRequest& source,
                                 const DetailRequest& request, MeasurementDetail* detail,
                                 SourceResult* found) {
    PieceMeasurement measurement;
    begin_piece_measurement(&measurement, index, calibration, kind, source, request, detail);
    bool read_through;
    try {
        read_through = producer.produce(producer.context, take_piece, &measurement);
    } catch (...) {
        end_piece_measurement(&measurement, false, found);
        throw;
    }
    return end_piece_measurement(&measurement, read_through, found);
}
