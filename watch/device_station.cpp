// The station and the stream over an analyzer. Both hold the interrupts
// for their whole run (the platform's watch, with no folder to watch: it
// holds them before libsigrok starts any thread), so that Ctrl-C or
// SIGTERM ends the acquisition at its next poll and the run ends cleanly:
// every record written whole, the writer's end written. Each record is
// written, and so flushed, as soon as it is made.
#include "watch/device_station.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/capture_step.h"
#include "cli/device_capture.h"
#include "cli/exit_status.h"
#include "cli/run_picture.h"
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

// One cycle of the stream as a record of its own.
struct Stream {
    MeasureRun* run;
    const CaptureName* name;
    Interrupts interrupts;
    int64_t records = 0;
    bool enough = false;
    int status = kStatusMeasured;
};

void write_cycle_record(void* context, const CycleRow& row) {
    Stream* stream = static_cast<Stream*>(context);
    if (stream->enough) return;
    OutputRun* output = &stream->run->output;
    CaptureOutcome outcome = {};
    outcome.measured = true;
    outcome.result = compute_delay_result(stream->run->options->range, output->calibration,
                                          MarkerPositions{row.start_sample, row.end_sample});
    output->seq = ++stream->records;
    output->time = format_local_time(platform_local_time_now());
    // The per-capture step's end: its uncertainty, its judgement, the writer.
    write_outcome(stream->run, *stream->name, &outcome);
    note(&stream->status, outcome_status(outcome));
    // On standard output at once, whatever the buffering.
    fflush(stdout);
    if (standard_output_failed()) throw OutputStopped();
    const int64_t count = stream->run->options->count;
    stream->enough = count > 0 && stream->records >= count;
}

bool stream_stop(void* context) {
    Stream* stream = static_cast<Stream*>(context);
    return stream->enough || interrupted(&stream->interrupts);
}

}  // namespace

int watch_device(int argc, char** argv, const CommandOptions& options) {
    const CaptureName name = capture_names(argc, argv, options).front();
    MeasureRun run;
    begin_measure_run(options, false, &run);
    if (!run.ready) return set_up_failed(&run, name);
    Interrupts interrupts;
    hold_interrupts(&interrupts);
    DeviceHooks hooks{interrupted, &interrupts, nullptr, nullptr};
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
    // Each cycle is a record with its number and time, as a watch's.
    CommandOptions streamed = options;
    streamed.watch = true;
    MeasureRun run;
    begin_measure_run(streamed, false, &run);
    if (!run.ready) return set_up_failed(&run, name);
    Stream stream{&run, &name, Interrupts{}};
    hold_interrupts(&stream.interrupts);
    DeviceHooks hooks{stream_stop, &stream, write_cycle_record, &stream};
    run.acquire_context = &hooks;
    report_error("acquiring from " + options.device);
    const CaptureOutcome outcome = measure_device(&run, name);
    // Markers missing at the end of a stream are the cycle it cut short.
    if (!outcome.measured &&
        (outcome.failure.status != kStatusMarkersMissing || stream.records == 0)) {
        if (outcome.failure.status != kStatusOutputUnwritable)
            report_failure(name, outcome.failure);
        note(&stream.status, outcome.failure.status);
    }
    run.writer->end(&run.output);
    platform_release_interrupts(stream.interrupts.held);
    return stream.status;
}
