// The command line's entry: the options, then the mode they ask for (the
// range slots listed, a calibration, the watch, or a batch), then a check
// that the results reached standard output.
#include "cli/command_line.h"

#include <cstdio>
#include <new>
#include <string>

#include "cli/batch.h"
#include "cli/cli_calibrate.h"
#include "cli/cli_options.h"
#include "cli/device_scan.h"
#include "cli/exit_status.h"
#include "common/platform.h"
#include "common/report.h"
#include "watch/device_station.h"
#include "watch/watch_mode.h"

namespace {

// The results a script reads are lost when standard output fails (a full
// disk, a closed pipe's end): that is a failure of the run, never status 0.
int check_output(int status) {
    if (fflush(stdout) == 0 && !ferror(stdout)) return status;
    report_error("cannot write the results to standard output");
    return status == kStatusMeasured ? kStatusOutputUnwritable : status;
}

int run_options(int argc, char** argv) {
    CommandOptions options;
    const int parsed = parse_options(argc, argv, &options);
    if (parsed >= 0) return parsed;
    if (options.list_ranges) return list_ranges(options);
    if (options.scan) return scan_devices(options);
    if (options.calibrate >= 0) return calibrate_range(argc, argv, options);
    if (options.watch && !options.device.empty()) return watch_device(argc, argv, options);
    if (options.continuous) return stream_device(argc, argv, options);
    if (options.watch) return watch_captures(argc, argv, options);
    return measure_captures(argc, argv, options);
}

}  // namespace

int run_command_line(int argc, char** argv) {
    platform_follow_locale_charset();
    try {
        return check_output(run_options(argc, argv));
    } catch (const std::bad_alloc&) {
        // Each capture catches its own; this is the run's set-up or its
        // last words.
        report_error("out of memory");
        return kStatusOutOfMemory;
    }
}
