// The batch mode: each capture named measured in turn through the
// per-capture step (a stream as it flows, through the stream mode), every
// one tried even when one fails, and the picture of --plot drawn from the
// outcomes; and the listing of the range slots.
#include "cli/batch.h"

#include <string>
#include <vector>

#include "cli/capture_parts.h"
#include "cli/capture_step.h"
#include "cli/device_capture.h"
#include "cli/exit_status.h"
#include "cli/run_picture.h"
#include "cli/run_setup.h"
#include "cli/stream.h"
#include "common/report.h"
#include "measure/range_table.h"
#include "output/output_writer.h"

int list_ranges(const CommandOptions& options) {
    Failure unreadable;
    std::vector<SlotStatement> statements;
    if (!load_ranges(options, &unreadable, &statements)) {
        report_error(unreadable.message);
        return unreadable.status;
    }
    const OutputWriter& writer = output_writer(options.format);
    OutputRun run{output_settings(options), Calibration{}, false, "", begin_bin_counts(), 0, ""};
    run.statements = statements;
    writer.begin(&run);
    for (int index = 0; index < kMaxRangeSlots; ++index) {
        if (is_registered(index)) writer.range_slot(&run, index);
    }
    writer.end(&run);
    return kStatusMeasured;
}

int measure_captures(int argc, char** argv, const CommandOptions& options) {
    const std::vector<CaptureName> names = capture_names(argc, argv, options);
    MeasureRun run;
    begin_measure_run(options, names.size() > 1, &run);
    if (!options.device.empty()) run.acquire = measure_device;
    int status = kStatusMeasured;
    const bool chart = run.output.several && !options.plot.empty();
    BatchChart batch = begin_run_chart(options);
    int64_t charted = 0;  // captures in the chart so far
    for (const CaptureName& name : names) {
        // Once standard output has failed, nothing more is read.
        if (standard_output_failed()) break;
        // A pipe, a FIFO or a device of one part is measured as it flows.
        StreamResult streamed = {};
        const bool stream = run.ready && part_count(options) < 2 && is_stream_capture(name);
        std::vector<CaptureOutcome> parts;
        if (stream) {
            streamed = measure_stream(&run, name);
            parts.push_back(streamed.outcome);
        } else {
            parts = measure_and_write_parts(&run, name);
        }
        if (standard_output_failed() || parts.empty()) break;
        // A stream interrupted before its first byte has no record.
        if (stream && !streamed.recorded) break;
        for (const CaptureOutcome& outcome : parts) {
            if (status == kStatusMeasured) status = outcome_status(outcome);
        }
        if (status == kStatusMeasured && streamed.cycle_out) status = kStatusOutOfBins;
        std::string reason;
        if (chart) {
            // The batch's chart: a point a part, numbered by its capture.
            ++charted;
            for (const CaptureOutcome& outcome : parts) {
                BatchPoint point = batch_point(charted, name, outcome, options);
                point.series = outcome.part;
                add_batch_point(&batch, point);
            }
        } else if (parts.size() > 1 && !options.plot.empty()) {
            if (!write_parts_plot(options, run.output, name, parts)) {
                if (status == kStatusMeasured) status = kStatusOutputUnwritable;
            }
        } else if (parts.front().measured && !options.plot.empty() &&
                   !write_plot(options, run.output, name, parts.front(), &reason)) {
            // One capture that fails draws nothing.
            report_plot_failure(options, reason);
            if (status == kStatusMeasured) status = kStatusOutputUnwritable;
        }
        // An interrupt ends the run with this capture.
        if (streamed.interrupted) break;
    }
    // Several captures draw one chart, failed ones marked in it.
    if (chart && !write_batch_chart(options, batch) && status == kStatusMeasured) {
        status = kStatusOutputUnwritable;
    }
    run.writer->end(&run.output);
    return status;
}
