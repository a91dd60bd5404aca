// The station and the stream over an analyzer. Both hold the interrupts
// for their whole run (before libsigrok starts any thread), so that Ctrl-C
// or SIGTERM ends the acquisition at its next poll and the run ends
// cleanly: every record written whole, the writer's end written. The
// station's records go through the per-capture step, flushed as soon as
// each is made; the stream is the stream mode's (cli/stream).
#include "watch/device_station.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/capture_step.h"
#include "cli/device_capture.h"
#include "cli/exit_status.h"
#include "cli/run_picture.h"
#include "cli/run_setup.h"
#include "common/local_time.h"
#include "common/platform.h"
#include "common/report.h"
#include "output/output_writer.h"
#include "plot/batch_chart.h"

namespace {

// The interrupts, held while the run lasts (before libsigrok starts any
// thread, so that they come to this one).
struct Interrupts {
    PlatformInterrupts* held = nullptr;
    bool came = false;
};

bool interrupted(void* context) {
    Interrupts* interrupts = static_cast<Interrupts*>(context);
    if (!interrupts->came && interrupts->held != nullptr) {
        interrupts->came = platform_interrupt_came(interrupts->held);
    }
    return interrupts->came;
}

void hold_interrupts(Interrupts* interrupts) {
    interrupts->held = platform_hold_interrupts();
}

void note(int* status, int failure) {
    if (*status == kStatusMeasured) *status = failure;
}

// A fault of the device itself: no use acquiring again.
bool device_fault(const CaptureOutcome& outcome) {
    const std::string error = outcome.failure.error != nullptr ? outcome.failure.error : "";
    return error.compare(0, 7, "device-") == 0 || outcome.failure.status == kStatusUsage ||
           outcome.failure.status == kStatusOutputUnwritable ||
           outcome.failure.status == kStatusOutOfMemory;
}

// The run's set-up failed (the range, the settings): told, and the status.
int set_up_failed(MeasureRun* run, const CaptureName& name) {
    if (run->common.status != kStatusSettingsUnreadable) report_failure(name, run->common);
    run->writer->end(&run->output);
    return run->common.status;
}

}  // namespace

int watch_device(int argc, char** argv, const CommandOptions& options) {
    const CaptureName name = capture_names(argc, argv, options).front();
    MeasureRun run;
    begin_measure_run(options, false, &run);
    if (!run.ready) return set_up_failed(&run, name);
    Interrupts interrupts;
    hold_interrupts(&interrupts);
    DeviceHooks hooks{interrupted, &interrupts};
    run.acquire_context = &hooks;
    report_error("acquiring from " + options.device);
    BatchChart chart = begin_run_chart(options);
    int status = kStatusMeasured;
    for (int64_t seq = 1;; ++seq) {
        // The settings read again for each record, as a watch reads them.
        read_run_settings(&run);
        CaptureOutcome outcome = {};
        if (run.ready) {
            outcome = measure_device(&run, name);
        } else {
            outcome.failure = run.common;
        }
        // An acquisition cut by an interrupt is no part measured.
        if (interrupts.came) break;
        run.output.seq = seq;
        run.output.time = format_local_time(platform_local_time_now());
        write_outcome(&run, name, &outcome);
        fflush(stdout);
        note(&status, outcome_status(outcome));
        if (!options.plot.empty()) {
            add_batch_point(&chart, batch_point(seq, name, outcome, options));
            if (!write_batch_chart(options, chart)) note(&status, kStatusOutputUnwritable);
        }
        if (ferror(stdout) != 0) note(&status, kStatusOutputUnwritable);
        if (ferror(stdout) != 0 || !run.ready || (!outcome.measured && device_fault(outcome))) {
            break;
        }
        if (options.count > 0 && seq >= options.count) break;
        if (interrupted(&interrupts)) break;
    }
    run.writer->end(&run.output);
    platform_release_interrupts(interrupts.held);
    return status;
}

int stream_device(int argc, char** argv, const CommandOptions& options) {
    const CaptureName name = capture_names(argc, argv, options).front();
    // The stream mode's records: each cycle's as it is found, --count of
    // them, then the statistics of every cycle taken.
    CommandOptions streamed = options;
    streamed.cycles = true;
    MeasureRun run;
    begin_measure_run(streamed, false, &run);
    if (!run.ready) return set_up_failed(&run, name);
    PlatformInterrupts* interrupts = platform_hold_interrupts();
    report_error("acquiring from " + options.device);
    const StreamResult result = stream_device_capture(&run, name, interrupts);
    run.writer->end(&run.output);
    platform_release_interrupts(interrupts);
    // Interrupted before its first sample: no record, nothing failed.
    if (!result.recorded) return kStatusMeasured;
    const int status = outcome_status(result.outcome);
    if (status == kStatusMeasured && result.cycle_out) return kStatusOutOfBins;
    return status;
}
