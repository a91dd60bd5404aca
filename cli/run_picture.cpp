// The pictures of a run: a measured capture's picture made from its
// outcome, a batch's chart from its points, each written whole through the
// platform's replace step or not at all.
#include "cli/run_picture.h"

#include "common/platform.h"
#include "common/report.h"
#include "measure/range_table.h"
#include "plot/plot_svg.h"

namespace {

// Writes a picture as the file of --plot, whole or not at all: false, with
// the system's reason, when it cannot be written, and then an older picture
// there stays as it was.
bool write_picture(const CommandOptions& options, const std::string& svg, std::string* reason) {
    return platform_replace_file(options.plot.c_str(), svg, nullptr, reason);
}

}  // namespace

bool write_plot(const CommandOptions& options, const OutputRun& run, const CaptureName& name,
                const CaptureOutcome& outcome, std::string* reason) {
    const DelayResult& r = outcome.result;
    MeasurementPlot plot;
    plot.capture_name = name.utf8;
    plot.range_name = range_name_utf8(options.range);
    plot.range = options.range;
    plot.start_signal = outcome.found.start_name;
    plot.end_signal = outcome.found.end_name;
    plot.start_mask = outcome.found.start_mask;
    plot.end_mask = outcome.found.end_mask;
    plot.clock_period = run.calibration.clock_period;
    plot.start_sample = r.start_sample;
    plot.end_sample = r.end_sample;
    plot.delay_ns = r.delay_ns;
    plot.capacitance_pf = r.capacitance_pf;
    plot.changes = trace_changes(outcome.detail.trace);
    plot.changes_overflowed = outcome.detail.trace.overflowed;
    plot.samples_seen = outcome.detail.trace.position;
    plot.every_cycle = options.cycles;
    plot.stats = outcome.detail.stats;
    plot.delay_counts = outcome.detail.delay_counts;
    plot.calibration = run.calibration;
    plot.intercept_ns = slot_intercept_ns(options.range, run.calibration);
    return write_picture(options, render_measurement_svg(plot), reason);
}

bool write_parts_plot(const CommandOptions& options, const OutputRun& run, const CaptureName& name,
                      const std::vector<CaptureOutcome>& parts) {
    BatchChart chart = begin_run_chart(options);
    chart.parts_of = name.utf8;
    chart.series.clear();
    for (const CaptureOutcome& outcome : parts) {
        const CaptureName part = {"", "channel " + run.settings.channels[outcome.part]};
        add_batch_point(&chart, batch_point(outcome.part + 1, part, outcome, options));
    }
    return write_batch_chart(options, chart);
}

void report_plot_failure(const CommandOptions& options, const std::string& reason) {
    report_error(options.plot + ": the picture cannot be written: " + reason);
}

bool write_batch_chart(const CommandOptions& options, const BatchChart& chart) {
    std::string reason;
    if (write_picture(options, render_batch_svg(chart), &reason)) return true;
    report_plot_failure(options, reason);
    return false;
}

// A capture as the chart of a batch shows it: with --cycles the mean of
// its cycles and their spread, else the capacitance reported.
BatchPoint batch_point(int64_t number, const CaptureName& name, const CaptureOutcome& outcome,
                       const CommandOptions& options) {
    BatchPoint point = {};
    point.number = number;
    point.name = name.utf8;
    point.measured = outcome.measured;
    if (!outcome.measured) {
        point.error = outcome.failure.error;
        return point;
    }
    const RunningStats& cycles = outcome.detail.stats.capacitance_pf;
    point.has_cycles = options.cycles;
    point.capacitance_pf = options.cycles ? cycles.mean : outcome.result.capacitance_pf;
    point.cycles = cycles.count;
    point.sd_pf = standard_deviation(cycles);
    if (outcome.judged) {
        point.out_of_bins = outcome.judgement.bin == 0;
        point.verdict = format_judgement(options.bins, outcome.judgement);
    }
    return point;
}

BatchChart begin_run_chart(const CommandOptions& options) {
    BatchChart chart = begin_batch_chart(!options.bins.bins.empty(), chart_levels(options.bins));
    chart.series = part_channels(options);
    return chart;
}
