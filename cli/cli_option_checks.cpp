// The checks of the command line's options taken together, before
// anything is measured: each returns what is wrong in plain words, or
// nothing.
#include "cli/cli_option_checks.h"

#include <algorithm>
#include <type_traits>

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

// Whether every capture is a stream (a pipe, a FIFO or a device, standard
// input too where it is one), measured as it flows; false without any
// (the default capture, --calibrate's references).
bool every_capture_a_stream(const CommandOptions& options) {
    if (options.captures.empty() || options.calibrate >= 0) return false;
    return std::all_of(options.captures.begin(), options.captures.end(), capture_is_stream);
}

// What is wrong with the options of --calibrate, or with its options given
// without it; empty when nothing is.
std::string calibrate_problem(const CommandOptions& options, const GivenOptions& given) {
    if (options.calibrate < 0) {
        if (given.name->count() > 0) return "--name goes with --calibrate";
        if (options.write) return "--write goes with --calibrate";
        if (given.ref_tolerance->count() > 0) return "--ref-tolerance goes with --calibrate";
        if (options.force) return "--force goes with --calibrate --write";
        return "";
    }
    if (options.force && !options.write) return "--force goes with --write";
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
        if (given.patterns->count() > 0 || given.settle->count() > 0) {
            return "--pattern and --settle go with --watch";
        }
        if (given.count->count() > 0 && !options.device.empty() && !options.continuous) {
            return "--count with --device goes with --watch or --continuous";
        }
        if (given.count->count() > 0 && !options.continuous && !every_capture_a_stream(options)) {
            return "--count goes with --watch or a capture that is a stream (a pipe, a FIFO, a "
                   "device)";
        }
        if (given.existing->count() > 0) return "--existing goes with --watch";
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

// Whether two names are the same, letters' case aside where ignore_case.
bool same_name(const std::string& a, const std::string& b, bool ignore_case) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (ignore_case ? lower(a[i]) != lower(b[i]) : a[i] != b[i]) return false;
    }
    return true;
}

// A picture is SVG whatever its name says.
std::string picture_format_problem(const std::string& plot) {
    std::string folder;
    std::string name;
    platform_split_path(plot, &folder, &name);
    for (const char* other : {".png", ".jpg", ".jpeg", ".pdf"}) {
        const std::string ending = other;
        if (name.size() > ending.size() &&
            same_name(name.substr(name.size() - ending.size()), ending, true)) {
            return "--plot " + plot + ": the picture is SVG; give a name ending in .svg";
        }
    }
    return "";
}

