// The checks of the command line's options taken together, before
// anything is measured: each returns what is wrong in plain words, or
// nothing.
#include "cli/cli_option_checks.h"

#include <algorithm>

#include "common/platform.h"
#include "device/analyzer.h"
#include "measure/capture.h"
#include "measure/capture_source.h"
#include "output/output_writer.h"
#include "settings/environment_file.h"
#include "settings/range_table_file.h"

namespace {

// Whether every capture is raw samples as far as the options can tell:
// --input raw, or no name that claims another kind (without a CAPTURE the
// default one). A capture whose content turns out VCD is then held to the
// raw sample's rules too.
bool every_capture_raw(const CommandOptions& options) {
    if (!options.input.empty()) return find_capture_kind(options.input) == &kRawCaptureKind;
    for (const std::string& name : options.captures) {
        if (!raw_unless_content(capture_kind_of(name))) return false;
    }
    return true;
}

// What is wrong with the options of --calibrate, or with its options given
// without it; empty when nothing is.
std::string calibrate_problem(const CommandOptions& options, const GivenOptions& given) {
    if (options.calibrate < 0) {
        if (given.name->count() > 0) return "--name goes with --calibrate";
        if (options.write) return "--write goes with --calibrate";
        return "";
    }
    if (options.range >= 0) return "--calibrate and -r exclude each other";
    if (options.list_ranges) return "--calibrate and --list-ranges exclude each other";
    if (given.name->count() == 0) return "--calibrate needs the slot's name: --name NAME";
    if (options.format == kFormatCsv) return "--calibrate reports in text or json, not csv";
    if (given.plot->count() > 0) return "--plot does not go with --calibrate";
    if (given.nominal->count() + given.tolerance->count() + given.limits->count() > 0) {
        return "--nominal, --tolerance and --limits sort parts: they do not go with --calibrate";
    }
    return "";
}

// What is wrong with the watch's options, or with its options given
// without it; empty when nothing is.
std::string watch_problem(const CommandOptions& options, const GivenOptions& given) {
    if (!options.watch) {
        // --count ends a stream of records too.
        const bool count = given.count->count() > 0 && !options.continuous;
        if (count || given.patterns->count() > 0 || given.settle->count() > 0) {
            return "--count, --pattern and --settle go with --watch";
        }
        return "";
    }
    if (options.list_ranges) return "--watch measures: it does not go with --list-ranges";
    if (options.calibrate >= 0) return "--watch does not go with --calibrate";
    for (const std::string& name : options.captures) {
        if (name == "-") return "--watch needs capture files: standard input cannot be watched";
    }
    for (const std::string& pattern : options.patterns) {
        if (pattern.empty()) return "--pattern needs a pattern of names";
        // A name never holds a '/', so such a pattern would match nothing
        // and the watch would wait in silence.
        if (pattern.find('/') != std::string::npos) {
            return "--pattern " + pattern +
                   ": a pattern of file names holds no folder; give the folder as CAPTURE";
        }
    }
    return "";
}

// Why the picture's file must not be written; empty when it may. A path
// that is there and is no regular file (a folder, a FIFO whose open would
// wait for a reader, a device) is refused, and so is one of the files the
// run reads: a capture, or a settings file in DIR whether this run reads it
// or not (the same file by any name: a hard link, a symlink); the capture
// "-" is the file standard input reads, where it reads one.
std::string plot_problem(const CommandOptions& options) {
    const std::string& plot = options.plot;
    const PathKind kind = platform_path_kind(plot.c_str());
    if (kind == kPathFolder) return "--plot " + plot + ": is a folder";
    if (kind == kPathOther) return "--plot " + plot + ": not a regular file";
    std::vector<std::string> read = options.captures;
    if (read.empty()) read.push_back(path_in(options.dir, kCaptureFileName));
    read.push_back(path_in(options.dir, kEnvironmentFileName));
    read.push_back(path_in(options.dir, kRangeTableFileName));
    for (const std::string& file : read) {
        if (file == "-") {
            if (platform_is_standard_input(plot.c_str())) {
                return "--plot " + plot + ": the same file as standard input (-), which the " +
                       "picture would overwrite";
            }
        } else if (platform_same_file(plot.c_str(), file.c_str())) {
            return "--plot " + plot + ": the same file as " + file + ", which the picture would " +
                   "overwrite";
        }
    }
    return "";
}

// What is wrong with the analyzer's options, or with them given without
// --device; empty when nothing is.
std::string device_problem(const CommandOptions& options, const GivenOptions& given) {
    if (options.scan) {
        if (!analyzer_support()) return kNoAnalyzerSupport;
        if (options.range >= 0 || options.list_ranges || options.calibrate >= 0 || options.watch ||
            !options.captures.empty()) {
            return "--scan lists the analyzers: it takes no -r, CAPTURE or other mode";
        }
        return "";
    }
    if (options.device.empty()) {
        if (given.samples->count() + given.time->count() > 0 || options.trigger ||
            options.continuous) {
            return "--samples, --time, --trigger and --continuous go with --device";
        }
        if (!analyzer_support()) {
            for (const std::string& name : options.captures) {
                if (has_session_name(name)) return name + ": " + kNoAnalyzerSupport;
            }
        }
        return "";
    }
    if (!analyzer_support()) return kNoAnalyzerSupport;
    for (const std::string& name : options.captures) {
        if (name == "-") return "--device acquires in place of standard input: not both";
    }
    if (!options.captures.empty()) return "--device acquires in place of CAPTURE: not both";
    if (options.list_ranges || options.calibrate >= 0) {
        return "--device measures: it does not go with --list-ranges or --calibrate";
    }
    if (given.clock_ns->count() > 0) return "--device takes its rate with --samplerate, not -c";
    if (given.samples->count() > 0 && given.time->count() > 0) {
        return "--samples and --time exclude each other: bound the acquisition one way";
    }
    const bool bounded = given.samples->count() + given.time->count() > 0;
    if (options.continuous) {
        if (options.watch) return "--continuous and --watch exclude each other";
        if (options.cycles) return "--continuous measures every cycle: --cycles is not needed";
        if (!options.plot.empty()) return "--plot does not go with --continuous";
    } else if (options.cycles && !bounded) {
        return "--cycles with --device needs --samples or --time: the acquisition ends there";
    }
    return "";
}

}  // namespace

