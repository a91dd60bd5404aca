// The per-capture step: a capture's kind chosen, its file opened, its
// samples measured through the one measurement of measure/, its failure
// told in the run's terms, and the outcome judged and handed to the writer.
// Every mode (a batch, the watch, the calibration) measures through it.
#include "cli/capture_step.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "cli/capture_file.h"
#include "cli/exit_status.h"
#include "cli/run_setup.h"
#include "common/platform.h"
#include "common/report.h"
#include "measure/capture.h"
#include "measure/guarded_bins.h"
#include "measure/part_measurement.h"
#include "measure/range_table.h"

namespace {

const char kMarkersMissingMessage[] =
    "the markers enclose no delay: no start marker after the first sample, or no end marker "
    "after it";

}  // namespace

const CaptureKind& capture_kind(const CommandOptions& options, const CaptureName& name) {
    if (!options.input.empty()) return *find_capture_kind(options.input);
    return *capture_kind_of(name.bytes);
}

SourceRequest capture_source_request(const CommandOptions& options,
                                     const Calibration& calibration) {
    SourceRequest request = {};
    request.start = MarkerPick{options.start_signal, options.start_bit, options.start_low};
    request.end = MarkerPick{options.end_signal, options.end_bit, options.end_low};
    request.sample_bytes = options.sample_bytes;
    request.clock_period = calibration.clock_period;
    // Several parts: each end marker against the one start, or against
    // its own where a start is given a part.
    const size_t parts = part_count(options);
    for (size_t p = 0; parts > 1 && p < parts; ++p) {
        MarkerPair pair = {request.start, request.end};
        if (!options.end_signals.empty()) pair.end.name = options.end_signals[p];
        if (!options.end_bits.empty()) pair.end.bit = options.end_bits[p];
        if (options.start_signals.size() > 1) pair.start.name = options.start_signals[p];
        if (options.start_bits.size() > 1) pair.start.bit = options.start_bits[p];
        request.parts.push_back(pair);
    }
    request.clock_given = options.clock_period.numerator > 0;
    return request;
}

Failure signal_not_found(const std::string& message) {
    return Failure{kStatusUsage, "signal-not-found", message, false};
}

void write_cycle(void* context, const CycleRow& row) {
    const CycleWriting* writing = static_cast<const CycleWriting*>(context);
    writing->writer->cycle(writing->run, *writing->name, row);
    if (standard_output_failed()) throw OutputStopped();
}

namespace {

// The capture's own sample clock: the cycles' records that follow carry
// the uncertainty at it (the step puts the run's back after the capture).
void follow_own_clock(void* context, ClockPeriod period) {
    OutputRun* run = static_cast<const CycleWriting*>(context)->run;
    follow_capture_clock(run, run->settings.range, period);
}

}  // namespace

DetailRequest detail_request(const CommandOptions& options, const OutputRun& run,
                             CycleWriting* writing) {
    const bool one_picture = !options.plot.empty() && !run.several;
    DetailRequest request = {};
    request.every_cycle = options.cycles;
    request.trace = one_picture;
    request.count_delays = options.cycles && one_picture;
    if (options.cycles && writing->writer->cycle != nullptr) {
        request.sink = write_cycle;
        request.sink_context = writing;
        request.clock_sink = follow_own_clock;
    }
    return request;
}

Failure out_of_memory() {
    return Failure{kStatusOutOfMemory, "out-of-memory", "out of memory", false};
}

Failure range_not_registered(int slot) {
    return Failure{kStatusRangeNotRegistered, "range-not-registered",
                   "range slot " + std::to_string(slot) +
                       " is not registered (capmeter --list-ranges lists the registered ones)",
                   false};
}

// The outcome of a measurement that ran: measured, or its failure; reason
// says why a capture that cannot be read cannot.
void set_outcome_failure(CaptureOutcome* outcome, const std::string& reason) {
    const SourceResult& found = outcome->found;
    if (found.status == kSourceSignalNotFound) {
        outcome->failure = signal_not_found(found.message);
    } else if (found.status == kSourceUnsupported) {
        outcome->failure = Failure{kStatusUsage, "capture-unsupported", found.message, false};
    } else if (found.status == kSourceNoClock) {
        outcome->failure = Failure{kStatusNoClockPeriod, "no-clock-period", found.message, false};
    } else if (found.status == kSourceMalformed) {
        outcome->failure =
            Failure{kStatusCaptureUnreadable, "capture-unreadable", found.message, false};
    } else if (outcome->result.status == kMarkersMissing) {
        outcome->failure =
            Failure{kStatusMarkersMissing, "markers-missing", kMarkersMissingMessage, false};
    } else if (outcome->result.status != kMeasured) {
        std::string message = "cannot be read";
        if (!reason.empty()) message += ": " + reason;
        outcome->failure = Failure{kStatusCaptureUnreadable, "capture-unreadable", message, false};
    } else {
        outcome->measured = true;
    }
}

