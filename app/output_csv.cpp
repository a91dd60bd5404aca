// CSV (RFC 4180) with a header line: one row a capture, or with --cycles
// one row a cycle, written as the cycles are found. Numbers are written as
// JSON writes them; a field without a value is empty. With bins, three
// columns before the error: the bin, pass, and how a part is out of bins;
// a cycle's row is judged on its own capacitance.
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "app/cli_output.h"
#include "measure/range_table.h"

namespace {

const char kMeasurementHeader[] =
    "capture,range,name,clock_period_ns,slope_ns_per_pf,resolution_pf,start_sample,end_sample,"
    "delay_samples,delay_ns,capacitance_pf,error\n";
const char kCycleHeader[] =
    "capture,cycle,start_sample,end_sample,delay_samples,delay_ns,capacitance_pf,error\n";
const char kRangeHeader[] = "range,name,cap1_pf,delay1_ns,cap2_pf,delay2_ns\n";

// Rows are gathered into writes of about this size: a capture may have
// millions of cycles.
constexpr size_t kPendingRowBytes = size_t{64} << 10;

// One field, quoted as RFC 4180 asks where it holds a comma, a quote or a
// line end.
void add_field(std::string* row, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        *row += text;
        return;
    }
    *row += '"';
    for (char c : text) {
        if (c == '"') *row += '"';
        *row += c;
    }
    *row += '"';
}

void add_integer(std::string* row, int64_t value) {
    char digits[24];
    snprintf(digits, sizeof digits, "%" PRId64, value);
    *row += digits;
}

// The judgement's three fields, each followed by its comma: "2,true,",
// ",false,low,"; empty for a capture that failed.
std::string judgement_fields(const BinJudgement* judgement) {
    if (judgement == nullptr) return ",,,";
    if (judgement->bin == 0) return std::string(",false,") + bin_out_name(judgement->out) + ",";
    return std::to_string(judgement->bin) + ",true,,";
}

// A watch's records begin with their number and the time they were seen.
void add_watch_fields(std::string* row, const OutputRun& run) {
    if (run.seq == 0) return;
    add_integer(row, run.seq);
    *row += ',';
    add_field(row, run.time);
    *row += ',';
}

// The header, with the judgement's columns before the error's where there
// are bins, and a watch's two columns first.
std::string header_of(const char* header, const CommandOptions& options) {
    std::string text = std::string(options.watch ? "seq,time," : "") + header;
    if (!options.bins.bins.empty()) text.insert(text.size() - strlen("error\n"), "bin,pass,out,");
    return text;
}

void flush_pending(OutputRun* run) {
    write_utf8(run->pending);
    run->pending.clear();
}

void begin_csv(OutputRun* run) {
    const CommandOptions& options = *run->options;
    if (options.list_ranges) {
        write_utf8(kRangeHeader);
        return;
    }
    write_utf8(header_of(options.cycles ? kCycleHeader : kMeasurementHeader, options));
}

void write_csv_cycle(OutputRun* run, const CaptureName& name, const CycleRow& row) {
    std::string* out = &run->pending;
    add_watch_fields(out, *run);
    add_field(out, name.utf8);
    *out += ',';
    add_integer(out, row.cycle);
    *out += ',';
    add_integer(out, row.start_sample);
    *out += ',';
    add_integer(out, row.end_sample);
    *out += ',';
    add_integer(out, row.delay_samples);
    *out += ',';
    *out += number_text(row.delay_ns);
    *out += ',';
    *out += number_text(row.capacitance_pf);
    *out += ',';
    const BinTable& bins = run->options->bins;
    if (!bins.bins.empty()) {
        const BinJudgement judgement = judge_value(bins, row.capacitance_pf);
        *out += judgement_fields(&judgement);
    }
    *out += '\n';
    if (out->size() >= kPendingRowBytes) flush_pending(run);
}

// A capture that failed: its name, its range where the row has one, and
// its error; with --cycles a measured capture's rows are out already.
void write_csv_capture(OutputRun* run, const CaptureName& name, const CaptureOutcome& outcome) {
    const CommandOptions& options = *run->options;
    const std::string no_judgement = options.bins.bins.empty() ? "" : judgement_fields(nullptr);
    std::string row;
    add_watch_fields(&row, *run);
    add_field(&row, name.utf8);
    if (options.cycles) {
        flush_pending(run);
        if (outcome.measured) return;
        write_utf8(row + std::string(7, ',') + no_judgement + outcome.failure.error + "\n");
        if (run->seq > 0) report_failure(name, outcome.failure);
        return;
    }
    row += ',';
    add_integer(&row, options.range);
    if (!outcome.measured) {
        write_utf8(row + std::string(10, ',') + no_judgement + outcome.failure.error + "\n");
        if (run->seq > 0) report_failure(name, outcome.failure);
        return;
    }
    const DelayResult& r = outcome.result;
    const Calibration& c = run->calibration;
    row += ',';
    add_field(&row, range_name_utf8(options.range));
    row += ',';
    if (is_whole_ns(c.clock_period)) {
        add_integer(&row, c.clock_period.numerator);
    } else {
        row += number_text(samples_ns(c.clock_period, 1));
    }
    row += ',' + number_text(c.slope_ns_per_pf) + ',' + number_text(c.resolution_pf) + ',';
    add_integer(&row, r.start_sample);
    row += ',';
    add_integer(&row, r.end_sample);
    row += ',';
    add_integer(&row, r.delay_samples);
    row += ',' + number_text(r.delay_ns) + ',';
    if (std::isfinite(r.raw_capacitance_pf)) row += number_text(r.capacitance_pf);
    row += ',';
    if (outcome.judged) row += judgement_fields(&outcome.judgement);
    write_utf8(row + "\n");
}

void write_csv_slot(OutputRun*, int index) {
    const RangeSlot& slot = g_range_table[index];
    std::string row;
    add_integer(&row, index);
    row += ',';
    add_field(&row, range_name_utf8(index));
    row += ',' + number_text(slot.cap1_pf) + ',';
    add_integer(&row, slot.delay1_ns);
    row += ',' + number_text(slot.cap2_pf) + ',';
    add_integer(&row, slot.delay2_ns);
    write_utf8(row + "\n");
}

void end_csv(OutputRun* run) {
    flush_pending(run);
}

}  // namespace

const OutputWriter kCsvWriter = {
    begin_csv, write_csv_cycle, write_csv_capture, write_csv_slot, end_csv,
};
