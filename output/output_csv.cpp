// CSV (RFC 4180) with a header line: one row a capture, or with --cycles
// one row a cycle, written as the cycles are found. Numbers are written as
// JSON writes them; a field without a value is empty. After the
// capacitance its expanded uncertainty (a cycle's own, without the
// cycles' scatter). With bins, three columns before the error: the bin,
// pass, and how a part is out of bins; a cycle's row is judged on its own
// capacitance.
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "measure/guarded_bins.h"
#include "measure/range_table.h"
#include "output/output_writer.h"

namespace {

const char kMeasurementHeader[] =
    "capture,range,name,clock_period_ns,slope_ns_per_pf,resolution_pf,start_sample,end_sample,"
    "delay_samples,delay_ns,capacitance_pf,uncertainty_pf,error\n";
const char kCycleHeader[] =
    "capture,cycle,start_sample,end_sample,delay_samples,delay_ns,capacitance_pf,uncertainty_pf,"
    "error\n";
const char kRangeHeader[] =
    "range,name,cap1_pf,delay1_ns,cap2_pf,delay2_ns,calibration_stated,statement_problem\n";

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
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    row->append(digits, static_cast<size_t>(end.ptr - digits));
}

// The fields of a cycle row that are text of doubles, kept by their values:
// a cycle's delay is a whole number of samples, so a capture's cycles take
// few distinct values, and writing a double is the costly part of a row.
struct CachedNumbers {
    int64_t delay_samples = 0;
    double delay_ns = 0;
    double capacitance_pf = 0;
    std::string text;  // "DELAY_SAMPLES,DELAY_NS,CAPACITANCE,UNCERTAINTY"
};

// The csv writer's own state through a run.
struct CsvState {
    std::vector<CachedNumbers> numbers{1024};
    std::string name;        // the capture whose rows these are
    std::string name_field;  // its field, quoted where it must be
};

