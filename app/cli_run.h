// The command line's runs: the registered range slots, or the captures
// measured one after another through the one measurement of measure/.
#pragma once

#include <vector>

#include "app/batch_chart.h"
#include "app/cli_options.h"
#include "app/cli_output.h"

// The range table as a menu cycle sets it up: the built-in ranges, then
// DIR/cap_tbl.txt over them. False, with failure set (status 10), when
// cap_tbl.txt is there but cannot be read: it is never taken for absent.
bool load_ranges(const CommandOptions& options, Failure* failure);

// The clock period from --clock-ns, --samplerate or LOGCH into
// clock_period; false with failure set when there is none to measure with,
// or when LOGCH is needed and is there but cannot be read (status 10).
bool set_up_clock(const CommandOptions& options, ClockPeriod* clock_period, Failure* failure);

// Measures one capture through its kind's source with the run's range and
// calibration; each cycle goes to writer as found, where it takes cycles.
CaptureOutcome measure_one(OutputRun* run, const OutputWriter& writer, const CaptureName& name);

// measure_one, or the failure that stopped it: no memory for it (status 1,
// its own memory given back, so that the next capture may be measured), or
// standard output gone.
CaptureOutcome try_measure_one(OutputRun* run, const OutputWriter& writer, const CaptureName& name);

// --list-ranges. Returns the exit status.
int list_ranges(const CommandOptions& options);

// Measures each capture options names (argv for their names as the
// system gave them). Returns the exit status: the first failure's.
int measure_captures(int argc, char** argv, const CommandOptions& options);

// ---------------------------------------------------------------------------
// Pieces of a run, shared by a batch and a watch
// ---------------------------------------------------------------------------

// The captures options names, with their UTF-8 forms (argv for the names
// as the system gave them); without CAPTURE the default one.
std::vector<CaptureName> capture_names(int argc, char** argv, const CommandOptions& options);

// That the picture of --plot cannot be written, and the system's reason.
void report_plot_failure(const CommandOptions& options, const std::string& reason);

// Writes chart as the picture of --plot, whole or not at all; false, after
// reporting why, when it cannot be written.
bool write_batch_chart(const CommandOptions& options, const BatchChart& chart);

// A run set up: the range table loaded, the writer begun, and the range and
// clock checked; where either fails, every capture fails with common.
struct MeasureRun {
    OutputRun output;
    const OutputWriter* writer;
    bool ready;
    Failure common;
};

void begin_measure_run(const CommandOptions& options, bool several, MeasureRun* run);

// Measures one capture (or fails it with the run's common failure), judges
// it where there are bins, reports a failure on standard error and hands
// the outcome to the writer.
CaptureOutcome measure_and_write(MeasureRun* run, const CaptureName& name);

// What one capture's outcome makes of the run's status: its failure's, 8
// for a part out of every bin, else 0.
int outcome_status(const CaptureOutcome& outcome);
