// The run over the captures: the range table and the clock set up as a
// menu cycle and a measurement run set them up, then each capture measured
// through its kind's source and handed to the writer of the format asked
// for, and the picture drawn.
#include "app/cli_run.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "app/cli_output.h"
#include "app/cli_watch.h"
#include "app/exit_status.h"
#include "app/plot_svg.h"
#include "app/range_menu.h"
#include "common/platform.h"
#include "measure/capture.h"
#include "measure/range_table.h"
#include "settings/environment_file.h"
#include "settings/range_table_file.h"

namespace {

const char kNoClockEntry[] = "LOGCH has no clock period (a $CLK line, then the period in ns)";
const char kClockNotPositive[] = "the clock period in LOGCH is not above 0 ns";

}  // namespace

// ---------------------------------------------------------------------------
// Range table and clock
// ---------------------------------------------------------------------------

namespace {

// Opens the settings file path. A file that is not there is simply absent
// (nullptr, *unreadable false); one that is there but cannot be read (no
// permission, a folder, a FIFO) would otherwise be taken for absent and
// measure with the wrong settings, so it fails the run with its reason.
FILE* open_settings_file(const std::string& path, Failure* failure, bool* unreadable) {
    std::string reason;
    FILE* file = platform_open_regular_file_why(path.c_str(), "r", false, &reason);
    *unreadable = file == nullptr && reason != "no such file";
    if (*unreadable) {
        *failure =
            Failure{kStatusSettingsUnreadable, "settings-unreadable", path + ": " + reason, false};
    }
    return file;
}

}  // namespace

bool load_ranges(const CommandOptions& options, Failure* failure) {
    init_builtin_ranges();
    bool unreadable = false;
    FILE* file =
        open_settings_file(path_in(options.dir, kRangeTableFileName), failure, &unreadable);
    if (file == nullptr) return !unreadable;
    load_range_table_from(file);
    fclose(file);
    return true;
}

// The clock period from --clock-ns or LOGCH; false with failure set when
// there is none to measure with.
bool set_up_clock(const CommandOptions& options, ClockPeriod* clock_period, Failure* failure) {
    *failure = Failure{kStatusNoClockPeriod, "no-clock-period", "", false};
    if (options.clock_period.numerator > 0) {
        *clock_period = options.clock_period;
        return true;
    }
    const std::string path = path_in(options.dir, kEnvironmentFileName);
    bool unreadable = false;
    FILE* file = open_settings_file(path, failure, &unreadable);
    if (unreadable) return false;
    if (file == nullptr) {
        failure->message = kEnvironmentFileMissingText;
        failure->shift_jis = true;
        return false;
    }
    const ClockReading reading = read_clock_reading_from(file);
    fclose(file);
    if (reading.capped) {
        // The menu measures at the cap without a word; a script is told.
        report_error(path +
                     ": the clock period is above 2147483647 ns; measuring at 2147483647 ns");
    }
    if (!reading.found) {
        failure->message = kNoClockEntry;
        return false;
    }
    if (reading.clock_period_ns <= 0) {
        failure->message = kClockNotPositive;
        return false;
    }
    *clock_period = whole_ns_period(reading.clock_period_ns);
    return true;
}

