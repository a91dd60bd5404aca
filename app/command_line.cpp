// The command line front end: options, the set-up of range and clock, one
// measurement per capture, and the results in the format asked for. It
// drives the same measurement as the menu and never waits for a key.
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/plot_svg.h"
#include "app/range_menu.h"
#include "common/console.h"
#include "common/platform.h"
#include "measure/capture.h"
#include "measure/cycle_measurement.h"
#include "measure/measurement.h"
#include "measure/range_table.h"
#include "measure/vcd_capture.h"
#include "settings/environment_file.h"
#include "settings/range_table_file.h"

#ifndef CAPMETER_VERSION
#define CAPMETER_VERSION "unknown"
#endif

namespace {

using Json = nlohmann::ordered_json;

const char kDefaultCaptureName[] = "tmp_vexo.bin";

// ---------------------------------------------------------------------------
// Texts of the command line (English; the Japanese ones come from the
// modules whose failures they name)
// ---------------------------------------------------------------------------

const char kDescription[] = "capmeter: capacitance from a recorded delay.";

const char kUsage[] =
    "Usage: capmeter                                   the range menu, for an operator\n"
    "       capmeter -r N [options] [CAPTURE ...]      measure each capture with range slot N\n"
    "                                                  (raw samples, or VCD: a name ending in "
    ".vcd)\n"
    "       capmeter --list-ranges [-d DIR] [-f FMT]   the registered range slots\n"
    "       capmeter --help | --version\n";

const char kFooter[] =
    "Exit status:\n"
    "  0  every capture measured\n"
    "  2  usage: an unknown option, a bad or missing value, -r with --list-ranges,\n"
    "     --plot with several captures, a -d folder that is not there; or a marker\n"
    "     signal a capture does not have, or signal names with a raw capture\n"
    "  3  the range slot is not registered\n"
    "  4  a capture cannot be read\n"
    "  5  no start or no end marker in a capture\n"
    "  6  no clock period: LOGCH missing, without $CLK or not above 0, and no --clock-ns\n"
    "  7  the results cannot be written to standard output, or the picture of --plot\n"
    "     to its file\n"
    "Every capture is tried; the status is the first failure's, in argument order.\n";

const char kNoClockEntry[] = "LOGCH has no clock period (a $CLK line, then the period in ns)";
const char kClockNotPositive[] = "the clock period in LOGCH is not above 0 ns";

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

// CLI11's help with the tool's own usage forms in place of its generic one.
class HelpFormatter : public CLI::Formatter {
   public:
    std::string make_usage(const CLI::App*, std::string) const override { return kUsage; }
};

// Whole numbers in decimal digits only, as LOGCH and cap_tbl.txt write
// them: the number conversion behind the options would take "010" for 8
// and "0x0A" for 10. Leading zeros go before it sees the digits.
CLI::Validator decimal_number() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
                return "'" + text + "' is not a whole number in decimal digits";
            }
            const size_t first = text.find_first_not_of('0');
            text = first == std::string::npos ? "0" : text.substr(first);
            return "";
        },
        "");
}

// A range check whose text stays out of the help: each option says its
// range in its own words.
CLI::Range quiet_range(int64_t low, int64_t high) {
    CLI::Range range(low, high);
    range.description("");
    return range;
}

void usage_error(const std::string& message) {
    const std::string line = "capmeter: " + message + "\nRun 'capmeter --help' for the options.\n";
    platform_write_error(line.data(), line.size());
}

// Whether both marker bits lie within a raw sample of --sample-bytes.
bool bits_fit_raw_sample(const CommandOptions& options) {
    const int64_t bits = 8 * options.sample_bytes;
    return options.start_bit < bits && options.end_bit < bits;
}

// "with --sample-bytes K bits run from 0 to N", for the messages of a bit
// that does not fit.
std::string raw_bit_range(const CommandOptions& options) {
    return "with --sample-bytes " + std::to_string(options.sample_bytes) + " bits run from 0 to " +
           std::to_string(8 * options.sample_bytes - 1);
}

