// The batch mode: each capture named measured in turn through the
// per-capture step, every one tried even when one fails, and the picture
// of --plot drawn from the outcomes; and the listing of the range slots.
#include "cli/batch.h"

#include <string>
#include <vector>

#include "cli/capture_step.h"
#include "cli/device_capture.h"
#include "cli/exit_status.h"
#include "cli/run_picture.h"
#include "cli/run_setup.h"
#include "common/report.h"
#include "measure/range_table.h"
#include "output/output_writer.h"

int list_ranges(const CommandOptions& options) {
    Failure unreadable;
    if (!load_ranges(options, &unreadable)) {
        report_error(unreadable.message);
        return unreadable.status;
    }
    const OutputWriter& writer = output_writer(options.format);
    OutputRun run{output_settings(options), Calibration{}, false, "", begin_bin_counts(), 0, ""};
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
    for (const CaptureName& name : names) {
        // Once standard output has failed, nothing more is read.
        if (standard_output_failed()) break;
        const CaptureOutcome outcome = measure_and_write(&run, name);
        if (standard_output_failed()) break;
        if (status == kStatusMeasured) status = outcome_status(outcome);
        std::string reason;
        if (chart) {
            add_batch_point(&batch, batch_point(batch.captures + 1, name, outcome, options));
        } else if (outcome.measured && !options.plot.empty() &&
                   !write_plot(options, run.output, name, outcome, &reason)) {
            // One capture that fails draws nothing.
            report_plot_failure(options, reason);
            if (status == kStatusMeasured) status = kStatusOutputUnwritable;
        }
    }
    // Several captures draw one chart, failed ones marked in it.
    if (chart && !write_batch_chart(options, batch) && status == kStatusMeasured) {
        status = kStatusOutputUnwritable;
    }
    run.writer->end(&run.output);
    return status;
}
