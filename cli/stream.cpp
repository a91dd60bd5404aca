// The stream mode over the per-capture step: a stream's pieces go to one
// measurement as they come, each cycle's record straight to standard
// output, and its end (the writer's close, --count, an interrupt) writes
// the statistics record as the step writes a file's.
#include "cli/stream.h"

#include <memory>
#include <new>

#include "cli/exit_status.h"
#include "cli/run_picture.h"
#include "common/platform.h"
#include "measure/capture.h"
#include "output/output_stream.h"

namespace {

// The picture of a stream's cycles is redrawn at most this often.
constexpr int64_t kRedrawMs = 1000;

const CommandOptions& options_of(const StreamMeasure& s) {
    return *s.run->options;
}

// Each cycle as the scan finds it: judged where there are bins, counted,
// and its record gathered for the flush after the piece.
void take_stream_cycle(void* context, const CycleRow& row) {
    StreamMeasure* s = static_cast<StreamMeasure*>(context);
    OutputRun* output = &s->run->output;
    const BinTable& bins = output->settings.bins;
    StreamTally tally{&s->outcome.detail.stats, nullptr, nullptr, s->at_terminal};
    BinJudgement judgement = {};
    if (!bins.bins.empty()) {
        judgement = judge_value(bins, row.capacitance_pf);
        count_judgement(&s->cycle_counts, judgement);
        if (judgement.bin == 0) s->cycle_out = true;
        tally.judgement = &judgement;
        tally.counts = &s->cycle_counts;
    }
    add_stream_cycle(output, s->name, row, tally);
}

// The capture's own sample rate (a session's), told by its kind before its
// first sample: the stream's records are written at it.
void follow_stream_clock(void* context, ClockPeriod period) {
    StreamMeasure* s = static_cast<StreamMeasure*>(context);
    follow_capture_clock(&s->run->output, options_of(*s).range, period);
}

DetailRequest stream_detail_request(StreamMeasure* s) {
    const CommandOptions& options = options_of(*s);
    const bool one_picture = !options.plot.empty() && !s->run->output.several;
    DetailRequest request = {};
    request.every_cycle = options.cycles;
    request.trace = one_picture;
    request.count_delays = options.cycles && one_picture;
    request.sink_context = s;
    request.clock_sink = follow_stream_clock;
    if (options.cycles) {
        request.sink = take_stream_cycle;
        request.cycle_limit = options.count;
    }
    return request;
}

// The signals as the picture labels them while the stream still flows:
// by the names asked for, else by their numbers (the kind tells the names
// it found at the end, for the last picture).
SourceResult found_so_far(const StreamMeasure& s) {
    const CommandOptions& options = options_of(s);
    const ScanSettings& scan = s.measurement.sink.stream.settings;
    const bool raw = raw_unless_content(&capture_kind(options, s.name));
    const auto label = [raw](const std::string& name, int64_t bit) {
        if (!name.empty()) return name;
        return (raw ? "bit " : "signal ") + std::to_string(bit);
    };
    SourceResult found{kSourceRead,
                       "",
                       label(options.start_signal, options.start_bit),
                       label(options.end_signal, options.end_bit),
                       scan.start_mask,
                       scan.end_mask};
    return found;
}

void draw_picture(StreamMeasure* s) {
    std::string reason;
    if (!write_plot(options_of(*s), s->run->output, s->name, s->outcome, &reason) &&
        !s->picture_failed) {
        // Told once while the stream flows; the last picture's failure sets
        // the status.
        report_plot_failure(options_of(*s), reason);
        s->picture_failed = true;
    }
}

// The histogram so far, when cycles have come since the last picture and
// a second has passed since it.
void redraw_when_due(StreamMeasure* s, bool wait_over) {
    const int64_t cycles = s->outcome.detail.stats.delay_ns.count;
    if (!s->live_picture || !s->measuring || cycles == s->drawn_cycles) return;
    const int64_t now = platform_monotonic_ms();
    if (!wait_over && now - s->drawn_ms < kRedrawMs) return;
    s->outcome.result = piece_measurement_so_far(s->measurement);
    s->outcome.found = found_so_far(*s);
    s->outcome.measured = true;
    draw_picture(s);
    s->outcome.measured = false;
    s->drawn_cycles = cycles;
    s->drawn_ms = now;
}

// The capture's record, as the per-capture step writes it: judged where
// there are bins, a failure told on standard error.
void write_record(StreamMeasure* s) {
    MeasureRun* run = s->run;
    flush_stream_records(&run->output);
    write_outcome(run, s->name, &s->outcome);
    flush_stream_records(&run->output);
    s->recorded = true;
}

// Ends the measurement, which read the stream through unless reason says
// why it could not.
void end_measurement(StreamMeasure* s, bool read_through, const std::string& reason) {
    s->outcome.result = end_piece_measurement(&s->measurement, read_through, &s->outcome.found);
    s->measuring = false;
    s->outcome.measured = false;
    set_outcome_failure(&s->outcome, reason);
    // Standard input was no session: it needed the run's clock.
    if (s->outcome.found.status == kSourceNoClock && s->outcome.found.message.empty()) {
        s->outcome.failure = s->run->no_clock;
    }
    // A pushing source's own fault (a device gone) in place of a read error.
    if (!read_through && s->fault.status != 0) {
        s->outcome.measured = false;
        s->outcome.failure = s->fault;
    }
}

bool output_gone(StreamMeasure* s) {
    if (!standard_output_failed()) return false;
    s->stop = true;
    return true;
}

}  // namespace

