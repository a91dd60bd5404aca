// The per-capture step: a capture's kind chosen, its file opened, its
// samples measured through the one measurement of measure/, its failure
// told in the run's terms, and the outcome judged and handed to the writer.
// Every mode (a batch, the watch, the calibration) measures through it.
#include "cli/capture_step.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "cli/exit_status.h"
#include "cli/run_setup.h"
#include "common/platform.h"
#include "measure/capture.h"
#include "measure/range_table.h"

namespace {

const CaptureKind& kind_of(const CommandOptions& options, const CaptureName& name) {
    if (!options.input.empty()) return *find_capture_kind(options.input);
    return *capture_kind_of(name.bytes);
}

SourceRequest source_request(const CommandOptions& options, const Calibration& calibration) {
    SourceRequest request = {};
    request.start = MarkerPick{options.start_signal, options.start_bit, options.start_low};
    request.end = MarkerPick{options.end_signal, options.end_bit, options.end_low};
    request.sample_bytes = options.sample_bytes;
    request.clock_period = calibration.clock_period;
    request.clock_given = options.clock_period.numerator > 0;
    return request;
}

Failure signal_not_found(const std::string& message) {
    return Failure{kStatusUsage, "signal-not-found", message, false};
}

// Each cycle as found, to the writer.
struct CycleWriting {
    const OutputWriter* writer;
    OutputRun* run;
    const CaptureName* name;
};

void write_cycle(void* context, const CycleRow& row) {
    const CycleWriting* writing = static_cast<const CycleWriting*>(context);
    writing->writer->cycle(writing->run, *writing->name, row);
    if (standard_output_failed()) throw OutputStopped();
}

// What --cycles and --plot ask of a measurement. The picture of one
// capture draws its traces and the histogram of its cycles; the chart of a
// batch needs neither.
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
    }
    return request;
}

// Why a capture that was opened could not be read to its end, in plain
// English: a stream that gave nothing is empty.
std::string read_failure_reason(FILE* file, bool from_stdin, int error) {
    if (ferror(file)) return std::string("read error: ") + strerror(error);
    if (from_stdin) return "is empty";
    return "read error: the file is shorter than when it was opened";
}

// The outcome of a measurement that ran: measured, or its failure; reason
// says why a capture that cannot be read cannot.
void set_failure(CaptureOutcome* outcome, const std::string& reason) {
    const SourceResult& found = outcome->found;
    if (found.status == kSourceSignalNotFound) {
        outcome->failure = signal_not_found(found.message);
    } else if (found.status == kSourceMalformed) {
        outcome->failure =
            Failure{kStatusCaptureUnreadable, "capture-unreadable", found.message, false};
    } else if (outcome->result.status == kMarkersMissing) {
        outcome->failure =
            Failure{kStatusMarkersMissing, "markers-missing", kMarkersMissingText, true};
    } else if (outcome->result.status != kMeasured) {
        // The English reason after the Japanese message: both read in
        // Shift-JIS, which holds ASCII as it is.
        std::string message = kCaptureUnreadableText;
        if (!reason.empty()) message += ": " + reason;
        outcome->failure = Failure{kStatusCaptureUnreadable, "capture-unreadable", message, true};
    } else {
        outcome->measured = true;
    }
}

Failure out_of_memory() {
    return Failure{kStatusOutOfMemory, "out-of-memory", "out of memory", false};
}

}  // namespace

CaptureOutcome measure_one(const CommandOptions& options, OutputRun* run,
                           const OutputWriter& writer, const CaptureName& name) {
    CaptureOutcome outcome = {};
    const CaptureKind& kind = kind_of(options, name);
    const SourceRequest source = source_request(options, run->calibration);
    const std::string problem = kind.check(source);
    if (!problem.empty()) {
        outcome.failure = signal_not_found(problem);
        return outcome;
    }
    const bool from_stdin = name.bytes == "-";
    std::string reason;
    outcome.result = unreadable_result();
    outcome.found = SourceResult{kSourceReadFailed, ""};
    if (kind.read_folder != nullptr) {
        // A folder of files, which the kind opens itself.
        CaptureSource folder{nullptr, false, name.bytes.c_str()};
        CycleWriting writing{&writer, run, &name};
        outcome.result = measure_capture_source(options.range, run->calibration, folder, kind,
                                                source, detail_request(options, *run, &writing),
                                                &outcome.detail, &outcome.found);
        set_failure(&outcome, "");
        return outcome;
    }
    FILE* file = from_stdin
                     ? platform_binary_stdin()
                     : platform_open_regular_file_why(name.bytes.c_str(), "rb", true, &reason);
    if (file != nullptr) {
        CycleWriting writing{&writer, run, &name};
        errno = 0;
        try {
            outcome.result = measure_capture_source(
                options.range, run->calibration, CaptureSource{file, from_stdin}, kind, source,
                detail_request(options, *run, &writing), &outcome.detail, &outcome.found);
        } catch (...) {
            if (!from_stdin) fclose(file);
            throw;
        }
        const int error = errno;
        if (outcome.found.status == kSourceReadFailed) {
            reason = read_failure_reason(file, from_stdin, error);
        }
        if (!from_stdin) fclose(file);
    }
    set_failure(&outcome, reason);
    return outcome;
}

