// The per-capture step that every mode uses: one capture measured through
// its kind's source, judged where there are bins, handed to the writer,
// and its part in the run's status.
#pragma once

#include <vector>

#include "cli/cli_options.h"
#include "output/output_writer.h"

// Measures one capture through its kind's source with the run's range and
// calibration; each cycle goes to writer as found, where it takes cycles.
CaptureOutcome measure_one(const CommandOptions& options, OutputRun* run,
                           const OutputWriter& writer, const CaptureName& name);

// measure_one, or the failure that stopped it: no memory for it (status 1,
// its own memory given back, so that the next capture may be measured), or
// standard output gone.
CaptureOutcome try_measure_one(const CommandOptions& options, OutputRun* run,
                               const OutputWriter& writer, const CaptureName& name);

// The captures options names, with their UTF-8 forms (argv for the names
// as the system gave them); without CAPTURE the default one.
std::vector<CaptureName> capture_names(int argc, char** argv, const CommandOptions& options);

// A run set up: the range table loaded, the writer begun, and the range and
// clock checked; where either fails, every capture fails with common.
struct MeasureRun {
    const CommandOptions* options;
    OutputRun output;
    const OutputWriter* writer;
    bool ready;
    Failure common;
    // Only the clock is missing: a capture that states its own sample
    // rate can still be measured.
    bool clock_pending = false;
};

void begin_measure_run(const CommandOptions& options, bool several, MeasureRun* run);

// With bins: judges a measured capture (its capacitance, with --cycles the
// mean of its cycles') and counts it, or counts a failed one. Without bins
// it does nothing.
void judge_capture(OutputRun* run, CaptureOutcome* outcome);

// Measures one capture (or fails it with the run's common failure), judges
// it where there are bins, reports a failure on standard error and hands
// the outcome to the writer.
CaptureOutcome measure_and_write(MeasureRun* run, const CaptureName& name);

// What one capture's outcome makes of the run's status: its failure's, 8
// for a part out of every bin, else 0.
int outcome_status(const CaptureOutcome& outcome);