bool is_stream_capture(const CaptureName& name) {
    return capture_is_stream(name.bytes);
}

void begin_stream_measure(StreamMeasure* s, MeasureRun* run, const CaptureName& name) {
    // The run's own clock, whatever a capture before this one held.
    run->output.calibration = run->base_calibration;
    run->output.uncertainty = run->base_uncertainty;
    const CommandOptions& options = *run->options;
    begin_stream_measure_of(s, run, name, capture_kind(options, name),
                            capture_source_request(options, run->output.calibration));
}

void begin_stream_measure_of(StreamMeasure* s, MeasureRun* run, const CaptureName& name,
                             const CaptureKind& kind, const SourceRequest& source) {
    const CommandOptions& options = *run->options;
    s->run = run;
    s->name = name;
    s->outcome = CaptureOutcome{};
    s->measuring = false;
    s->any_bytes = false;
    s->recorded = false;
    s->stop = false;
    s->fault = Failure{};
    s->at_terminal = options.format == kFormatText && platform_output_is_terminal();
    s->cycle_counts = begin_bin_counts();
    s->cycle_out = false;
    s->live_picture = options.cycles && !options.plot.empty() && !run->output.several;
    s->picture_failed = false;
    s->drawn_cycles = 0;
    s->drawn_ms = 0;
    const std::string problem = kind.check(source);
    if (!problem.empty()) {
        s->outcome.result = unreadable_result();
        s->outcome.found = SourceResult{kSourceSignalNotFound, problem};
        set_outcome_failure(&s->outcome, "");
        write_record(s);
        s->stop = true;
        return;
    }
    begin_piece_measurement(&s->measurement, options.range, run->output.calibration, kind, source,
                            stream_detail_request(s), &s->outcome.detail);
    s->measuring = true;
}

bool stream_piece(StreamMeasure* s, const unsigned char* bytes, size_t length) {
    if (s->stop || length == 0) return s->stop;
    s->any_bytes = true;
    if (!s->measuring) return false;  // the record is out: the rest is read and ignored
    const bool enough = feed_piece_measurement(&s->measurement, bytes, length);
    flush_stream_records(&s->run->output);
    if (output_gone(s)) return true;
    if (enough) {
        const CommandOptions& options = options_of(*s);
        const bool limit_reached = options.cycles && options.count > 0 &&
                                   s->outcome.detail.stats.delay_ns.count >= options.count;
        // The one measurement's record at its end marker, a picture with
        // it; or a capture its kind cannot measure, told at its first
        // piece. The --count cycles' record comes at the stream's end.
        if (!limit_reached) {
            end_measurement(s, true, "");
            write_record(s);
            if (s->outcome.measured && !options.plot.empty() && !s->run->output.several) {
                draw_picture(s);
            }
            if (output_gone(s)) return true;
        }
        // --count: N cycles, or the one record; a capture that failed
        // (a device that never ends would be read for ever); else the rest
        // is read to its end, so that the writer can finish.
        if (options.count > 0 || !s->outcome.measured) s->stop = true;
        return s->stop;
    }
    redraw_when_due(s, false);
    return false;
}

