// What the writers of every format share.
#include "app/cli_output.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/control_escape.h"
#include "common/platform.h"
#include "measure/range_table.h"

const OutputWriter& output_writer(OutputFormat format) {
    switch (format) {
        case kFormatJson:
            return kJsonWriter;
        case kFormatCsv:
            return kCsvWriter;
        default:
            return kTextWriter;
    }
}

void write_utf8(const std::string& text) {
    platform_write_utf8_output(text.data(), text.size());
}

bool standard_output_failed() {
    return ferror(stdout) != 0;
}

void report_error(const std::string& text) {
    const std::string line = "capmeter: " + escape_control_bytes(text) + "\n";
    platform_write_error(line.data(), line.size());
}

std::string message_utf8(const Failure& failure) {
    return failure.shift_jis ? platform_sjis_to_utf8(failure.message) : failure.message;
}

std::string range_name_utf8(int index) {
    return platform_sjis_to_utf8(g_range_table[index].name);
}

void judge_capture(OutputRun* run, CaptureOutcome* outcome) {
    const BinTable& bins = run->options->bins;
    if (bins.bins.empty()) return;
    if (!outcome->measured) {
        count_failed(&run->counts);
        return;
    }
    const DelayResult& r = outcome->result;
    // The reported capacitance; one the calibration cannot give (not
    // finite) is judged as it is, never as the 0 the report clamps it to.
    double pf = std::isfinite(r.raw_capacitance_pf) ? r.capacitance_pf : r.raw_capacitance_pf;
    if (run->options->cycles) pf = outcome->detail.stats.capacitance_pf.mean;
    outcome->judged = true;
    outcome->judgement = judge_value(bins, pf);
    count_judgement(&run->counts, outcome->judgement);
}

void append_number(std::string* out, double value) {
    if (!std::isfinite(value)) return;
    // The shortest form that reads back as the same double, byte for byte
    // as JSON dumps it: the library's own conversion that its dump calls,
    // without a JSON value and a string made for every number.
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    out->append(digits, static_cast<size_t>(end - digits));
}

std::string number_text(double value) {
    std::string text;
    append_number(&text, value);
    return text;
}

// A capture as the chart of a batch shows it: with --cycles the mean of
// its cycles and their spread, else the capacitance reported.
BatchPoint batch_point(int64_t number, const CaptureName& name, const CaptureOutcome& outcome,
                       const CommandOptions& options) {
    BatchPoint point = {};
    point.number = number;
    point.name = name.utf8;
    point.measured = outcome.measured;
    if (!outcome.measured) {
        point.error = outcome.failure.error;
        return point;
    }
    const RunningStats& cycles = outcome.detail.stats.capacitance_pf;
    point.has_cycles = options.cycles;
    point.capacitance_pf = options.cycles ? cycles.mean : outcome.result.capacitance_pf;
    point.cycles = cycles.count;
    point.sd_pf = standard_deviation(cycles);
    if (outcome.judged) {
        point.out_of_bins = outcome.judgement.bin == 0;
        point.verdict = format_judgement(options.bins, outcome.judgement);
    }
    return point;
}

BatchChart begin_run_chart(const CommandOptions& options) {
    return begin_batch_chart(!options.bins.bins.empty(), chart_levels(options.bins));
}

void report_failure(const CaptureName& name, const Failure& failure) {
    std::string message = failure.message;
    if (failure.shift_jis && platform_error_speaks_utf8()) {
        message = platform_sjis_to_utf8(message);
    }
    report_error(name.bytes + ": " + message);
}