// Whether a capture, by --input or else its name, is read as VCD.
bool is_vcd_capture(const CommandOptions& options, const std::string& name) {
    if (!options.input.empty()) return options.input == "vcd";
    return has_vcd_name(name);
}

// Without a CAPTURE the default one, raw unless --input says vcd.
bool every_capture_raw(const CommandOptions& options) {
    for (const std::string& name : options.captures) {
        if (is_vcd_capture(options, name)) return false;
    }
    return options.input != "vcd";
}

// Parses and checks argv into options. Returns -1 when the caller should go
// on, else the status to end with (help and version shown, or a usage
// error reported).
int parse_options(int argc, char** argv, CommandOptions* options) {
    CLI::App app{kDescription, "capmeter"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(26);
    app.footer(kFooter);
    app.set_version_flag("--version", "capmeter " CAPMETER_VERSION, "Print the version and end");
    app.add_option("-r,--range", options->range, "Range slot 0 to 9 (5 included)")
        ->transform(decimal_number())
        ->check(quiet_range(0, 9))
        ->type_name("N");
    app.add_flag("--list-ranges", options->list_ranges,
                 "List the registered range slots and their calibration");
    app.add_option("-d,--dir", options->dir,
                   "Folder of LOGCH and cap_tbl.txt (default: the working folder); without "
                   "CAPTURE the capture is DIR/tmp_vexo.bin")
        ->type_name("DIR");
    app.add_option("-c,--clock-ns", options->clock_ns,
                   "Clock period in ns, 1 to 2147483647, instead of LOGCH")
        ->transform(decimal_number())
        ->check(quiet_range(1, 2147483647))
        ->type_name("N");
    std::string format = "text";
    app.add_option("-f,--format", format, "Output format: text (default), json or csv")
        ->check(CLI::IsMember({"text", "json", "csv"}).description(""))
        ->type_name("FMT");
    auto* start_bit = app.add_option("--start-bit", options->start_bit,
                                     "The start marker's bit (default 8); in a VCD capture the "
                                     "number among its single-bit signals, from 0")
                          ->transform(decimal_number())
                          ->transform(decimal_number())
                          ->check(quiet_range(0, INT64_MAX))
                          ->type_name("B");
    auto* end_bit = app.add_option("--end-bit", options->end_bit,
                                   "The end marker's bit (default 12); in a VCD capture as "
                                   "--start-bit")
                        ->check(quiet_range(0, INT64_MAX))
                        ->type_name("B");
    auto* start_signal =
        app.add_option("--start-signal", options->start_signal,
                       "VCD: the start marker's signal by its declared name (the full dotted "
                       "name where names repeat)")
            ->type_name("NAME");
    auto* end_signal = app.add_option("--end-signal", options->end_signal,
                                      "VCD: the end marker's signal by its declared name")
                           ->type_name("NAME");
    app.add_option("--input", options->input,
                   "Kind of every CAPTURE: raw or vcd (default: vcd for names ending in .vcd, "
                   "else raw)")
        ->check(CLI::IsMember({"raw", "vcd"}).description(""))
        ->type_name("KIND");
    app.add_option("--sample-bytes", options->sample_bytes,
                   "1 or 2 bytes a sample, little-endian (default 2); with 1 both bits must be "
                   "given, from 0 to 7")
        ->transform(decimal_number())
        ->check(quiet_range(1, 2))
        ->type_name("K");
    app.add_flag("--cycles", options->cycles,
                 "Measure every charge cycle of each capture: statistics in text and json, "
                 "one csv row a cycle");
    auto* plot =
        app.add_option("--plot", options->plot,
                       "Draw the measurement into FILE.svg (one capture only): both signals "
                       "around the delay, with --cycles a histogram of the cycles")
            ->type_name("FILE.svg");
    app.add_option("capture", options->captures,
                   "A capture file, or - for standard input (default: tmp_vexo.bin)")
        ->type_name("CAPTURE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        const std::string help = app.help();
        platform_write_raw_output(help.data(), help.size());
        return kStatusMeasured;
    } catch (const CLI::CallForVersion&) {
        const std::string version = "capmeter " CAPMETER_VERSION "\n";
        platform_write_raw_output(version.data(), version.size());
        return kStatusMeasured;
    } catch (const CLI::ParseError& e) {
        usage_error(e.what());
        return kStatusUsage;
    }
    options->format = format == "json" ? kFormatJson : format == "csv" ? kFormatCsv : kFormatText;
    if (options->list_ranges && options->range >= 0) {
        usage_error("-r and --list-ranges exclude each other");
        return kStatusUsage;
    }
    if (!options->list_ranges && options->range < 0) {
        usage_error("-r N (a range slot) or --list-ranges is needed");
        return kStatusUsage;
    }
    if (options->list_ranges && !options->captures.empty()) {
        usage_error("--list-ranges takes no CAPTURE");
        return kStatusUsage;
    }
    if (!options->dir.empty() && !platform_is_folder(options->dir.c_str())) {
        usage_error("-d " + options->dir + ": no such folder");
        return kStatusUsage;
    }
    if (plot->count() > 0 && options->plot.empty()) {
        usage_error("--plot needs the name of the picture's file");
        return kStatusUsage;
    }
    if (options->list_ranges && (options->cycles || !options->plot.empty())) {
        usage_error("--cycles and --plot measure: they do not go with --list-ranges");
        return kStatusUsage;
    }
    if ((start_bit->count() > 0 && start_signal->count() > 0) ||
        (end_bit->count() > 0 && end_signal->count() > 0)) {
        usage_error("a marker is picked by its bit or by its signal name, not by both");
        return kStatusUsage;
    }
    if (!options->plot.empty() && options->captures.size() > 1) {
        usage_error("--plot takes one CAPTURE only");
        return kStatusUsage;
    }
    // The raw sample's rules are usage rules only while every capture is
    // raw; otherwise a bit that does not fit fails just the raw captures.
    if (!every_capture_raw(*options)) return -1;
    if (options->sample_bytes == 1 && (start_bit->count() == 0 || end_bit->count() == 0)) {
        usage_error("--sample-bytes 1 needs --start-bit and --end-bit (0 to 7)");
        return kStatusUsage;
    }
    if (!bits_fit_raw_sample(*options)) {
        usage_error("a marker bit beyond the sample: " + raw_bit_range(*options));
        return kStatusUsage;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Range table and clock, as a menu cycle and a measurement run set them up
// ---------------------------------------------------------------------------

std::string path_in(const std::string& dir, const char* name) {
    if (dir.empty()) return name;
    if (dir.back() == '/' || dir.back() == '\\') return dir + name;
    return dir + "/" + name;
}

void load_ranges(const CommandOptions& options) {
    init_builtin_ranges();
    FILE* file = platform_open_regular_file(path_in(options.dir, kRangeTableFileName).c_str(), "r");
    if (file == nullptr) return;
    load_range_table_from(file);
    fclose(file);
}

// A failure of one capture, or of all of them at once.
struct Failure {
    int status;           // a CommandStatus
    const char* error;    // the key scripts see
    std::string message;  // the text on standard error
    bool shift_jis;       // message is Shift-JIS, not English
};

// The clock period from --clock-ns or LOGCH; false with failure set when
// there is none to measure with.
bool set_up_clock(const CommandOptions& options, Failure* failure) {
    *failure = Failure{kStatusNoClockPeriod, "no-clock-period", "", false};
    if (options.clock_ns > 0) {
        g_clock_period_ns = options.clock_ns;
        return true;
    }
    FILE* file =
        platform_open_regular_file(path_in(options.dir, kEnvironmentFileName).c_str(), "r");
    if (file == nullptr) {
        failure->message = kEnvironmentFileMissingText;
        failure->shift_jis = true;
        return false;
    }
    // Only what this file says counts. The reader stores 32-bit values, so
    // a value beyond them means that it stored none.
    const int64_t unset = INT64_MIN;
    g_clock_period_ns = unset;
    read_clock_period_from(file);
    fclose(file);
    if (g_clock_period_ns == unset) {
        failure->message = kNoClockEntry;
        return false;
    }
    if (g_clock_period_ns <= 0) {
        failure->message = kClockNotPositive;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// One capture
// ---------------------------------------------------------------------------

// A capture to measure: its name as given, and as UTF-8 for JSON and CSV.
struct CaptureName {
    std::string bytes;
    std::string utf8;
};

struct CaptureOutcome {
    bool measured;
    Failure failure;
    DelayResult result;
    MeasurementDetail detail;  // with --cycles or --plot
    bool vcd;
    VcdResult vcd_read;  // vcd: the marker signals it found
};

ScanSettings scan_settings(const CommandOptions& options) {
    ScanSettings settings = default_scan_settings();
    settings.sample_bytes = options.sample_bytes;
    // Only bits within the sample reach a raw scan; a VCD capture has its
    // masks set by its reader.
    if (bits_fit_raw_sample(options)) {
        settings.start_mask = static_cast<uint16_t>(1u << options.start_bit);
        settings.end_mask = static_cast<uint16_t>(1u << options.end_bit);
    }
    return settings;
}

// Whether a capture is measured with more than its one pair.
bool wants_detail(const CommandOptions& options) {
    return options.cycles || !options.plot.empty();
}

DelayResult measure_in_detail(const CommandOptions& options, const Calibration& calibration,
                              const CaptureName& name, CaptureSource source,
                              MeasurementDetail* detail);

Failure signal_not_found(const std::string& message) {
    return Failure{kStatusUsage, "signal-not-found", message, false};
}

// Why the marker options do not fit a raw capture; empty when they do.
std::string raw_signal_problem(const CommandOptions& options) {
    if (!options.start_signal.empty() || !options.end_signal.empty()) {
        return "a raw capture has no signal names: pick its marker bits with --start-bit and "
               "--end-bit (a VCD capture named otherwise, or on standard input, needs --input vcd)";
    }
    if (!bits_fit_raw_sample(options)) {
        return "a marker bit beyond the raw sample: " + raw_bit_range(options);
    }
    return "";
}

// Reads a VCD capture into the same scan a raw one goes through; read
// gets what its reader found.
DelayResult measure_vcd(const CommandOptions& options, const Calibration& calibration,
                        const CaptureName& name, CaptureSource source, MeasurementDetail* detail,
                        VcdResult* read);

CaptureOutcome measure_one(const CommandOptions& options, const Calibration& calibration,
                           const CaptureName& name) {
    CaptureOutcome outcome = {};
    outcome.vcd = is_vcd_capture(options, name.bytes);
    if (!outcome.vcd) {
        const std::string problem = raw_signal_problem(options);
        if (!problem.empty()) {
            outcome.failure = signal_not_found(problem);
            return outcome;
        }
    }
    const bool from_stdin = name.bytes == "-";
    FILE* file = from_stdin ? platform_binary_stdin() : open_capture(name.bytes.c_str());
    DelayResult result = unreadable_result();
    if (file != nullptr) {
        const CaptureSource source{file, from_stdin};
        if (outcome.vcd) {
            result =
                measure_vcd(options, calibration, name, source, &outcome.detail, &outcome.vcd_read);
        } else if (wants_detail(options)) {
            result = measure_in_detail(options, calibration, name, source, &outcome.detail);
        } else {
            MarkerStream stream;
            begin_marker_stream(&stream, scan_settings(options));
            result = measure_capture(options.range, calibration, source, &stream);
        }
        if (!from_stdin) fclose(file);
    }
    // The VCD reader's own failures say what it found, in English.
    if (outcome.vcd_read.status == kVcdSignalNotFound) {
        outcome.failure = signal_not_found(outcome.vcd_read.message);
        return outcome;
    }
    if (outcome.vcd_read.status == kVcdMalformed) {
        outcome.failure = Failure{kStatusCaptureUnreadable, "capture-unreadable",
                                  outcome.vcd_read.message, false};
        return outcome;
    }
    outcome.result = result;
    switch (result.status) {
        case kMeasured:
            outcome.measured = true;
            break;
        case kMarkersMissing:
            outcome.failure =
                Failure{kStatusMarkersMissing, "markers-missing", kMarkersMissingText, true};
            break;
        default:
            outcome.failure = Failure{kStatusCaptureUnreadable, "capture-unreadable",
                                      kCaptureUnreadableText, true};
            break;
    }
    return outcome;
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

void write_utf8(const std::string& text) {
    platform_write_utf8_output(text.data(), text.size());
}

// "capmeter: NAME: MESSAGE", the name as given and a Japanese message in
// the terminal's UTF-8 where standard error shows UTF-8.
void report_failure(const CaptureName& name, const Failure& failure) {
    std::string message = failure.message;
    if (failure.shift_jis && platform_error_speaks_utf8()) {
        message = platform_sjis_to_utf8(message);
    }
    const std::string line = "capmeter: " + name.bytes + ": " + message + "\n";
    platform_write_error(line.data(), line.size());
}

std::string message_utf8(const Failure& failure) {
    return failure.shift_jis ? platform_sjis_to_utf8(failure.message) : failure.message;
}

// A double as JSON writes it, or null when it is not finite.
Json json_number(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

Json cycles_json(const CycleStats& stats);

Json json_record(const CommandOptions& options, const Calibration& calibration,
                 const CaptureName& name, const CaptureOutcome& outcome) {
    Json record;
    record["capture"] = name.utf8;
    record["range"] = options.range;
    if (!outcome.measured) {
        record["error"] = outcome.failure.error;
        record["message"] = message_utf8(outcome.failure);
        return record;
    }
    const DelayResult& r = outcome.result;
    record["name"] = platform_sjis_to_utf8(g_range_table[options.range].name);
    record["clock_period_ns"] = calibration.clock_period_ns;
    record["slope_ns_per_pf"] = json_number(calibration.slope_ns_per_pf);
    record["resolution_pf"] = json_number(calibration.resolution_pf);
    record["start_sample"] = r.start_sample;
    record["end_sample"] = r.end_sample;
    record["delay_samples"] = r.delay_samples;
    record["delay_ns"] = json_number(r.delay_ns);
    record["capacitance_pf"] =
        std::isfinite(r.raw_capacitance_pf) ? Json(r.capacitance_pf) : Json(nullptr);
    if (options.cycles) record["cycles"] = cycles_json(outcome.detail.stats);
    return record;
}

std::string json_line(const Json& record) {
    // Names come converted and arguments checked, so replace never has to
    // act; it keeps a stray byte from ending the run.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// One CSV field, quoted as RFC 4180 asks where it holds a comma, a quote or
// a line end.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// A JSON record as one CSV row of the given fields: numbers as JSON writes
// them, strings quoted where needed, null and absent fields empty.
std::string csv_row(const Json& record, const std::vector<const char*>& fields) {
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) row += ',';
        const auto it = record.find(fields[i]);
        if (it == record.end() || it->is_null()) continue;
        row +=
            csv_field(it->is_string() ? it->get<std::string>()
                                      : it->dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    return row + "\n";
}

const std::vector<const char*> kMeasurementFields = {
    "capture",         "range",         "name",           "clock_period_ns",
    "slope_ns_per_pf", "resolution_pf", "start_sample",   "end_sample",
    "delay_samples",   "delay_ns",      "capacitance_pf", "error"};

std::string csv_header(const std::vector<const char*>& fields) {
    Json names;
    for (const char* field : fields) names[field] = field;
    return csv_row(names, fields);
}

// ---------------------------------------------------------------------------
// Every cycle, and the picture
// ---------------------------------------------------------------------------

const std::vector<const char*> kCycleFields = {"capture",        "cycle",         "start_sample",
                                               "end_sample",     "delay_samples", "delay_ns",
                                               "capacitance_pf", "error"};

// The csv rows of one capture's cycles, written as the cycles are found
// and gathered into large writes: a capture may hold millions.
struct CycleRowWriter {
    const CaptureName* name;
    std::string pending;
};

constexpr size_t kPendingRowBytes = size_t{64} << 10;

void flush_rows(CycleRowWriter* writer) {
    write_utf8(writer->pending);
    writer->pending.clear();
}

void write_cycle_row(void* context, const CycleRow& row) {
    CycleRowWriter* writer = static_cast<CycleRowWriter*>(context);
    Json record;
    record["capture"] = writer->name->utf8;
    record["cycle"] = row.cycle;
    record["start_sample"] = row.start_sample;
    record["end_sample"] = row.end_sample;
    record["delay_samples"] = row.delay_samples;
    record["delay_ns"] = json_number(row.delay_ns);
    record["capacitance_pf"] = json_number(row.capacitance_pf);
    writer->pending += csv_row(record, kCycleFields);
    if (writer->pending.size() >= kPendingRowBytes) flush_rows(writer);
}

// What --cycles and --plot ask of a measurement; csv rows go to writer.
DetailRequest detail_request(const CommandOptions& options, CycleRowWriter* writer) {
    DetailRequest request = {};
    request.every_cycle = options.cycles;
    request.trace = !options.plot.empty();
    request.keep_capacitances = options.cycles && !options.plot.empty();
    if (options.cycles && options.format == kFormatCsv) {
        request.sink = write_cycle_row;
        request.sink_context = writer;
    }
    return request;
}

DelayResult measure_in_detail(const CommandOptions& options, const Calibration& calibration,
                              const CaptureName& name, CaptureSource source,
                              MeasurementDetail* detail) {
    CycleRowWriter writer{&name, ""};
    const DelayResult result =
        measure_capture_in_detail(options.range, calibration, source, scan_settings(options),
                                  detail_request(options, &writer), detail);
    flush_rows(&writer);
    return result;
}

DelayResult measure_vcd(const CommandOptions& options, const Calibration& calibration,
                        const CaptureName& name, CaptureSource source, MeasurementDetail* detail,
                        VcdResult* read) {
    CycleRowWriter writer{&name, ""};
    VcdRequest request = {};
    request.start = VcdSignalPick{options.start_signal, options.start_bit};
    request.end = VcdSignalPick{options.end_signal, options.end_bit};
    request.clock_period_ns = calibration.clock_period_ns;
    request.scan = scan_settings(options);
    const DelayResult result =
        measure_vcd_capture_in_detail(options.range, calibration, source, request,
                                      detail_request(options, &writer), detail, read);
    flush_rows(&writer);
    return result;
}

Json cycles_json(const CycleStats& stats) {
    const RunningStats& d = stats.delay_ns;
    const RunningStats& c = stats.capacitance_pf;
    Json cycles;
    cycles["count"] = d.count;
    cycles["incomplete"] = stats.incomplete;
    Json delay;
    delay["mean"] = json_number(d.mean);
    delay["sd"] = json_number(standard_deviation(d));
    delay["min"] = json_number(d.min);
    delay["max"] = json_number(d.max);
    cycles["delay_ns"] = delay;
    Json capacitance;
    capacitance["mean"] = json_number(c.mean);
    capacitance["sd"] = json_number(standard_deviation(c));
    capacitance["sem"] = json_number(standard_error(c));
    capacitance["min"] = json_number(c.min);
    capacitance["max"] = json_number(c.max);
    cycles["capacitance_pf"] = capacitance;
    return cycles;
}

// The summary after the report of cycle 1: the counts, the delay and the
// capacitance, in uF where the mean is as large as the report's uF.
void print_cycle_summary(const CycleStats& stats) {
    const RunningStats& d = stats.delay_ns;
    const RunningStats& c = stats.capacitance_pf;
    console_printf("cycles= %" PRId64 " (incomplete %" PRId64 ")\n", d.count, stats.incomplete);
    console_printf("delay mean= %1.1f ns, sd= %1.1f ns, min= %1.0f ns, max= %1.0f ns\n", d.mean,
                   standard_deviation(d), d.min, d.max);
    if (c.mean >= 5000.0) {
        console_printf("Capacitance mean= %1.6f uF, sem= %1.6f uF, sd= %1.6f uF\n",
                       c.mean / 1000000.0, standard_error(c) / 1000000.0,
                       standard_deviation(c) / 1000000.0);
    } else {
        console_printf("Capacitance mean= %1.3f pF, sem= %1.3f pF, sd= %1.3f pF\n", c.mean,
                       standard_error(c), standard_deviation(c));
    }
    console_printf("\n");
}

// Writes the picture of a measured capture; false when the file cannot be
// written, and then no partial file is left.
bool write_plot(const CommandOptions& options, const Calibration& calibration,
                const CaptureName& name, const CaptureOutcome& outcome) {
    const DelayResult& r = outcome.result;
    MeasurementPlot plot;
    plot.capture_name = name.utf8;
    plot.range_name = platform_sjis_to_utf8(g_range_table[options.range].name);
    plot.range = options.range;
    if (outcome.vcd) {
        plot.start_signal = outcome.vcd_read.start_name;
        plot.end_signal = outcome.vcd_read.end_name;
        plot.start_mask = outcome.vcd_read.start_mask;
        plot.end_mask = outcome.vcd_read.end_mask;
    } else {
        plot.start_signal = "bit " + std::to_string(options.start_bit);
        plot.end_signal = "bit " + std::to_string(options.end_bit);
        plot.start_mask = static_cast<uint16_t>(1u << options.start_bit);
        plot.end_mask = static_cast<uint16_t>(1u << options.end_bit);
    }
    plot.clock_period_ns = calibration.clock_period_ns;
    plot.start_sample = r.start_sample;
    plot.end_sample = r.end_sample;
    plot.delay_ns = r.delay_ns;
    plot.capacitance_pf = r.capacitance_pf;
    plot.changes = trace_changes(outcome.detail.trace);
    plot.changes_overflowed = outcome.detail.trace.overflowed;
    plot.samples_seen = outcome.detail.trace.position;
    plot.every_cycle = options.cycles;
    plot.stats = outcome.detail.stats;
    plot.capacitances = outcome.detail.capacitances;
    const std::string svg = render_measurement_svg(plot);

    FILE* file = platform_create_file(options.plot.c_str());
    if (file == nullptr) return false;
    const bool written = fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    if (fclose(file) != 0 || !written) {
        // A partial picture goes; a device or anything else that is not a
        // file of its own (/dev/full, say) stays where it is.
        platform_remove_file(options.plot.c_str());
        return false;
    }
    return true;
}

void report_plot_failure(const CommandOptions& options) {
    const std::string line = "capmeter: " + options.plot + ": the picture cannot be written\n";
    platform_write_error(line.data(), line.size());
}

// The text report: the lines the menu's measurement prints, from the slot
// line to the empty line after the capacitance.
void write_text(const CommandOptions& options, const Calibration& calibration,
                const CaptureName& name, const CaptureOutcome& outcome, bool several) {
    if (!outcome.measured) return;
    if (several) {
        const std::string head = "==> " + name.bytes + " <==\n";
        platform_write_raw_output(head.data(), head.size());
    }
    print_calibration(options.range, calibration);
    print_delay_report(outcome.result);
    if (options.cycles) print_cycle_summary(outcome.detail.stats);
}

void write_outcome(const CommandOptions& options, const Calibration& calibration,
                   const CaptureName& name, const CaptureOutcome& outcome, bool several) {
    if (!outcome.measured) report_failure(name, outcome.failure);
    switch (options.format) {
        case kFormatJson:
            write_utf8(json_line(json_record(options, calibration, name, outcome)));
            break;
        case kFormatCsv:
            // With --cycles a measured capture's rows are out already.
            if (options.cycles && outcome.measured) break;
            write_utf8(csv_row(json_record(options, calibration, name, outcome),
                               options.cycles ? kCycleFields : kMeasurementFields));
            break;
        default:
            write_text(options, calibration, name, outcome, several);
            break;
    }
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

int list_ranges(const CommandOptions& options) {
    load_ranges(options);
    const std::vector<const char*> fields = {"range",     "name",    "cap1_pf",
                                             "delay1_ns", "cap2_pf", "delay2_ns"};
    if (options.format == kFormatCsv) write_utf8(csv_header(fields));
    for (int index = 0; index < kMaxRangeSlots; ++index) {
        if (!is_registered(index)) continue;
        const RangeSlot& slot = g_range_table[index];
        if (options.format == kFormatText) {
            console_printf("%d. %s: %g pF at %d ns, %g pF at %d ns\n", index, slot.name,
                           slot.cap1_pf, slot.delay1_ns, slot.cap2_pf, slot.delay2_ns);
            continue;
        }
        Json record;
        record["range"] = index;
        record["name"] = platform_sjis_to_utf8(slot.name);
        record["cap1_pf"] = json_number(slot.cap1_pf);
        record["delay1_ns"] = slot.delay1_ns;
        record["cap2_pf"] = json_number(slot.cap2_pf);
        record["delay2_ns"] = slot.delay2_ns;
        write_utf8(options.format == kFormatJson ? json_line(record) : csv_row(record, fields));
    }
    return kStatusMeasured;
}

std::vector<CaptureName> capture_names(int argc, char** argv, const CommandOptions& options) {
    std::vector<CaptureName> names;
    for (const std::string& given : options.captures) {
        names.push_back({given, given == "-" ? "-" : platform_argument_utf8(argc, argv, given)});
    }
    if (names.empty()) {
        const std::string path = path_in(options.dir, kDefaultCaptureName);
        const std::string dir_utf8 =
            options.dir.empty() ? "" : platform_argument_utf8(argc, argv, options.dir);
        names.push_back({path, path_in(dir_utf8, kDefaultCaptureName)});
    }
    return names;
}

int measure_captures(int argc, char** argv, const CommandOptions& options) {
    const std::vector<CaptureName> names = capture_names(argc, argv, options);
    const bool several = names.size() > 1;
    load_ranges(options);
    if (options.format == kFormatCsv) {
        write_utf8(csv_header(options.cycles ? kCycleFields : kMeasurementFields));
    }

    // Range first, then clock; either failing fails every capture unread.
    Failure common = {};
    bool ready = true;
    if (!is_registered(options.range)) {
        common = Failure{kStatusRangeNotRegistered, "range-not-registered", kRangeNotRegisteredText,
                         true};
        ready = false;
    } else if (!set_up_clock(options, &common)) {
        ready = false;
    }
    const Calibration calibration =
        ready ? compute_calibration(options.range, g_clock_period_ns) : Calibration{};

    int status = kStatusMeasured;
    for (const CaptureName& name : names) {
        CaptureOutcome outcome = {};
        if (ready) {
            outcome = measure_one(options, calibration, name);
        } else {
            outcome.failure = common;
        }
        if (!outcome.measured && status == kStatusMeasured) status = outcome.failure.status;
        write_outcome(options, calibration, name, outcome, several);
        // A capture that fails draws nothing; --plot has one capture only.
        if (outcome.measured && !options.plot.empty() &&
            !write_plot(options, calibration, name, outcome)) {
            report_plot_failure(options);
            if (status == kStatusMeasured) status = kStatusOutputUnwritable;
        }
    }
    return status;
}

// The results a script reads are lost when standard output fails (a full
// disk, a closed pipe's end): that is a failure of the run, never status 0.
int check_output(int status) {
    if (fflush(stdout) == 0 && !ferror(stdout)) return status;
    const std::string line = "capmeter: cannot write the results to standard output\n";
    platform_write_error(line.data(), line.size());
    return status == kStatusMeasured ? kStatusOutputUnwritable : status;
}

int run_options(int argc, char** argv) {
    CommandOptions options;
    const int parsed = parse_options(argc, argv, &options);
    if (parsed >= 0) return parsed;
    if (options.list_ranges) return list_ranges(options);
    return measure_captures(argc, argv, options);
}

}  // namespace

int run_command_line(int argc, char** argv) {
    return check_output(run_options(argc, argv));
}