namespace {

// ---------------------------------------------------------------------------
// One capture
// ---------------------------------------------------------------------------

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
DetailRequest detail_request(const OutputRun& run, CycleWriting* writing) {
    const CommandOptions& options = *run.options;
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

CaptureOutcome measure_one(OutputRun* run, const OutputWriter& writer, const CaptureName& name) {
    const CommandOptions& options = *run->options;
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
                detail_request(*run, &writing), &outcome.detail, &outcome.found);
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

CaptureOutcome try_measure_one(OutputRun* run, const OutputWriter& writer,
                               const CaptureName& name) {
    try {
        return measure_one(run, writer, name);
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
// Messages and the picture
// ---------------------------------------------------------------------------

namespace {

// Writes a picture as the file of --plot, whole or not at all: false, with
// the system's reason, when it cannot be written, and then an older picture
// there stays as it was.
bool write_picture(const CommandOptions& options, const std::string& svg, std::string* reason) {
    return platform_replace_file(options.plot.c_str(), svg, nullptr, reason);
}

// Writes the picture of a measured capture; false, with the reason, when it
// cannot.
bool write_plot(const OutputRun& run, const CaptureName& name, const CaptureOutcome& outcome,
                std::string* reason) {
    const CommandOptions& options = *run.options;
    const DelayResult& r = outcome.result;
    MeasurementPlot plot;
    plot.capture_name = name.utf8;
    plot.range_name = range_name_utf8(options.range);
    plot.range = options.range;
    plot.start_signal = outcome.found.start_name;
    plot.end_signal = outcome.found.end_name;
    plot.start_mask = outcome.found.start_mask;
    plot.end_mask = outcome.found.end_mask;
    plot.clock_period = run.calibration.clock_period;
    plot.start_sample = r.start_sample;
    plot.end_sample = r.end_sample;
    plot.delay_ns = r.delay_ns;
    plot.capacitance_pf = r.capacitance_pf;
    plot.changes = trace_changes(outcome.detail.trace);
    plot.changes_overflowed = outcome.detail.trace.overflowed;
    plot.samples_seen = outcome.detail.trace.position;
    plot.every_cycle = options.cycles;
    plot.stats = outcome.detail.stats;
    plot.delay_counts = outcome.detail.delay_counts;
    plot.calibration = run.calibration;
    plot.intercept_ns = slot_intercept_ns(options.range, run.calibration);
    return write_picture(options, render_measurement_svg(plot), reason);
}

}  // namespace

void report_plot_failure(const CommandOptions& options, const std::string& reason) {
    report_error(options.plot + ": the picture cannot be written: " + reason);
}

bool write_batch_chart(const CommandOptions& options, const BatchChart& chart) {
    std::string reason;
    if (write_picture(options, render_batch_svg(chart), &reason)) return true;
    report_plot_failure(options, reason);
    return false;
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

int list_ranges(const CommandOptions& options) {
    Failure unreadable;
    if (!load_ranges(options, &unreadable)) {
        report_error(unreadable.message);
        return unreadable.status;
    }
    const OutputWriter& writer = output_writer(options.format);
    OutputRun run{&options, Calibration{}, false, "", begin_bin_counts(), 0, ""};
    writer.begin(&run);
    for (int index = 0; index < kMaxRangeSlots; ++index) {
        if (is_registered(index)) writer.range_slot(&run, index);
    }
    writer.end(&run);
    return kStatusMeasured;
}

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
    run->output = OutputRun{&options, Calibration{}, several, "", begin_bin_counts(), 0, ""};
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
        run->ready = false;
    }
    if (run->ready) run->output.calibration = compute_calibration(options.range, clock_period);
    // A settings file that cannot be read is one message a run, not one a
    // capture: the file is the fault, not the captures.
    if (run->common.status == kStatusSettingsUnreadable) report_error(run->common.message);
}

CaptureOutcome measure_and_write(MeasureRun* run, const CaptureName& name) {
    CaptureOutcome outcome = {};
    if (run->ready) {
        outcome = try_measure_one(&run->output, *run->writer, name);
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

int measure_captures(int argc, char** argv, const CommandOptions& options) {
    if (options.watch) return watch_captures(argc, argv, options);
    const std::vector<CaptureName> names = capture_names(argc, argv, options);
    MeasureRun run;
    begin_measure_run(options, names.size() > 1, &run);
    int status = kStatusMeasured;
    const bool chart = run.output.several && !options.plot.empty();
    BatchChart batch = begin_run_chart(options);
    for (const CaptureName& name : names) {
        // Once standard output has failed, nothing more is read.
        if (standard_output_failed()) break;
        const CaptureOutcome outcome = measure_and_write(&run, name);
        if (standard_output_failed()) break;
        if (status == kStatusMeasured) status = outcome_status(outcome);
        std::string reason;
        if (chart) {
            add_batch_point(&batch, batch_point(batch.captures + 1, name, outcome, options));
        } else if (outcome.measured && !options.plot.empty() &&
                   !write_plot(run.output, name, outcome, &reason)) {
            // One capture that fails draws nothing.
            report_plot_failure(options, reason);
            if (status == kStatusMeasured) status = kStatusOutputUnwritable;
        }
    }
    // Several captures draw one chart, failed ones marked in it.
    if (chart && !write_batch_chart(options, batch) && status == kStatusMeasured) {
        status = kStatusOutputUnwritable;
    }
    run.writer->end(&run.output);
    return status;
}