int stream_wait_ms(const StreamMeasure& s) {
    if (!s.live_picture || !s.measuring ||
        s.outcome.detail.stats.delay_ns.count == s.drawn_cycles) {
        return -1;
    }
    const int64_t left = kRedrawMs - (platform_monotonic_ms() - s.drawn_ms);
    return left < 0 ? 0 : static_cast<int>(left);
}

void stream_idle(StreamMeasure* s) {
    redraw_when_due(s, true);
}

StreamResult end_stream_measure(StreamMeasure* s, StreamEnding ending, const std::string& reason) {
    StreamResult result = {};
    result.interrupted = ending == StreamEnding::kInterrupted;
    if (s->measuring) {
        if (!s->any_bytes && ending == StreamEnding::kInterrupted) {
            // Nothing came before the interrupt: no record, nothing failed.
            end_measurement(s, false, "");
            result.outcome = s->outcome;
            return result;
        }
        const bool failed = ending == StreamEnding::kReadFailed;
        end_measurement(s, s->any_bytes && !failed,
                        failed         ? reason
                        : s->any_bytes ? std::string()
                                       : std::string("is empty"));
    }
    if (!s->recorded && !standard_output_failed()) write_record(s);
    if (standard_output_failed()) {
        s->outcome.measured = false;
        s->outcome.failure = Failure{kStatusOutputUnwritable, "output-unwritable", "", false};
    }
    result.outcome = s->outcome;
    result.recorded = s->recorded;
    result.cycle_out = s->cycle_out;
    return result;
}

StreamResult measure_stream(MeasureRun* run, const CaptureName& name) {
    bool interrupted = false;
    std::string reason;
    // Standard input is the stream already; a name is opened, a FIFO
    // waited on until it has a writer.
    PlatformStream* source = platform_open_stream(name.bytes == "-" ? nullptr : name.bytes.c_str(),
                                                  &interrupted, &reason);
    auto stream = std::make_unique<StreamMeasure>();
    if (source == nullptr) {
        StreamResult result = {};
        result.interrupted = interrupted;
        if (interrupted) return result;
        stream->run = run;
        stream->name = name;
        stream->outcome.result = unreadable_result();
        stream->outcome.found = SourceResult{kSourceReadFailed, ""};
        set_outcome_failure(&stream->outcome, reason);
        write_record(stream.get());
        result.outcome = stream->outcome;
        result.recorded = true;
        return result;
    }
    StreamResult result = {};
    try {
        begin_stream_measure(stream.get(), run, name);
        const std::unique_ptr<unsigned char[]> piece(new unsigned char[kCapturePieceBytes]);
        StreamEnding ending = StreamEnding::kEnded;
        reason.clear();
        while (!stream->stop) {
            size_t got = 0;
            const StreamRead read = platform_read_stream(source, piece.get(), kCapturePieceBytes,
                                                         stream_wait_ms(*stream), &got, &reason);
            if (read == StreamRead::kBytes) {
                if (stream_piece(stream.get(), piece.get(), got))
                    ending = StreamEnding::kCountReached;
            } else if (read == StreamRead::kTimeout) {
                stream_idle(stream.get());
            } else {
                ending = read == StreamRead::kEnd           ? StreamEnding::kEnded
                         : read == StreamRead::kInterrupted ? StreamEnding::kInterrupted
                                                            : StreamEnding::kReadFailed;
                break;
            }
        }
        result = end_stream_measure(stream.get(), ending, reason);
    } catch (const std::bad_alloc&) {
        // The stream's own memory goes; the next capture may still be
        // measured.
        if (stream->measuring) end_measurement(stream.get(), false, "");
        result = StreamResult{};
        result.outcome.failure =
            Failure{kStatusOutOfMemory, "out-of-memory", "out of memory", false};
        stream->outcome = result.outcome;
        write_record(stream.get());
        result.recorded = true;
    }
    platform_close_stream(source);
    return result;
}