// Whether a and b are the same double, bit for bit (0 and -0 differ, a NaN
// is itself).
bool same_bits(double a, double b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// The text of a cycle's delay in samples, in ns, its capacitance and the
// expanded uncertainty of that one reading (which depends on the
// capacitance alone through the run).
const std::string& cycle_numbers(CsvState* state, const CycleRow& row,
                                 const UncertaintyModel& model) {
    CachedNumbers& cached =
        state->numbers[static_cast<uint64_t>(row.delay_samples) % state->numbers.size()];
    if (cached.text.empty() || cached.delay_samples != row.delay_samples ||
        !same_bits(cached.delay_ns, row.delay_ns) ||
        !same_bits(cached.capacitance_pf, row.capacitance_pf)) {
        cached.delay_samples = row.delay_samples;
        cached.delay_ns = row.delay_ns;
        cached.capacitance_pf = row.capacitance_pf;
        cached.text.clear();
        add_integer(&cached.text, row.delay_samples);
        cached.text += ',';
        append_number(&cached.text, row.delay_ns);
        cached.text += ',';
        append_number(&cached.text, row.capacitance_pf);
        cached.text += ',';
        append_number(&cached.text,
                      reading_uncertainty(model, row.capacitance_pf, 0.0).expanded_pf);
    }
    return cached.text;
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

// With several parts, the part's channel after the capture's name.
void add_channel_field(std::string* row, const OutputSettings& settings, int part) {
    if (settings.channels.empty()) return;
    *row += ',';
    add_field(row, settings.channels[static_cast<size_t>(part)]);
}

// The header, with the judgement's columns before the error's where there
// are bins, and a watch's two columns first.
std::string header_of(const char* header, const OutputSettings& settings) {
    std::string text = std::string(settings.watch ? "seq,time," : "") + header;
    if (!settings.bins.bins.empty()) text.insert(text.size() - strlen("error\n"), "bin,pass,out,");
    if (!settings.channels.empty())
        text.insert(text.find("capture,") + strlen("capture,"), "channel,");
    return text;
}

void flush_pending(OutputRun* run) {
    write_utf8(run->pending);
    run->pending.clear();
}

void begin_csv(OutputRun* run) {
    const OutputSettings& settings = run->settings;
    run->format_state = std::make_shared<CsvState>();
    if (settings.list_ranges) {
        write_utf8(kRangeHeader);
        return;
    }
    write_utf8(header_of(settings.cycles ? kCycleHeader : kMeasurementHeader, settings));
}

void write_csv_cycle(OutputRun* run, const CaptureName& name, const CycleRow& row) {
    CsvState* state = static_cast<CsvState*>(run->format_state.get());
    if (state->name_field.empty() || state->name != name.utf8) {
        state->name = name.utf8;
        state->name_field.clear();
        add_field(&state->name_field, name.utf8);
    }
    // The row's numbers go into one buffer first and into the row in one
    // piece: a row is written for every cycle.
    const std::string& numbers = cycle_numbers(state, row, run->uncertainty);
    char fields[3 * 21 + 256];
    const bool fit = numbers.size() < 256;
    char* at = fields;
    for (const int64_t value : {row.cycle, row.start_sample, row.end_sample}) {
        *at++ = ',';
        at = std::to_chars(at, fields + sizeof fields, value).ptr;
    }
    *at++ = ',';
    if (fit) {
        memcpy(at, numbers.data(), numbers.size());
        at += numbers.size();
        *at++ = ',';
    }
    std::string* out = &run->pending;
    add_watch_fields(out, *run);
    out->append(state->name_field);
    add_channel_field(out, run->settings, row.part);
    out->append(fields, static_cast<size_t>(at - fields));
    if (!fit) *out += numbers + ',';
    const BinTable& bins = run->settings.bins;
    if (!bins.bins.empty()) {
        const BinJudgement judgement = judge_measured(
            bins,
            MeasuredReading{
                row.capacitance_pf,
                reading_uncertainty(run->uncertainty, row.capacitance_pf, 0.0).expanded_pf,
                run->settings.range, run->calibration.clock_period, row.delay_samples, 1, false});
        *out += judgement_fields(&judgement);
    }
    *out += '\n';
    if (out->size() >= kPendingRowBytes) flush_pending(run);
}

// A capture that failed: its name, its range where the row has one, and
// its error; with --cycles a measured capture's rows are out already.
void write_csv_capture(OutputRun* run, const CaptureName& name, const CaptureOutcome& outcome) {
    const OutputSettings& settings = run->settings;
    const std::string no_judgement = settings.bins.bins.empty() ? "" : judgement_fields(nullptr);
    std::string row;
    add_watch_fields(&row, *run);
    add_field(&row, name.utf8);
    add_channel_field(&row, settings, outcome.part);
    if (settings.cycles) {
        flush_pending(run);
        if (outcome.measured) return;
        write_utf8(row + std::string(8, ',') + no_judgement + outcome.failure.error + "\n");
        if (run->seq > 0) report_outcome_failure(*run, name, outcome);
        return;
    }
    row += ',';
    add_integer(&row, settings.range);
    if (!outcome.measured) {
        write_utf8(row + std::string(11, ',') + no_judgement + outcome.failure.error + "\n");
        if (run->seq > 0) report_outcome_failure(*run, name, outcome);
        return;
    }
    const DelayResult& r = outcome.result;
    const Calibration& c = run->calibration;
    row += ',';
    add_field(&row, range_name_utf8(settings.range));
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
    row += ',' + number_text(outcome.uncertainty.expanded_pf) + ',';
    if (outcome.judged) row += judgement_fields(&outcome.judgement);
    write_utf8(row + "\n");
}

void write_csv_slot(OutputRun* run, int index) {
    const RangeSlot& slot = g_range_table[index];
    std::string row;
    add_integer(&row, index);
    row += ',';
    add_field(&row, range_name_utf8(index));
    row += ',' + number_text(slot.cap1_pf) + ',';
    add_integer(&row, slot.delay1_ns);
    row += ',' + number_text(slot.cap2_pf) + ',';
    add_integer(&row, slot.delay2_ns);
    SlotStatement statement;
    if (size_t(index) < run->statements.size()) statement = run->statements[size_t(index)];
    row += statement.stated ? ",true," : ",false,";
    add_field(&row, statement.problem);
    write_utf8(row + "\n");
}

void end_csv(OutputRun* run) {
    flush_pending(run);
}

}  // namespace

const OutputWriter kCsvWriter = {
    begin_csv, write_csv_cycle, write_csv_capture, write_csv_slot, end_csv,
};
