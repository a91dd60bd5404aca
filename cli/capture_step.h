// The per-capture step that every mode uses: one capture measured through
// its kind's source, judged where there are bins, handed to the writer,
// and its part in the run's status.
#pragma once

#include <functional>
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

// measure, or the failure that stopped it, as try_measure_one tells it.
CaptureOutcome try_measure(const std::function<CaptureOutcome()>& measure);

// Each cycle as found, to the writer.
struct CycleWriting {
    const OutputWriter* writer;
    OutputRun* run;
    const CaptureName* name;
};

// What --cycles and --plot ask of a measurement. The picture of one
// capture draws its traces and the histogram of its cycles; the chart of a
// batch needs neither. Each cycle goes to writing's writer where it takes
// cycles.
DetailRequest detail_request(const CommandOptions& options, const OutputRun& run,
                             CycleWriting* writing);

// The outcome of a measurement that ran: measured, or its failure; reason
// says why a capture that cannot be read cannot.
void set_failure(CaptureOutcome* outcome, const std::string& reason);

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
    // The run's calibration; a capture with its own clock (a session's, an
    // analyzer's) is written with its own instead.
    Calibration base_calibration;
    // Where the run has no clock and its captures may hold their own: the
    // failure of one that does not.
    Failure no_clock;
    // Where captures are acquired instead of read (--device): what measures
    // one, with its context; null for files.
    CaptureOutcome (*acquire)(MeasureRun* run, const CaptureName& name);
    void* acquire_context;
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