void follow_capture_clock(OutputRun* run, int range, ClockPeriod period) {
    const ClockPeriod used = run->calibration.clock_period;
    if (period.numerator == 0 ||
        (period.numerator == used.numerator && period.denominator == used.denominator)) {
        return;
    }
    run->calibration = compute_calibration(range, period);
    run->uncertainty = uncertainty_model(*run, range);
}

CaptureOutcome measure_one(const CommandOptions& options, OutputRun* run,
                           const OutputWriter& writer, const CaptureName& name) {
    CaptureOutcome outcome = {};
    const CaptureKind& kind = capture_kind(options, name);
    const SourceRequest source = capture_source_request(options, run->calibration);
    const std::string problem = kind.check(source);
    if (!problem.empty()) {
        outcome.failure = signal_not_found(problem);
        return outcome;
    }
    std::string reason;
    outcome.result = unreadable_result();
    CycleWriting writing{&writer, run, &name};
    if (kind.read_folder != nullptr) {
        // A folder of files, which the kind opens itself.
        outcome.found = SourceResult{kSourceReadFailed, ""};
        const CaptureSource folder{nullptr, false, name.bytes.c_str()};
        outcome.result = measure_capture_source(options.range, run->calibration, folder, kind,
                                                source, detail_request(options, *run, &writing),
                                                &outcome.detail, &outcome.found);
        set_outcome_failure(&outcome, "");
        return outcome;
    }
    bool told = false;
    measure_file(
        name, !options.watch, &outcome.found, &reason,
        [&](CaptureSource file) {
            outcome.result = measure_capture_source(options.range, run->calibration, file, kind,
                                                    source, detail_request(options, *run, &writing),
                                                    &outcome.detail, &outcome.found);
        },
        [&](FILE* file) {
            set_outcome_failure(&outcome, reason);
            if (outcome.failure.status == kStatusMarkersMissing) {
                add_bit_hint(options, file, &outcome);
            }
            told = true;
        });
    if (!outcome.found.note.empty()) report_error(name.bytes + ": " + outcome.found.note);
    if (!told) set_outcome_failure(&outcome, reason);
    return outcome;
}

namespace {

// The run's calibration and uncertainty model, put back when it goes, as
// they were before a capture that states its own clock changed them.
struct RunClock {
    OutputRun* run;
    Calibration calibration;
    UncertaintyModel uncertainty;

    explicit RunClock(OutputRun* output)
        : run(output), calibration(output->calibration), uncertainty(output->uncertainty) {}
    ~RunClock() {
        run->calibration = calibration;
        run->uncertainty = uncertainty;
    }
};

}  // namespace

CaptureOutcome try_measure_one(const CommandOptions& options, OutputRun* run,
                               const OutputWriter& writer, const CaptureName& name) {
    const RunClock kept(run);
    return try_measure([&] { return measure_one(options, run, writer, name); });
}

CaptureOutcome try_measure(const std::function<CaptureOutcome()>& measure) {
    try {
        return measure();
    } catch (const std::bad_alloc&) {
        CaptureOutcome outcome = {};
        outcome.failure = out_of_memory();
        return outcome;
    } catch (const OutputStopped&) {
        CaptureOutcome outcome = {};
        outcome.failure = Failure{kStatusOutputUnwritable, "output-unwritable", "", false};
        return outcome;
    }
}

// ---------------------------------------------------------------------------
// A run of captures
// ---------------------------------------------------------------------------

namespace {

// Whether every capture holds its own clock, so that the run needs none: an
// analyzer's acquisition, or sigrok sessions by their names or --input;
// standard input may be one, known by its content.
bool own_clocks(const CommandOptions& options) {
    if (!options.device.empty()) return true;
    if (!options.input.empty()) return find_capture_kind(options.input) == &kSessionCaptureKind;
    for (const std::string& name : options.captures) {
        if (!has_session_name(name) && name != "-") return false;
    }
    return !options.captures.empty();
}

}  // namespace

void begin_measure_run(const CommandOptions& options, bool several, MeasureRun* run) {
    run->writer = &output_writer(options.format);
    run->options = &options;
    run->output =
        OutputRun{output_settings(options), Calibration{}, several, "", begin_bin_counts(), 0, ""};
    run->writer->begin(&run->output);
    run->acquire = nullptr;
    run->acquire_context = nullptr;
    read_run_settings(run);
    // A settings file that cannot be read is one message a run, not one a
    // capture: the file is the fault, not the captures.
    if (run->common.status == kStatusSettingsUnreadable) report_error(run->common.message);
}