// A picture named as one of DIR's files would be read by the menu as that
// file (a range table, say) once written, whether or not the file is there
// now.
std::string settings_name_problem(const CommandOptions& options) {
    const std::string& plot = options.plot;
    std::string folder;
    std::string name;
    platform_split_path(plot, &folder, &name);
    const std::string dir = options.dir.empty() ? "." : options.dir;
    if (!platform_same_file((folder.empty() ? "." : folder).c_str(), dir.c_str())) return "";
    for (const char* settings : {kEnvironmentFileName, kRangeTableFileName, kCaptureFileName}) {
        if (same_name(name, settings, platform_names_ignore_case())) {
            return "--plot " + plot + ": names " + path_in(options.dir, settings) +
                   ", which the menu reads; give the picture a name of its own";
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
    const std::string format = picture_format_problem(plot);
    if (!format.empty()) return format;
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
    return settings_name_problem(options);
}

// "1 part", "3 parts".
std::string counted(size_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// The first item of list that an earlier one repeats, with its place; -1
// when none does.
template <typename T>
ptrdiff_t repeated_item(const std::vector<T>& list) {
    for (size_t k = 1; k < list.size(); ++k) {
        if (std::find(list.begin(), list.begin() + static_cast<ptrdiff_t>(k), list[k]) !=
            list.begin() + static_cast<ptrdiff_t>(k)) {
            return static_cast<ptrdiff_t>(k);
        }
    }
    return -1;
}

template <typename T>
std::string item_text(const T& item) {
    if constexpr (std::is_same_v<T, std::string>) {
        return item;
    } else {
        return std::to_string(item);
    }
}

// What is wrong with one kind of marker lists (bits or names): too many
// end markers, one given twice, or starts that neither are one nor pair
// the ends. With several parts no marker serves two: each is a channel.
template <typename T>
std::string marker_lists_problem(const char* start_option, const std::vector<T>& starts,
                                 const char* end_option, const std::vector<T>& ends) {
    const size_t parts = std::max<size_t>(1, ends.size());
    if (ends.size() > static_cast<size_t>(kMaxParts)) {
        return std::string(end_option) + ": " + std::to_string(ends.size()) +
               " end markers; a capture holds at most " + std::to_string(kMaxParts) + " parts";
    }
    if (starts.size() > 1 && starts.size() != parts) {
        return std::string(start_option) + ": " + std::to_string(starts.size()) +
               " start markers for " + counted(parts, "end marker") +
               ": give one start, or one for each end marker";
    }
    if (parts < 2) return "";
    const ptrdiff_t end_twice = repeated_item(ends);
    if (end_twice >= 0) {
        return std::string(end_option) + " " + item_text(ends[static_cast<size_t>(end_twice)]) +
               ": given twice; each part needs its own end marker";
    }
    const ptrdiff_t start_twice = repeated_item(starts);
    if (start_twice >= 0) {
        return std::string(start_option) + " " +
               item_text(starts[static_cast<size_t>(start_twice)]) +
               ": given twice; each pair needs its own start marker";
    }
    for (const T& start : starts) {
        if (std::find(ends.begin(), ends.end(), start) != ends.end()) {
            return std::string(start_option) + " " + item_text(start) +
                   ": also an end marker; with several parts each marker is one channel";
        }
    }
    return "";
}

// What is wrong with several parts in one capture, or with the lists of
// markers and slots that give them; empty when nothing is.
std::string parts_problem(const CommandOptions& options) {
    std::vector<int64_t> start_bits = options.start_bits;
    // A start by name is no bit the ends could repeat.
    if (start_bits.empty() && options.start_signals.empty()) {
        start_bits.push_back(options.start_bit);
    }
    std::string problem =
        options.end_signals.empty()
            ? marker_lists_problem("--start-bit", start_bits, "--end-bit", options.end_bits)
            : marker_lists_problem("--start-signal", options.start_signals, "--end-signal",
                                   options.end_signals);
    if (!problem.empty()) return problem;
    // Starts by number against ends by name (a VCD capture's): their count.
    const size_t parts = part_count(options);
    if (!options.end_signals.empty() && options.start_signals.empty() &&
        options.start_bits.size() > 1 && options.start_bits.size() != parts) {
        return "--start-bit: " + std::to_string(options.start_bits.size()) + " start markers for " +
               counted(parts, "end marker") + ": give one start, or one for each end marker";
    }
    if (options.ranges.size() > 1 && options.ranges.size() != parts) {
        return "-r: " + std::to_string(options.ranges.size()) + " range slots for " +
               counted(parts, "part") + ": give one slot, or one for each end marker";
    }
    if (parts > 1 && options.calibrate >= 0) {
        return "--calibrate measures one reference a capture: it takes one end marker";
    }
    return "";
}

// A raw sample's room for several parts' markers: its bits, each marker
// one of them.
std::string raw_parts_problem(const CommandOptions& options) {
    const size_t parts = part_count(options);
    if (parts < 2) return "";
    const size_t starts = std::max<size_t>(1, options.start_bits.size());
    const size_t bits = 8 * static_cast<size_t>(options.sample_bytes);
    if (parts + starts > bits) {
        return "--end-bit: " + std::to_string(parts) + " end markers and " +
               std::to_string(starts) + (starts == 1 ? " start need " : " starts need ") +
               std::to_string(parts + starts) + " bits; a raw sample of " +
               std::to_string(options.sample_bytes) +
               (options.sample_bytes == 1 ? " byte" : " bytes") + " has " + std::to_string(bits);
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
    if (part_count(options) > 1) {
        return "--device measures one part: give one end marker (--end-bit or --end-signal)";
    }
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

bool guarded_decision(const GivenOptions& given) {
    return given.decision->count() > 0 && given.decision->as<std::string>() == "guarded";
}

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
    if (guarded_decision(given) &&
        given.nominal->count() + given.tolerance->count() + given.limits->count() == 0) {
        return "--decision guarded judges parts in bins: give --nominal with --tolerance, or "
               "--limits";
    }
    if ((given.start_bit->count() > 0 && given.start_signal->count() > 0) ||
        (given.end_bit->count() > 0 && given.end_signal->count() > 0)) {
        return "a marker is picked by its bit or by its signal name, not by both";
    }
    // A raw sample too narrow for the markers, before which of them repeat.
    const std::string raw_parts = every_capture_raw(options) ? raw_parts_problem(options) : "";
    if (!raw_parts.empty()) return raw_parts;
    const std::string parts = parts_problem(options);
    if (!parts.empty()) return parts;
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
    for (const int64_t bit : options.end_bits)
        bits.parts.push_back({{"", options.start_bit}, {"", bit}});
    for (size_t k = 0; k < options.start_bits.size() && k < bits.parts.size(); ++k) {
        bits.parts[k].start.bit = options.start_bits[k];
    }
    bits.sample_bytes = options.sample_bytes;
    if (!raw_bits_fit(bits)) {
        return "a marker bit beyond the sample: " + raw_bit_range(options.sample_bytes);
    }
    return "";
}
