// The per-capture step: a capture's kind chosen, its file opened, its
// samples measured through the one measurement of measure/, its failure
// told in the run's terms, and the outcome judged and handed to the writer.
// Every mode (a batch, the watch, the calibration) measures through it.
#include "cli/capture_step.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "cli/exit_status.h"
#include "cli/run_setup.h"
#include "common/platform.h"
#include "common/report.h"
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

void write_cycle(void* context, const CycleRow& row) {
    const CycleWriting* writing = static_cast<const CycleWriting*>(context);
    writing->writer->cycle(writing->run, *writing->name, row);
    if (standard_output_failed()) throw OutputStopped();
}

// Why a capture that was opened could not be read to its end, in plain
// English: a stream that gave nothing is empty.
std::string read_failure_reason(FILE* file, bool from_stdin, int error) {
    if (ferror(file)) return std::string("read error: ") + strerror(error);
    if (from_stdin) return "is empty";
    return "read error: the file is shorter than when it was opened";
}

Failure out_of_memory() {
    return Failure{kStatusOutOfMemory, "out-of-memory", "out of memory", false};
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
    }
    return request;
}

void set_failure(CaptureOutcome* outcome, const std::string& reason) {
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
    FILE* file = from_stdin
                     ? platform_binary_stdin()
                     : platform_open_regular_file_why(name.bytes.c_str(), "rb", true, &reason);
    outcome.result = unreadable_result();
    outcome.found = SourceResult{kSourceReadFailed, ""};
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
    // A capture measured at its own clock (a session's) is written with it.
    if (outcome.found.clock_period.numerator > 0) {
        run->calibration = compute_calibration(options.range, outcome.found.clock_period);
    }
    if (!outcome.found.note.empty()) report_error(name.bytes + ": " + outcome.found.note);
    set_failure(&outcome, reason);
    return outcome;
}

CaptureOutcome try_measure_one(const CommandOptions& options, OutputRun* run,
                               const OutputWriter& writer, const CaptureName& name) {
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

std::vector<CaptureName> capture_names(int argc, char** argv, const CommandOptions& options) {
    std::vector<CaptureName> names;
    // An analyzer's records are named after its driver spec.
    if (!options.device.empty()) {
        return {{options.device, platform_argument_utf8(argc, argv, options.device)}};
    }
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

    // The settings, then range, then clock; any failing fails every capture
    // unread.
    run->common = Failure{};
    run->ready = true;
    ClockPeriod clock_period = {0, 1};
    if (!load_ranges(options, &run->common)) {
        run->ready = false;
    } else if (!is_registered(options.range)) {
        run->common = Failure{kStatusRangeNotRegistered, "range-not-registered",
                              kRangeNotRegisteredText, true};
        run->ready = false;
    } else if (!set_up_clock(options, &clock_period, &run->common)) {
        // Captures that hold their own clock are measured without one.
        run->ready = run->common.status == kStatusNoClockPeriod && own_clocks(options);
        run->no_clock = run->common;
        if (run->ready) run->common = Failure{};
    }
    if (run->ready) run->output.calibration = compute_calibration(options.range, clock_period);
    run->base_calibration = run->output.calibration;
    run->acquire = nullptr;
    run->acquire_context = nullptr;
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
    run->output.calibration = run->base_calibration;
    if (run->ready && run->acquire != nullptr) {
        outcome = run->acquire(run, name);
    } else if (run->ready) {
        outcome = try_measure_one(*run->options, &run->output, *run->writer, name);
        // Standard input was no session: it needed the run's clock.
        if (outcome.found.status == kSourceNoClock && outcome.found.message.empty()) {
            outcome.failure = run->no_clock;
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
    run->writer->capture(&run->output, name, outcome);
    return outcome;
}

int outcome_status(const CaptureOutcome& outcome) {
    if (!outcome.measured) return outcome.failure.status;
    if (outcome.judged && outcome.judgement.bin == 0) return kStatusOutOfBins;
    return kStatusMeasured;
}