void read_run_settings(MeasureRun* run) {
    const CommandOptions& options = *run->options;
    // The settings, then range, then clock; any failing fails every capture
    // unread.
    run->common = Failure{};
    run->ready = true;
    run->clock_pending = false;
    ClockPeriod clock_period = {0, 1};
    std::vector<SlotStatement> statements;
    if (!load_ranges(options, &run->common, &statements)) {
        run->ready = false;
    } else if (options.ranges.size() < 2 && !is_registered(options.range)) {
        run->common = range_not_registered(options.range);
        run->ready = false;
    }
    bool capped = false;
    run->no_clock = Failure{};
    if (run->ready && !set_up_clock(options, &clock_period, &run->common, &capped)) {
        // Captures that hold their own clock are measured without one.
        run->ready = run->common.status == kStatusNoClockPeriod && own_clocks(options);
        run->no_clock = run->common;
        if (run->ready) run->common = Failure{};
        // Else a capture that may state its own rate (a per-sample CSV) is
        // still read, and measured where it states one.
        run->clock_pending = !run->ready && run->common.status == kStatusNoClockPeriod;
        if (!run->ready) run->output.calibration = compute_calibration(options.range, {0, 1});
    }
    // A clock above the largest is told once while it stays so.
    if (capped && !run->capped_told) report_clock_capped(options);
    run->capped_told = capped;
    if (run->ready) {
        run->output.calibration = compute_calibration(options.range, clock_period);
        run->output.statements = statements;
        run->output.uncertainty = uncertainty_model(run->output, options.range);
    }
    run->base_calibration = run->output.calibration;
    run->base_uncertainty = run->output.uncertainty;
}

CaptureOutcome measure_and_write(MeasureRun* run, const CaptureName& name) {
    CaptureOutcome outcome = {};
    run->output.calibration = run->base_calibration;
    run->output.uncertainty = run->base_uncertainty;
    const CaptureKind* kind = &capture_kind(*run->options, name);
    const bool clock_pending =
        !run->ready && run->clock_pending &&
        (kind == &kCsvCaptureKind || (kind == &kContentCaptureKind && name.bytes == "-"));
    if (run->ready && run->acquire != nullptr) {
        outcome = run->acquire(run, name);
    } else if (run->ready || clock_pending) {
        outcome = try_measure_one(*run->options, &run->output, *run->writer, name);
        const int found = outcome.found.status;
        if (run->ready && found == kSourceNoClock && outcome.found.message.empty()) {
            // Standard input was no session: it needed the run's clock.
            outcome.failure = run->no_clock;
        } else if (clock_pending && outcome.found.own_clock.numerator <= 0 &&
                   (found == kSourceRead || found == kSourceReadFailed) &&
                   outcome.failure.status != kStatusOutOfMemory) {
            // A fault of the capture's own is told; else the clock is missing.
            outcome = CaptureOutcome{};
            outcome.failure = run->common;
        }
    } else {
        outcome.failure = run->common;
        // A VCD capture's time stamps are no sample clock: its period is
        // the analyzer's rate, which only the user knows.
        if (outcome.failure.status == kStatusNoClockPeriod &&
            &capture_kind(*run->options, name) == &kVcdCaptureKind) {
            outcome.failure.hint =
                "a VCD capture is sampled at the analyzer's rate: give it with --samplerate RATE "
                "(24M, say)";
        }
    }
    // Standard output gone: nothing more can reach it (check_output tells
    // of it and sets the status).
    if (outcome.failure.status == kStatusOutputUnwritable) return outcome;
    write_outcome(run, name, &outcome);
    return outcome;
}

void write_outcome(MeasureRun* run, const CaptureName& name, CaptureOutcome* outcome) {
    // A capture measured at its own sample rate is reported, judged and
    // given its uncertainty at it.
    OutputRun* output = &run->output;
    const RunClock kept(output);
    follow_capture_clock(output, output->settings.range, outcome->found.own_clock);
    add_uncertainty(*output, outcome);
    judge_capture(output, outcome);
    // A batch says what failed before the results; in a watch's record the
    // writer says it in its place (after the record's head). A settings file
    // that cannot be read has been told once for the run.
    if (!outcome->measured && output->seq == 0 &&
        outcome->failure.status != kStatusSettingsUnreadable) {
        report_outcome_failure(*output, name, *outcome);
    }
    run->writer->capture(output, name, *outcome);
}

int outcome_status(const CaptureOutcome& outcome) {
    if (!outcome.measured) return outcome.failure.status;
    if (outcome.judged && outcome.judgement.bin == 0) return kStatusOutOfBins;
    return kStatusMeasured;
}