CaptureOutcome try_measure_one(const CommandOptions& options, OutputRun* run,
                               const OutputWriter& writer, const CaptureName& name) {
    try {
        return measure_one(options, run, writer, name);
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

std::vector<CaptureName> capture_names(int argc, char** argv, const CommandOptions& options) {
    std::vector<CaptureName> names;
    for (const std::string& given : options.captures) {
        names.push_back({given, given == "-" ? "-" : platform_argument_utf8(argc, argv, given)});
    }
    if (names.empty()) {
        const std::string path = path_in(options.dir, kCaptureFileName);
        const std::string dir_utf8 =
            options.dir.empty() ? "" : platform_argument_utf8(argc, argv, options.dir);
        names.push_back({path, path_in(dir_utf8, kCaptureFileName)});
    }
    return names;
}

void begin_measure_run(const CommandOptions& options, bool several, MeasureRun* run) {
    run->writer = &output_writer(options.format);
    run->options = &options;
    run->output =
        OutputRun{output_settings(options), Calibration{}, several, "", begin_bin_counts(), 0, ""};
    run->writer->begin(&run->output);

    // The settings, then range, then clock; any failing fails every capture
    // unread.
    run->common = Failure{};
    run->ready = true;
    run->clock_pending = false;
    ClockPeriod clock_period = {0, 1};
    if (!load_ranges(options, &run->common)) {
        run->ready = false;
    } else if (!is_registered(options.range)) {
        run->common = Failure{kStatusRangeNotRegistered, "range-not-registered",
                              kRangeNotRegisteredText, true};
        run->ready = false;
    } else if (!set_up_clock(options, &clock_period, &run->common)) {
        run->ready = false;
        run->clock_pending = run->common.status == kStatusNoClockPeriod;
        run->output.calibration = compute_calibration(options.range, ClockPeriod{0, 1});
    }
    if (run->ready) run->output.calibration = compute_calibration(options.range, clock_period);
    // A settings file that cannot be read is one message a run, not one a
    // capture: the file is the fault, not the captures.
    if (run->common.status == kStatusSettingsUnreadable) report_error(run->common.message);
}

void judge_capture(OutputRun* run, CaptureOutcome* outcome) {
    const BinTable& bins = run->settings.bins;
    if (bins.bins.empty()) return;
    if (!outcome->measured) {
        count_failed(&run->counts);
        return;
    }
    const DelayResult& r = outcome->result;
    // The reported capacitance; one the calibration cannot give (not
    // finite) is judged as it is, never as the 0 the report clamps it to.
    double pf = std::isfinite(r.raw_capacitance_pf) ? r.capacitance_pf : r.raw_capacitance_pf;
    if (run->settings.cycles) pf = outcome->detail.stats.capacitance_pf.mean;
    outcome->judged = true;
    outcome->judgement = judge_value(bins, pf);
    count_judgement(&run->counts, outcome->judgement);
}

CaptureOutcome measure_and_write(MeasureRun* run, const CaptureName& name) {
    CaptureOutcome outcome = {};
    // Without a clock, a capture that may state its own sample rate is
    // still read: it is measured where it states one.
    const CaptureKind* kind = &kind_of(*run->options, name);
    const bool clock_pending =
        !run->ready && run->clock_pending &&
        (kind == &kCsvCaptureKind || (kind == &kContentCaptureKind && name.bytes == "-"));
    if (run->ready || clock_pending) {
        outcome = try_measure_one(*run->options, &run->output, *run->writer, name);
        // A fault of the capture's own is told; else the clock is missing.
        const int found = outcome.found.status;
        if (clock_pending && outcome.found.own_clock.numerator <= 0 &&
            (found == kSourceRead || found == kSourceReadFailed) &&
            outcome.failure.status != kStatusOutOfMemory) {
            outcome = CaptureOutcome{};
            outcome.failure = run->common;
        }
    } else {
        outcome.failure = run->common;
    }
    // Standard output gone: nothing more can reach it (check_output tells
    // of it and sets the status).
    if (outcome.failure.status == kStatusOutputUnwritable) return outcome;
    judge_capture(&run->output, &outcome);
    // A batch says what failed before the results; in a watch's record the
    // writer says it in its place (after the record's head). A settings file
    // that cannot be read has been told once for the run.
    if (!outcome.measured && run->output.seq == 0 &&
        outcome.failure.status != kStatusSettingsUnreadable) {
        report_failure(name, outcome.failure);
    }
    // A capture measured at its own sample rate is reported at it.
    const Calibration run_calibration = run->output.calibration;
    if (outcome.found.own_clock.numerator > 0) {
        run->output.calibration = compute_calibration(run->options->range, outcome.found.own_clock);
    }
    run->writer->capture(&run->output, name, outcome);
    run->output.calibration = run_calibration;
    return outcome;
}

int outcome_status(const CaptureOutcome& outcome) {
    if (!outcome.measured) return outcome.failure.status;
    if (outcome.judged && outcome.judgement.bin == 0) return kStatusOutOfBins;
    return kStatusMeasured;
}
