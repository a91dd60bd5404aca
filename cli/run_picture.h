// The pictures of a run written to the file of --plot: one measured
// capture's, or the chart of a batch or a watch with a point a capture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "output/output_writer.h"
#include "plot/batch_chart.h"

// Writes the picture of a measured capture; false, with the reason, when it
// cannot.
bool write_plot(const CommandOptions& options, const OutputRun& run, const CaptureName& name,
                const CaptureOutcome& outcome, std::string* reason);

// Writes the chart of one capture's parts, a point a part named by its
// channel; false, after reporting why, when it cannot be written.
bool write_parts_plot(const CommandOptions& options, const OutputRun& run, const CaptureName& name,
                      const std::vector<CaptureOutcome>& parts);

// That the picture of --plot cannot be written, and the system's reason.
void report_plot_failure(const CommandOptions& options, const std::string& reason);

// Writes chart as the picture of --plot, whole or not at all; false, after
// reporting why, when it cannot be written.
bool write_batch_chart(const CommandOptions& options, const BatchChart& chart);

// A capture as the chart of a batch shows it, numbered number: with
// --cycles the mean of its cycles and their spread, else the capacitance
// reported; its judgement where it was judged.
BatchPoint batch_point(int64_t number, const CaptureName& name, const CaptureOutcome& outcome,
                       const CommandOptions& options);

// The chart of a run before its first capture: judged, with the levels of
// its bins, where bins were given.
BatchChart begin_run_chart(const CommandOptions& options);
