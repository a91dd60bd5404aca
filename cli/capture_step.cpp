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
#include "measure/guarded_bins.h"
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
    return request;
}

namespace {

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

Failure out_of_memory() {
    return Failure{kStatusOutOfMemory, "out-of-memory", "out of memory", false};
}

}  // namespace

// The outcome of a measurement that ran: measured, or its failure; reason
// says why a capture that cannot be read cannot.
void set_outcome_failure(CaptureOutcome* outcome, const std::string& reason) {
    const SourceResult& found = outcome->found;
    if (found.status == kSourceSignalNotFound) {
        outcome->failure = signal_not_found(found.message);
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

namespace {

// The bits set in any sample of a raw capture, read again from its start.
uint32_t bits_ever_set(FILE* file, int sample_bytes) {
    uint32_t bits = 0;
    if (fseek(file, 0, SEEK_SET) != 0) return 0;
    unsigned char piece[65536];
    size_t got;
    uint64_t offset = 0;
    while ((got = fread(piece, 1, sizeof piece, file)) > 0) {
        for (size_t i = 0; i < got; ++i, ++offset) {
            const unsigned shift = sample_bytes == 2 && (offset & 1) != 0 ? 8 : 0;
            bits |= uint32_t(piece[i]) << shift;
        }
    }
    return bits;
}

// For a raw capture whose markers were not found: where a marker's bit is
// never set at all, the message says so and names the bits that are, the
// one thing that fixes it being the right --start-bit or --end-bit. A
// marker active at 0 is left to the plain message.
void add_bit_hint(const CommandOptions& options, FILE* file, CaptureOutcome* outcome) {
    if (outcome->found.start_name.rfind("bit ", 0) != 0 || options.start_low || options.end_low) {
        return;
    }
    const uint32_t bits = bits_ever_set(file, options.sample_bytes);
    const bool start_seen = (bits & outcome->found.start_mask) != 0;
    const bool end_seen = (bits & outcome->found.end_mask) != 0;
    if (start_seen && end_seen) return;
    std::string missing;
    if (!start_seen) missing = "start bit " + std::to_string(options.start_bit);
    if (!end_seen) {
        missing += start_seen ? "end bit " : " and the end bit ";
        missing += std::to_string(options.end_bit);
    }
    std::string set;
    for (int bit = 0; bit < 8 * options.sample_bytes; ++bit) {
        if ((bits >> bit & 1) == 0) continue;
        set += (set.empty() ? "" : ", ") + std::to_string(bit);
    }
    const char* verb = start_seen || end_seen ? " is" : " are";
    outcome->failure.hint = "the " + missing + verb + " never set in this capture (bits set: " +
                            (set.empty() ? std::string("none") : set) +
                            "): pick the markers with --start-bit and --end-bit";
}

}  // namespace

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
    const bool from_stdin = name.bytes == "-";
    std::string reason;
    FILE* file = from_stdin
                     ? platform_binary_stdin()
                     : platform_open_regular_file_why(name.bytes.c_str(), "rb", false, &reason);
    // A file whose size the system gives as 0 may still hold bytes (a file
    // of /proc): it is read to its end, as standard input is, and is empty
    // only if nothing comes.
    int64_t size = 0;
    const bool as_stream =
        from_stdin || (file != nullptr && platform_file_size(file, &size) && size == 0);
    outcome.result = unreadable_result();
    outcome.found = SourceResult{kSourceReadFailed, ""};
    if (file != nullptr) {
        CycleWriting writing{&writer, run, &name};
        errno = 0;
        try {
            outcome.result = measure_capture_source(
                options.range, run->calibration, CaptureSource{file, as_stream}, kind, source,
                detail_request(options, *run, &writing), &outcome.detail, &outcome.found);
        } catch (...) {
            if (!from_stdin) fclose(file);
            throw;
        }
        const int error = errno;
        if (outcome.found.status == kSourceReadFailed) {
            reason = read_failure_reason(file, as_stream, error);
        }
        set_outcome_failure(&outcome, reason);
        if (!from_stdin) {
            if (outcome.failure.status == kStatusMarkersMissing) {
                add_bit_hint(options, file, &outcome);
            }
            fclose(file);
        }
        return outcome;
    }
    set_outcome_failure(&outcome, reason);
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
    ClockPeriod clock_period = {0, 1};
    if (!load_ranges(options, &run->common)) {
        run->ready = false;
    } else if (!is_registered(options.range)) {
        run->common =
            Failure{kStatusRangeNotRegistered, "range-not-registered",
                    "range slot " + std::to_string(options.range) +
                        " is not registered (capmeter --list-ranges lists the registered ones)",
                    false};
        run->ready = false;
    } else if (!set_up_clock(options, &clock_period, &run->common)) {
        run->ready = false;
    }
    if (run->ready) {
        run->output.calibration = compute_calibration(options.range, clock_period);
        run->output.statements = load_statements(options);
        run->output.uncertainty = uncertainty_model(run->output, options.range);
    }
    // A settings file that cannot be read is one message a run, not one a
    // capture: the file is the fault, not the captures.
    if (run->common.status == kStatusSettingsUnreadable) report_error(run->common.message);
}

UncertaintyModel uncertainty_model(const OutputRun& run, int range) {
    UncertaintyModel model;
    model.clock_period_ns = samples_ns(run.calibration.clock_period, 1);
    model.slope_ns_per_pf = run.calibration.slope_ns_per_pf;
    model.coverage = run.settings.coverage;
    if (range >= 0 && size_t(range) < run.statements.size()) {
        model.stated = run.statements[size_t(range)].stated;
        model.statement = run.statements[size_t(range)].statement;
    }
    return model;
}

void add_uncertainty(const OutputRun& run, CaptureOutcome* outcome) {
    if (!outcome->measured) return;
    outcome->uncertainty =
        reading_uncertainty(run.uncertainty, outcome->result.raw_capacitance_pf, 0.0);
    if (!run.settings.cycles) return;
    const CycleStats& stats = outcome->detail.stats;
    const double repeatability =
        repeatability_ns(standard_deviation(stats.delay_ns), stats.delay_ns.count);
    outcome->mean_uncertainty =
        reading_uncertainty(run.uncertainty, stats.capacitance_pf.mean, repeatability);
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
    double u_pf = outcome->uncertainty.expanded_pf;
    int64_t samples = r.delay_samples;
    int64_t count = 1;
    if (run->settings.cycles) {
        const CycleStats& stats = outcome->detail.stats;
        pf = stats.capacitance_pf.mean;
        u_pf = outcome->mean_uncertainty.expanded_pf;
        samples = stats.delay_samples;
        count = stats.delay_ns.count;
    }
    outcome->judged = true;
    outcome->judgement = judge_measured(
        bins, MeasuredReading{pf, u_pf, run->settings.range, run->calibration.clock_period, samples,
                              count, !run->settings.cycles});
    count_judgement(&run->counts, outcome->judgement);
}

CaptureOutcome measure_and_write(MeasureRun* run, const CaptureName& name) {
    CaptureOutcome outcome = {};
    if (run->ready) {
        outcome = try_measure_one(*run->options, &run->output, *run->writer, name);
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
    add_uncertainty(run->output, outcome);
    judge_capture(&run->output, outcome);
    // A batch says what failed before the results; in a watch's record the
    // writer says it in its place (after the record's head). A settings file
    // that cannot be read has been told once for the run.
    if (!outcome->measured && run->output.seq == 0 &&
        outcome->failure.status != kStatusSettingsUnreadable) {
        report_failure(name, outcome->failure);
    }
    run->writer->capture(&run->output, name, *outcome);
}

int outcome_status(const CaptureOutcome& outcome) {
    if (!outcome.measured) return outcome.failure.status;
    if (outcome.judged && outcome.judgement.bin == 0) return kStatusOutOfBins;
    return kStatusMeasured;
}
