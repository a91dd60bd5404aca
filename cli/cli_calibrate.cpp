// The calibration run: the references read and checked, each measured
// through the same measurement as any capture (its delay only: a delay does
// not depend on the range), the least-squares line, its report in text or
// JSON, and with --write the range table file replaced safely.
#include "cli/cli_calibrate.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "cli/capture_step.h"
#include "cli/cli_calibrate_statement.h"
#include "cli/cli_calibrate_write.h"
#include "cli/exit_status.h"
#include "cli/run_setup.h"
#include "common/console.h"
#include "common/platform.h"
#include "measure/calibration_fit.h"
#include "measure/capacitance_text.h"
#include "measure/range_table.h"
#include "output/json_record.h"
#include "output/output_writer.h"
#include "settings/range_table_file.h"
#include "settings/range_table_writer.h"

namespace {

// The slot the menu's choice 5 can never reach.
constexpr int kMenuEndChoice = 5;

struct Reference {
    CaptureName capture;
    double capacitance_pf;
    double delay_ns;
    double delay_sem_ns;  // with --cycles
    int64_t cycles;
};

// What the run is about: the slot, its name in both forms, and the
// references in the order given.
struct CalibrationRun {
    const CommandOptions* options;
    std::string name_utf8;
    std::string name_sjis;
    ClockPeriod clock_period;
    std::vector<Reference> references;
};

void write_error_line(const std::string& text) {
    report_error(text);
}

// ---------------------------------------------------------------------------
// The references and the name
// ---------------------------------------------------------------------------

// Reads "CAPACITANCE=CAPTURE", split at the first "=". Returns the usage
// problem, empty when there is none.
std::string read_reference(int argc, char** argv, const std::string& given, Reference* reference) {
    const size_t equals = given.find('=');
    if (equals == std::string::npos) {
        return "'" + given + "' is no reference: give CAPACITANCE=CAPTURE, such as 22pF=c22.bin";
    }
    const std::string capacitance = given.substr(0, equals);
    const std::string capture = given.substr(equals + 1);
    if (!parse_capacitance_pf(capacitance, true, &reference->capacitance_pf)) {
        return "'" + capacitance + "' in '" + given +
               "' is not a capacitance (a number with pF, nF, uF, µF or no unit for pF)";
    }
    // Digits enough to read as infinite would make a fit of no line.
    if (!std::isfinite(reference->capacitance_pf)) {
        return "the capacitance in '" + given + "' is beyond any capacitance";
    }
    if (!(reference->capacitance_pf > 0.0)) {
        return "the capacitance in '" + given + "' is not above 0";
    }
    if (capture.empty()) return "'" + given + "' names no capture after the '='";
    reference->capture = {capture,
                          capture == "-" ? "-" : platform_argument_utf8(argc, argv, capture)};
    return "";
}

// Checks the references and the name before anything is measured.
// Returns -1 to go on, else the status (a usage error, reported).
int read_run(int argc, char** argv, const CommandOptions& options, CalibrationRun* run) {
    run->options = &options;
    bool from_stdin = false;
    for (const std::string& given : options.captures) {
        Reference reference = {};
        const std::string problem = read_reference(argc, argv, given, &reference);
        if (!problem.empty()) {
            report_usage_error(problem);
            return kStatusUsage;
        }
        if (reference.capture.bytes == "-") {
            if (from_stdin) {
                report_usage_error("standard input (-) can be the capture of one reference only");
                return kStatusUsage;
            }
            from_stdin = true;
        }
        run->references.push_back(reference);
    }
    std::vector<CalibrationReference> points;
    for (const Reference& reference : run->references) {
        points.push_back({reference.capacitance_pf, 0.0});
    }
    if (!has_two_capacitances(points)) {
        report_usage_error(
            "--calibrate needs references of at least two different capacitances "
            "(CAPACITANCE=CAPTURE ...)");
        return kStatusUsage;
    }
    run->name_utf8 = platform_argument_utf8(argc, argv, options.name);
    const RangeNameProblem problem = check_range_name(run->name_utf8, &run->name_sjis);
    if (problem != RangeNameProblem::kNone) {
        report_usage_error("--name '" + options.name + "' " + range_name_problem_text(problem));
        return kStatusUsage;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Measuring and fitting
// ---------------------------------------------------------------------------

std::vector<CalibrationReference> fit_points(const CalibrationRun& run) {
    std::vector<CalibrationReference> points;
    for (const Reference& reference : run.references) {
        points.push_back({reference.capacitance_pf, reference.delay_ns});
    }
    return points;
}

// Measures every reference's delay; reports each failure. Returns the
// first failure's status, 0 when all were measured; failed gets the first
// failure and its capture.
int measure_references(CalibrationRun* run, Failure* failed, CaptureName* failed_capture) {
    // The measurement works out a capacitance too, through a range slot;
    // only the delay counts here, so any line does.
    CommandOptions measuring = *run->options;
    measuring.range = measuring.calibrate;
    OutputRun output = {};
    output.settings = output_settings(measuring);
    output.calibration.slope_ns_per_pf = 1.0;
    output.calibration.resolution_pf = 1.0;
    output.calibration.clock_period = run->clock_period;
    int status = kStatusMeasured;
    for (Reference& reference : run->references) {
        const CaptureOutcome outcome =
            try_measure_one(measuring, &output, kTextWriter, reference.capture);
        if (!outcome.measured) {
            report_failure(reference.capture, outcome.failure);
            if (status == kStatusMeasured) {
                status = outcome.failure.status;
                *failed = outcome.failure;
                *failed_capture = reference.capture;
            }
            continue;
        }
        if (run->options->cycles) {
            const RunningStats& delays = outcome.detail.stats.delay_ns;
            reference.delay_ns = delays.mean;
            reference.delay_sem_ns = standard_error(delays);
            reference.cycles = delays.count;
        } else {
            reference.delay_ns = outcome.result.delay_ns;
        }
    }
    return status;
}

// "a (22 pF) and b (330 pF)", the captures named as given or in UTF-8.
std::string describe_pair(const CalibrationRun& run, const SwappedPair& pair, bool utf8) {
    auto one = [&](size_t index) {
        const Reference& reference = run.references[index];
        char pf[64];
        snprintf(pf, sizeof pf, "%g", reference.capacitance_pf);
        return (utf8 ? reference.capture.utf8 : reference.capture.bytes) + " (" + pf + " pF)";
    };
    return one(pair.smaller) + " and " + one(pair.larger);
}

// Why a fit gives no calibration, with the references that look swapped.
std::string invalid_fit_message(const CalibrationRun& run, const CalibrationFit& fit, bool utf8) {
    if (!std::isfinite(fit.slope_ns_per_pf)) return "the fitted line is not finite";
    const std::vector<SwappedPair> pairs = find_swapped_references(fit_points(run));
    if (pairs.empty()) {
        return "the delay does not grow with the capacitance: every reference has the same delay";
    }
    std::string text = "the delay does not grow with the capacitance; these look swapped: ";
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) text += ", ";
        text += describe_pair(run, pairs[i], utf8);
    }
    return text;
}

std::string block_problem_message(BlockProblem problem) {
    if (problem == BlockProblem::kSpanBelowOneNs) {
        return "the references span less than 1 ns of delay: both points of the block fall on "
               "the same whole ns, so there is no block to write";
    }
    return "a delay of the block lies beyond the whole numbers cap_tbl.txt holds";
}

// ---------------------------------------------------------------------------
// The report
// ---------------------------------------------------------------------------

Json json_head(const CalibrationRun& run) {
    Json object;
    object["slot"] = run.options->calibrate;
    object["name"] = platform_sjis_to_utf8(run.name_sjis);
    return object;
}

void write_json_failure(const CalibrationRun& run, const CaptureName* capture, const char* error,
                        const std::string& message) {
    Json object = json_head(run);
    if (capture != nullptr) object["capture"] = capture->utf8;
    object["error"] = error;
    object["message"] = message;
    write_json_line(object);
}

// Why a fit is not written without --force.
std::string gate_message(const CalibrationRun& run, const CalibrationFit& fit, bool utf8) {
    char figures[160];
    snprintf(figures, sizeof figures, "the worst residual, %+.4f pF (", fit.worst_residual_pf);
    const CaptureName& worst = run.references[fit.worst_index].capture;
    char step[64];
    snprintf(step, sizeof step, "%.4g pF", fit.resolution_pf);
    return std::string(figures) + (utf8 ? worst.utf8 : worst.bytes) +
           "), is beyond one resolution step (" + step +
           "); check the references, or give --force to write it all the same";
}

void write_json_report(const CalibrationRun& run, const CalibrationFit& fit,
                       const CalibrationBlock& block, const StatedCalibration& stated,
                       const std::string* written, const WriteOutcome* failure, const OldSlot* old,
                       const char* gated) {
    Json object = json_head(run);
    object["clock_period_ns"] = clock_period_json(run.clock_period);
    object["slope_ns_per_pf"] = json_number(fit.slope_ns_per_pf);
    object["intercept_ns"] = json_number(fit.intercept_ns);
    object["resolution_pf"] = json_number(fit.resolution_pf);
    Json references = Json::array();
    for (size_t i = 0; i < run.references.size(); ++i) {
        const Reference& reference = run.references[i];
        Json entry;
        entry["capture"] = reference.capture.utf8;
        entry["capacitance_pf"] = json_number(reference.capacitance_pf);
        entry["delay_ns"] = json_number(reference.delay_ns);
        if (run.options->cycles) {
            entry["delay_sem_ns"] = json_number(reference.delay_sem_ns);
            entry["cycles"] = reference.cycles;
        }
        entry["fitted_pf"] = json_number(fit.fitted_pf[i]);
        entry["residual_pf"] = json_number(fit.residual_pf[i]);
        entry["residual_percent"] = json_number(fit.residual_percent[i]);
        references.push_back(entry);
    }
    object["references"] = references;
    object["residual_sd_pf"] = fit.has_residual_sd ? json_number(fit.residual_sd_pf) : Json();
    object["worst_residual_pf"] = json_number(fit.worst_residual_pf);
    add_statement_json(&object, stated);
    Json points;
    points["cap1_pf"] = json_number(block.cap1_pf);
    points["delay1_ns"] = block.delay1_ns;
    points["cap2_pf"] = json_number(block.cap2_pf);
    points["delay2_ns"] = block.delay2_ns;
    object["block"] = points;
    object["written"] = written != nullptr ? Json(*written) : Json();
    if (old != nullptr) object["old_block"] = old_slot_json(*old);
    if (gated != nullptr) {
        object["error"] = "calibration-invalid";
        object["message"] = gated;
    } else if (failure != nullptr) {
        object["error"] = "write-failed";
        object["message"] = failure->reason;
    }
    write_json_line(object);
}

void write_raw(const std::string& text) {
    platform_write_raw_output(text.data(), text.size());
}

// A signed figure as the report prints it with `decimals` digits after the
// point: one that rounds to zero is +0, never the -0 of a residual a hair
// below zero (a line through two references fits both to within 1e-14).
double signed_shown(double value, int decimals) {
    return std::fabs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value;
}

void print_text_report(const CalibrationRun& run, const CalibrationFit& fit,
                       const CalibrationBlock& block, const StatedCalibration& stated) {
    const int slot = run.options->calibrate;
    console_printf("slot %d: %s\n", slot, run.name_sjis.c_str());
    console_printf("slope= %.4f ns/pF, intercept= %.3f ns, resolution= %.4g pF (CLK %sns)\n",
                   fit.slope_ns_per_pf, fit.intercept_ns, fit.resolution_pf,
                   samples_ns_text(run.clock_period, 1).c_str());
    for (size_t i = 0; i < run.references.size(); ++i) {
        const Reference& reference = run.references[i];
        // The capture's name as given, never converted.
        write_raw(reference.capture.bytes + ": ");
        console_printf("%g pF, delay= %.2f ns", reference.capacitance_pf, reference.delay_ns);
        if (run.options->cycles) {
            console_printf(" (sem %.2f ns, %" PRId64 " %s)", reference.delay_sem_ns,
                           reference.cycles, reference.cycles == 1 ? "cycle" : "cycles");
        }
        console_printf(", fitted= %.4f pF, residual= %+.4f pF (%+.3f%%)\n", fit.fitted_pf[i],
                       signed_shown(fit.residual_pf[i], 4),
                       signed_shown(fit.residual_percent[i], 3));
    }
    if (fit.has_residual_sd) console_printf("residual sd= %.4f pF\n", fit.residual_sd_pf);
    console_printf("worst residual= %+.4f pF: ", signed_shown(fit.worst_residual_pf, 4));
    write_raw(run.references[fit.worst_index].capture.bytes + "\n");
    if (fit.worst_exceeds_resolution) {
        console_printf(
            "warning: the worst residual exceeds one resolution step (%.4g pF): a mislabelled "
            "reference, a loose contact or a nonlinear range?\n",
            fit.resolution_pf);
    }
    print_statement_report(stated);
    console_printf("block for cap_tbl.txt:\n");
    const std::string lines = format_range_block(slot, run.name_sjis, block, "\n");
    console_printf("%s%s\n", lines.c_str(), stated.line.c_str());
}

}  // namespace

