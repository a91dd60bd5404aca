// The settings a run measures with: the range table from cap_tbl.txt over
// the built-in ranges, and the clock period from the options or LOGCH.
#include "cli/run_setup.h"

#include "cli/exit_status.h"
#include "common/platform.h"
#include "common/report.h"
#include "measure/range_table.h"
#include "settings/environment_file.h"
#include "settings/range_table_file.h"

namespace {

const char kNoClockEntry[] = "LOGCH has no clock period (a $CLK line, then the period in ns)";
const char kClockNotPositive[] = "the clock period in LOGCH is not above 0 ns";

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

bool load_ranges(const CommandOptions& options, Failure* failure,
                 std::vector<SlotStatement>* statements) {
    init_builtin_ranges();
    if (statements != nullptr) statements->assign(kMaxRangeSlots, SlotStatement{});
    bool unreadable = false;
    FILE* file =
        open_settings_file(path_in(options.dir, kRangeTableFileName), failure, &unreadable);
    if (file == nullptr) return !unreadable;
    load_range_table_from(file);
    if (statements != nullptr) {
        rewind(file);
        read_slot_statements(file, g_range_table, statements->data());
    }
    fclose(file);
    return true;
}

void report_clock_capped(const CommandOptions& options) {
    // The menu measures at the cap without a word; a script is told.
    report_error(path_in(options.dir, kEnvironmentFileName) +
                 ": the clock period is above 2147483647 ns; measuring at 2147483647 ns");
}

// The clock period from --clock-ns or LOGCH; false with failure set when
// there is none to measure with.
bool set_up_clock(const CommandOptions& options, ClockPeriod* clock_period, Failure* failure,
                  bool* capped) {
    if (capped != nullptr) *capped = false;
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
        failure->message = "no clock period: " + path +
                           " is not there (give the period with -c NS or the sample rate with "
                           "--samplerate RATE)";
        return false;
    }
    const ClockReading reading = read_clock_reading_from(file);
    fclose(file);
    if (reading.capped && capped != nullptr) {
        *capped = true;
    } else if (reading.capped) {
        report_clock_capped(options);
    }
    if (reading.found && !reading.whole) {
        // The menu reads the whole number at the start of the line and says
        // nothing; a script is told what that made of it.
        report_error(path + ": the clock line '" + reading.text + "' is read as " +
                     std::to_string(reading.clock_period_ns) +
                     " ns, as the menu reads it; -c takes a period with decimals (-c 41.667)");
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

OutputSettings output_settings(const CommandOptions& options) {
    OutputSettings settings;
    settings.format = options.format;
    settings.range = options.range;
    settings.cycles = options.cycles;
    settings.watch = options.watch;
    settings.list_ranges = options.list_ranges;
    settings.bins = options.bins;
    settings.coverage = options.coverage;
    settings.channels = part_channels(options);
    return settings;
}

std::vector<CaptureName> capture_names(int argc, char** argv, const CommandOptions& options) {
    std::vector<CaptureName> names;
    // An analyzer's records are named after its --device (DRIVER[:KEY=VALUE...]).
    if (!options.device.empty()) {
        return {{options.device, platform_argument_utf8(argc, argv, options.device)}};
    }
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