std::string options_problem(const CommandOptions& options, const GivenOptions& given) {
    const std::string watching = watch_problem(options, given);
    if (!watching.empty()) return watching;
    const std::string calibrating = calibrate_problem(options, given);
    if (!calibrating.empty()) return calibrating;
    const std::string acquiring = device_problem(options, given);
    if (!acquiring.empty() || options.scan) return acquiring;
    if (options.list_ranges && options.range >= 0) return "-r and --list-ranges exclude each other";
    if (!options.list_ranges && options.range < 0 && options.calibrate < 0) {
        return "-r N (a range slot) or --list-ranges is needed";
    }
    if (options.list_ranges && !options.captures.empty()) return "--list-ranges takes no CAPTURE";
    // The first reading of standard input takes it to its end.
    if (std::count(options.captures.begin(), options.captures.end(), "-") > 1) {
        return "standard input (-) can be one capture only";
    }
    if (!options.dir.empty() && !platform_is_folder(options.dir.c_str())) {
        return "-d " + options.dir + ": no such folder";
    }
    if (given.plot->count() > 0 && options.plot.empty()) {
        return "--plot needs the name of the picture's file";
    }
    if (options.list_ranges && (options.cycles || !options.plot.empty())) {
        return "--cycles and --plot measure: they do not go with --list-ranges";
    }
    if (given.clock_ns->count() > 0 && given.sample_rate->count() > 0) {
        return "-c and --samplerate exclude each other: give the clock one way";
    }
    if (options.list_ranges &&
        given.nominal->count() + given.tolerance->count() + given.limits->count() > 0) {
        return "--nominal, --tolerance and --limits sort what is measured: they do not go with "
               "--list-ranges";
    }
    if ((given.start_bit->count() > 0 && given.start_signal->count() > 0) ||
        (given.end_bit->count() > 0 && given.end_signal->count() > 0)) {
        return "a marker is picked by its bit or by its signal name, not by both";
    }
    if (!options.plot.empty()) {
        const std::string problem = plot_problem(options);
        if (!problem.empty()) return problem;
    }
    // The raw sample's rules are usage rules only while every capture is
    // raw; otherwise a bit that does not fit fails just the raw captures.
    // A device's channels are its own.
    if (!options.device.empty() || !every_capture_raw(options)) return "";
    if (options.sample_bytes == 1 &&
        (given.start_bit->count() == 0 || given.end_bit->count() == 0)) {
        return "--sample-bytes 1 needs --start-bit and --end-bit (0 to 7)";
    }
    SourceRequest bits = {};
    bits.start.bit = options.start_bit;
    bits.end.bit = options.end_bit;
    bits.sample_bytes = options.sample_bytes;
    if (!raw_bits_fit(bits)) {
        return "a marker bit beyond the sample: " + raw_bit_range(options.sample_bytes);
    }
    return "";
}