int calibrate_range(int argc, char** argv, const CommandOptions& options) {
    CalibrationRun run;
    const int checked = read_run(argc, argv, options, &run);
    if (checked >= 0) return checked;
    if (options.calibrate == kMenuEndChoice) {
        write_error_line(
            "note: the menu cannot choose slot 5 (its choice 5 ends the menu); the command "
            "line measures with it");
    }
    const bool json = options.format == kFormatJson;

    Failure failure = {};
    if (!load_ranges(options, &failure) || !set_up_clock(options, &run.clock_period, &failure)) {
        // As in a measurement run, every capture fails with it; a settings
        // file that cannot be read is told once, being the fault itself.
        if (failure.status == kStatusSettingsUnreadable) {
            report_error(failure.message);
        } else {
            for (const Reference& reference : run.references) {
                report_failure(reference.capture, failure);
            }
        }
        if (json) {
            write_json_failure(run, &run.references.front().capture, failure.error,
                               message_utf8(failure));
        }
        return failure.status;
    }
    CaptureName failed_capture;
    const int measured = measure_references(&run, &failure, &failed_capture);
    if (measured != kStatusMeasured) {
        if (json) write_json_failure(run, &failed_capture, failure.error, message_utf8(failure));
        return measured;
    }

    const CalibrationFit fit = fit_calibration(fit_points(run), samples_ns(run.clock_period, 1));
    if (!fit.valid) {
        write_error_line(invalid_fit_message(run, fit, false));
        if (json) {
            write_json_failure(run, nullptr, "calibration-invalid",
                               invalid_fit_message(run, fit, true));
        }
        return kStatusCalibrationInvalid;
    }
    double smallest = run.references.front().capacitance_pf;
    double largest = smallest;
    for (const Reference& reference : run.references) {
        smallest = std::fmin(smallest, reference.capacitance_pf);
        largest = std::fmax(largest, reference.capacitance_pf);
    }
    const CalibrationBlock block = make_calibration_block(fit, smallest, largest);
    if (block.problem != BlockProblem::kNone) {
        const std::string message = block_problem_message(block.problem);
        write_error_line(message);
        if (json) write_json_failure(run, nullptr, "calibration-invalid", message);
        return kStatusCalibrationInvalid;
    }

    // Each reference's own delay uncertainty: one pair's quantization, with
    // --cycles the repeatability of its mean too.
    const double clock_ns = samples_ns(run.clock_period, 1);
    std::vector<double> own;
    for (const Reference& reference : run.references) {
        own.push_back(
            delay_uncertainty_ns(clock_ns, options.cycles ? reference.delay_sem_ns : 0.0));
    }
    const StatedCalibration stated =
        state_run(options.calibrate, fit_points(run), own, fit, block, clock_ns, options.coverage,
                  options.ref_tolerance_percent);

    const std::string path = path_in(options.dir, kRangeTableFileName);
    WriteOutcome written = {false, false, "", "", ""};
    // A fit that misses a reference by more than a step is no calibration
    // to measure parts with, unless the user says so.
    const bool gated = options.write && fit.worst_exceeds_resolution && !options.force;
    const OldSlot old = old_slot(options.calibrate);
    if (options.write && !gated) {
        written = write_range_table(options.calibrate, run.name_utf8, run.name_sjis, block, path,
                                    stated.line);
    }
    const bool write_failed = options.write && !gated && !written.written;
    const std::string path_utf8 =
        path_in(options.dir.empty() ? "" : platform_argument_utf8(argc, argv, options.dir),
                kRangeTableFileName);
    if (json) {
        const std::string gate = gated ? gate_message(run, fit, true) : "";
        write_json_report(run, fit, block, stated, written.written ? &path_utf8 : nullptr,
                          write_failed ? &written : nullptr, options.write ? &old : nullptr,
                          gated ? gate.c_str() : nullptr);
    } else {
        print_text_report(run, fit, block, stated);
        if (options.write) console_printf("%s\n", old_slot_line(options.calibrate, old).c_str());
        if (written.written) {
            write_raw("written to " + path +
                      (written.kept_old ? " (the old one kept as " + written.backup + ")"
                                        : " (a new file)") +
                      "\n");
        }
    }
    if (gated) {
        write_error_line(path + ": not written: " + gate_message(run, fit, false));
        return kStatusCalibrationInvalid;
    }
    if (write_failed) {
        // The file that failed first: the backup where it was that.
        if (!written.failed_file.empty()) {
            write_error_line(written.failed_file + ": " + written.reason +
                             ": the old file cannot be kept there, so " + path + " is not written");
        } else {
            write_error_line(path + ": not written: " + written.reason);
        }
        return kStatusOutputUnwritable;
    }
    return kStatusMeasured;
}
