// The command line's options: CLI11 reads them, and the checks here turn
// what it cannot see (options that exclude each other, a raw sample's
// bits) into usage errors before anything is measured.
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>

#include "cli/cli_option_checks.h"
#include "cli/exit_status.h"
#include "cli/option_errors.h"
#include "cli/option_values.h"
#include "common/messages.h"
#include "common/platform.h"
#include "measure/capacitance_text.h"
#include "measure/capture.h"
#include "measure/capture_source.h"
#include "output/output_writer.h"
#include "settings/environment_file.h"
#include "settings/range_table_file.h"

#ifndef CAPMETER_VERSION
#define CAPMETER_VERSION "unknown"
#endif

// ---------------------------------------------------------------------------
// Help texts
// ---------------------------------------------------------------------------

namespace {

const char kDescription[] = "capmeter: capacitance from a recorded delay.";

const char kUsage[] =
    "Usage: capmeter                                   the range menu, for an operator\n"
    "       capmeter -r N [options] [CAPTURE ...]      measure each capture with range slot N\n"
    "                                                  (raw samples, VCD, logic CSV, Saleae\n"
    "                                                  binary exports or sigrok sessions: by "
    "name or content)\n"
    "       capmeter -r N --watch [CAPTURE ...]        measure each capture whenever it is "
    "written\n"
    "       capmeter -r N --device DRIVER[:KEY=VALUE...] [options]\n"
    "                                                  acquire from a logic analyzer and measure\n"
    "       capmeter --scan [--device DRIVER] [-f FMT] the logic analyzers found\n"
    "       capmeter --list-ranges [-d DIR] [-f FMT]   the registered range slots\n"
    "       capmeter --calibrate SLOT --name NAME [options] [--write [--force]] REF ...\n"
    "                                                  a slot's calibration from references,\n"
    "                                                  each REF CAPACITANCE=CAPTURE (22pF=a.bin)\n"
    "       capmeter --help | --version\n";

// CLI11's help with the tool's own usage forms in place of its generic one.
class HelpFormatter : public CLI::Formatter {
   public:
    std::string make_usage(const CLI::App*, std::string) const override { return kUsage; }
};

// A whole-number option in decimal digits within low to high.
template <typename T>
CLI::Option* add_number(CLI::App* app, const char* name, T* value, const char* help, int64_t low,
                        int64_t high, const char* type_name) {
    return app->add_option(name, *value, help)
        ->transform(decimal_number())
        ->check(quiet_range(low, high))
        ->type_name(type_name);
}

// An option of one value a time that may be given again, each time's value
// kept in order; the help shows it as one value.
CLI::Option* repeatable(CLI::Option* option) {
    return option->expected(1)->allow_extra_args(false)->multi_option_policy(
        CLI::MultiOptionPolicy::TakeAll);
}

// A list option (B[,B...]), given once or more: every item in order, each
// a whole number in decimal digits within low to high (as add_number
// checks one), into values, the first also into first. An empty item is
// refused: "8,,9" is a slip, not two bits.
template <typename T>
CLI::Option* add_number_list(CLI::App* app, const char* name, const char* shown,
                             std::vector<int64_t>* values, T* first, const char* help, int64_t low,
                             int64_t high, const char* type_name) {
    const std::string option = shown;
    const auto read = [=](const std::vector<std::string>& texts) {
        values->clear();
        for (const std::string& text : texts) {
            size_t from = 0;
            for (;;) {
                const size_t comma = text.find(',', from);
                std::string item = text.substr(from, comma - from);
                if (item.empty()) {
                    throw CLI::ValidationError(option, "'" + text + "': a list with an empty item");
                }
                std::string problem = decimal_number()(item);
                if (problem.empty()) problem = quiet_range(low, high)(item);
                if (!problem.empty()) throw CLI::ValidationError(option, problem);
                values->push_back(std::stoll(item));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        }
        *first = static_cast<T>(values->front());
    };
    return repeatable(app->add_option_function<std::vector<std::string>>(name, read, help))
        ->type_name(type_name);
}

// A name option that may be given more than once: every name in order,
// the first also into first.
CLI::Option* add_name_list(CLI::App* app, const char* name, std::vector<std::string>* values,
                           std::string* first, const char* help) {
    const auto read = [values, first](const std::vector<std::string>& names) {
        *values = names;
        *first = names.front();
    };
    return repeatable(app->add_option_function<std::vector<std::string>>(name, read, help))
        ->type_name("NAME");
}

// An option that gives the sample clock's period (-c in ns, --samplerate
// in Hz): its text is read exactly into period, or is a usage error that
// says what is wrong with it.
CLI::Option* add_clock_option(CLI::App* app, const char* name, const char* help,
                              int (*parse)(const std::string&, ClockPeriod*), const char* form,
                              ClockPeriod* period) {
    const std::string option = name;
    const auto read = [parse, form, period, option](const std::string& text) {
        const int status = parse(text, period);
        if (status == kPeriodRead) return;
        std::string problem = "'" + text + "' is not " + form;
        if (status == kPeriodOutOfRange) {
            problem = "'" + text + "' gives a clock period outside 0.001 to " +
                      std::to_string(kLongestPeriodNs) + " ns";
        } else if (status == kPeriodTooPrecise) {
            problem = "'" + text + "' has more digits than the clock period can hold exactly";
        }
        throw CLI::ValidationError(option, problem);
    };
    return app->add_option_function<std::string>(name, read, help);
}

// A decimal option read into value within what check allows: a usage
// error that names the option where its text is no number in decimal
// digits (with a "%" after it where percent is set) or check says no.
CLI::Option* add_decimal_option(CLI::App* app, const char* name, const char* help, bool percent,
                                const char* form, bool (*check)(double), double* value) {
    const std::string option = name;
    const auto read = [option, percent, form, check, value](const std::string& text) {
        std::string number = text;
        if (percent && !number.empty() && number.back() == '%') number.pop_back();
        double read_value = 0.0;
        if (!parse_decimal_text(number, true, &read_value) || !check(read_value)) {
            throw CLI::ValidationError(option, "'" + text + "' is not " + form);
        }
        *value = read_value;
    };
    return app->add_option_function<std::string>(name, read, help);
}

bool coverage_fits(double k) {
    return k >= kLowestCoverage && k <= kHighestCoverage;
}

bool percentage_fits(double p) {
    return p >= 0.0 && p <= 100.0;
}

// ---------------------------------------------------------------------------
// The options
// ---------------------------------------------------------------------------

std::string default_capture_help(const char* lead) {
    return std::string(lead) + kCaptureFileName;
}

// The sorting options, whose text make_bins reads once parsing is done.
void add_bin_options(CLI::App* app, BinOptions* bins, GivenOptions* given) {
    given->nominal = app->add_option("--nominal", bins->nominal,
                                     "Sorting: the nominal capacitance that the bins of "
                                     "--tolerance lie around (pF, or with a unit pF, nF, uF)")
                         ->type_name("C");
    given->tolerance =
        app->add_option("--tolerance", bins->tolerance,
                        "Sorting: up to 9 bins C +- T, judged in order, the first that holds the "
                        "part taking it; each T a percentage (1% or 1), a capacitance (0.5pF), "
                        "or asymmetric (-2%:+5%)")
            ->type_name("T[,T...]");
    given->limits =
        app->add_option("--limits", bins->limits,
                        "Sorting: up to 9 bins of absolute limits, judged in order, inclusive "
                        "(bare numbers are pF; an empty side is unbounded: :10pF, 100pF:)")
            ->type_name("LO:HI[,...]");
    given->decision =
        app->add_option("--decision",
                        "Sorting: simple (default) judges the value alone; guarded puts a part "
                        "in a bin only when its value +- its expanded uncertainty lies within "
                        "the bin, else it is out as indeterminate")
            ->check(CLI::IsMember({"simple", "guarded"}).description(""))
            ->type_name("RULE");
}

// The logic analyzer's options (libsigrok).
void add_device_options(CLI::App* app, CommandOptions* options, GivenOptions* given) {
    app->add_option("--device", options->device,
                    "Acquire from a logic analyzer through libsigrok in place of CAPTURE: a "
                    "driver and its options as sigrok-cli's -d takes them (demo, fx2lafw, "
                    "fx2lafw:conn=1.5); the markers by the device's channel names or numbers, "
                    "the rate by --samplerate (default: the device's)")
        ->type_name("DRIVER[:KEY=VALUE...]");
    app->add_flag("--scan", options->scan,
                  "List the logic analyzers libsigrok finds (with --device, those "
                  "of one driver): driver, connection, model, channels");
    given->samples = add_number(app, "--samples", &options->samples,
                                "--device: acquire at most N samples", 1, INT64_MAX, "N");
    given->time = add_number(app, "--time", &options->time_ms,
                             "--device: acquire for at most MS milliseconds", 1, INT64_MAX, "MS");
    app->add_flag("--trigger", options->trigger,
                  "--device: begin the acquisition at the start marker's edge, through the "
                  "device's trigger");
    app->add_flag("--continuous", options->continuous,
                  "--device: one acquisition measured as a stream, each cycle's record at once, "
                  "until Ctrl-C, SIGTERM, --count or its bound, then the statistics");
}

GivenOptions add_options(CLI::App* app, CommandOptions* options, std::string* format,
                         BinOptions* bins) {
    GivenOptions given = {};
    app->set_version_flag("--version", "capmeter " CAPMETER_VERSION, "Print the version and end");
    add_number_list(app, "-r,--range", "--range", &options->ranges, &options->range,
                    "Range slot 0 to 9 (5 included); N,M,... a slot for each part, in the order "
                    "of the end markers",
                    0, 9, "N[,N...]");
    app->add_flag("--list-ranges", options->list_ranges,
                  "List the registered range slots and their calibration");
    app->add_option("-d,--dir", options->dir,
                    "Folder of LOGCH and cap_tbl.txt (default: the working folder); " +
                        default_capture_help("without CAPTURE the capture is DIR/"))
        ->type_name("DIR");
    given.clock_ns =
        add_clock_option(app, "-c,--clock-ns",
                         "Clock period in ns instead of LOGCH's: decimal digits, up to nine of "
                         "them after a point (41.6667); 0.001 to 2147483647",
                         parse_period_ns, "a period in decimal digits, up to nine after a point",
                         &options->clock_period)
            ->type_name("NS");
    given.sample_rate =
        add_clock_option(app, "--samplerate",
                         "Sample rate in Hz instead of a period: a number as -c takes it, then "
                         "k, M or G, then Hz if you like (24M, 24MHz, 100k, 1.5G); the period "
                         "is exactly its inverse",
                         parse_sample_rate,
                         "a sample rate: decimal digits, then k, M or G, then Hz",
                         &options->clock_period)
            ->type_name("RATE");
    app->add_option("-f,--format", *format, "Output format: text (default), json or csv")
        ->check(one_of({"text", "json", "csv"}))
        ->type_name("FMT");
    given.start_bit = add_number_list(app, "--start-bit", "--start-bit", &options->start_bits,
                                      &options->start_bit,
                                      "The start marker's bit (default 8); in a VCD capture the "
                                      "number among its single-bit signals, from 0; in a session "
                                      "or with --device the channel's number; one for each "
                                      "end marker pairs them in order",
                                      0, INT64_MAX, "B[,B...]");
    given.end_bit =
        add_number_list(app, "--end-bit", "--end-bit", &options->end_bits, &options->end_bit,
                        "The end marker's bit (default 12); in a VCD capture as "
                        "--start-bit; several: a part each, up to 16, against the "
                        "one start marker",
                        0, INT64_MAX, "B[,B...]");
    given.start_signal =
        add_name_list(app, "--start-signal", &options->start_signals, &options->start_signal,
                      "VCD: the start marker's signal by its declared name (the full dotted "
                      "name where names repeat); a session's or --device's channel by its "
                      "name (D0); given once for each end marker, pairs them in order");
    given.end_signal =
        add_name_list(app, "--end-signal", &options->end_signals, &options->end_signal,
                      "VCD: the end marker's signal by its declared name; given "
                      "more than once, a part each");
    app->add_flag("--start-low", options->start_low,
                  "The start marker is active at 0 (a comparator or an idle-high line): a "
                  "cycle starts where it falls");
    app->add_flag("--end-low", options->end_low, "The end marker is active at 0");
    app->add_option("--input", options->input,
                    "Kind of every CAPTURE: raw, vcd, csv, saleae or sr (default: vcd for names "
                    "ending in .vcd, csv for .csv, sr for .sr, saleae for a folder holding "
                    "digital_N.bin, else by the first bytes: a VCD declaration, a logic CSV "
                    "header, a zip archive with a metadata member (a sigrok session), else raw)")
        ->check(one_of(capture_kind_names()))
        ->type_name("KIND");
    add_number(app, "--sample-bytes", &options->sample_bytes,
               "1 or 2 bytes a sample, little-endian (default 2); with 1 both bits must be "
               "given, from 0 to 7",
               1, 2, "K");
    app->add_flag("--cycles", options->cycles,
                  "Measure every charge cycle of each capture: statistics in text and json, "
                  "one csv row a cycle");
    given.plot =
        app->add_option(
               "--plot", options->plot,
               "Draw the measurement into FILE.svg: of one capture both signals around "
               "the delay, with --cycles a histogram of the cycles; of several a chart "
               "of their capacitances with the batch's mean and control limits (SVG, named "
               "otherwise than DIR's LOGCH, cap_tbl.txt and tmp_vexo.bin)")
            ->type_name("FILE.svg");
    add_bin_options(app, bins, &given);
    add_decimal_option(app, "--coverage",
                       "The coverage factor k of every expanded uncertainty, a number from 1 "
                       "to 3 (default 2)",
                       false, "a coverage factor: a number from 1 to 3", coverage_fits,
                       &options->coverage)
        ->type_name("K");
    add_number(app, "--calibrate", &options->calibrate,
               "Calibrate range slot SLOT, 0 to 9, from the REF arguments: a reference "
               "capacitor each, CAPACITANCE=CAPTURE (a unit pF, nF or uF, or none for pF)",
               0, 9, "SLOT");
    given.name = app->add_option("--name", options->name,
                                 "--calibrate: the slot's name (no comma, at most 103 bytes "
                                 "in Shift-JIS)")
                     ->type_name("NAME");
    app->add_flag("--write", options->write,
                  "--calibrate: put the slot's block into DIR/cap_tbl.txt, keeping the rest of "
                  "the file and the old one as cap_tbl.txt.bak; not a fit whose worst "
                  "residual is beyond one resolution step (status 9)");
    app->add_flag("--force", options->force,
                  "--write: write the block even when the worst residual is beyond one "
                  "resolution step");
    given.ref_tolerance =
        add_decimal_option(app, "--ref-tolerance",
                           "--calibrate: the references' tolerance, a percentage from 0 to 100 "
                           "shared by all (0.5% or 0.5), stated with the calibration",
                           true, "a percentage from 0 to 100 (such as 0.5% or 0.5)",
                           percentage_fits, &options->ref_tolerance_percent)
            ->type_name("P%");
    app->add_flag("--watch", options->watch,
                  "Measure each CAPTURE now if it is there and again whenever it is rewritten "
                  "or replaced; a CAPTURE that is a folder: each file written or moved into it. "
                  "One record each, numbered, with the time it was seen, until Ctrl-C, SIGTERM "
                  "or --count");
    given.count =
        add_number(app, "--count", &options->count,
                   "--watch: end after N records (a failed capture counts too); a stream or "
                   "--continuous: end after N cycles, closing the input",
                   1, INT64_MAX, "N");
    given.patterns = app->add_option("--pattern", options->patterns,
                                     "--watch of a folder: the names measured, shell-style "
                                     "(* ? [...]); may be given more than once (default: *.bin "
                                     "and *.vcd)")
                         ->type_name("GLOB")
                         ->allow_extra_args(false);
    given.settle = add_number(app, "--settle", &options->settle_ms,
                              "--watch: a capture is measured once its writer has closed it "
                              "and nothing has changed it for MS milliseconds (default 50)",
                              0, 3600000, "MS");
    given.existing =
        app->add_flag("--existing", options->existing,
                      "--watch of a folder: measure the files already in it first, in name "
                      "order, then the new ones");
    add_device_options(app, options, &given);
    app->add_option("capture", options->captures,
                    default_capture_help("A capture file, or - for standard input (default: ") +
                        "); a pipe, a FIFO or a device is a stream, measured as it flows")
        ->type_name("CAPTURE");
    return given;
}

}  // namespace

void report_usage_error(const std::string& message) {
    report_error(message);
    const std::string line = user_message("Run 'capmeter --help' for the options.") + "\n";
    platform_write_error(line.data(), line.size());
}

int parse_options(int argc, char** argv, CommandOptions* options) {
    CLI::App app{kDescription, "capmeter"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(26);
    app.footer(kExitStatusTable);
    std::string format = "text";
    BinOptions bins = no_bin_options();
    const GivenOptions given = add_options(&app, options, &format, &bins);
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
        report_usage_error(option_error_message(e));
        return kStatusUsage;
    }
    options->format = format == "json" ? kFormatJson : format == "csv" ? kFormatCsv : kFormatText;
    std::string problem = options_problem(*options, given);
    if (problem.empty()) {
        bins.has_nominal = given.nominal->count() > 0;
        bins.has_tolerance = given.tolerance->count() > 0;
        bins.has_limits = given.limits->count() > 0;
        problem = make_bins(bins, &options->bins);
        options->bins.guarded = guarded_decision(given);
    }
    if (problem.empty()) return -1;
    report_usage_error(problem);
    return kStatusUsage;
}
