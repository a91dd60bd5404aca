// The per-capture step that every mode uses: one capture measured through
// its kind's source, judged where there are bins, handed to the writer,
// and its part in the run's status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/capture_judgement.h"
#include "cli/cli_options.h"
#include "output/output_writer.h"

// The kind a capture is read as: --input's, else the one its name claims.
const CaptureKind& capture_kind(const CommandOptions& options, const CaptureName& name);

// What a capture of any kind is measured with, from the options.
SourceRequest capture_source_request(const CommandOptions& options, const Calibration& calibration);

// The outcome of a measurement that ran (its result and what its kind
// found): measured, or its failure; reason says why a capture that cannot
// be read cannot.
void set_outcome_failure(CaptureOutcome* outcome, const std::string& reason);

// A capture that holds its own clock (a session's, once its kind has read
// it): the run's calibration and uncertainty model follow it, for its
// records; a period of 0 leaves them as they are.
void follow_capture_clock(OutputRun* run, int range, ClockPeriod period);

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

// A run set up: the range table loaded, the writer begun, and the range and
// clock checked; where either fails, every capture fails with common.
struct MeasureRun {
    const CommandOptions* options;
    OutputRun output;
    const OutputWriter* writer;
    bool ready;
    Failure common;
    bool capped_told = false;  // LOGCH's clock above the largest, told
    // Only the clock is missing: a capture that states its own sample
    // rate can still be measured.
    bool clock_pending = false;
    // The run's calibration; a capture with its own clock (a session's, an
    // analyzer's) is written with its own instead, and so is its
    // uncertainty.
    Calibration base_calibration;
    UncertaintyModel base_uncertainty;
    // Where the run has no clock and its captures may hold their own: the
    // failure of one that does not.
    Failure no_clock;
    // Where captures are acquired instead of read (--device): what measures
    // one, with its context; null for files.
    CaptureOutcome (*acquire)(MeasureRun* run, const CaptureName& name);
    void* acquire_context;
};

void begin_measure_run(const CommandOptions& options, bool several, MeasureRun* run);

// The run's settings read again, cap_tbl.txt and LOGCH as a menu cycle
// reads them (a watch, before each record): ready and common as they are
// now, told nowhere.
void read_run_settings(MeasureRun* run);

// Measures one capture (or fails it with the run's common failure), judges
// it where there are bins, reports a failure on standard error and hands
// the outcome to the writer.
CaptureOutcome measure_and_write(MeasureRun* run, const CaptureName& name);

// The end of the step for an outcome however it was measured (a file, a
// stream): its uncertainty, its judgement where there are bins, a failure
// told on standard error, and its record handed to the writer.
void write_outcome(MeasureRun* run, const CaptureName& name, CaptureOutcome* outcome);

// The failures the step gives a capture: a marker signal its kind lacks
// (status 2), no memory to measure it (1), a range slot not registered (3).
Failure signal_not_found(const std::string& message);
Failure out_of_memory();
Failure range_not_registered(int slot);

// Each cycle as found, to the writer (context a CycleWriting).
void write_cycle(void* context, const CycleRow& row);

// What one capture's outcome makes of the run's status: its failure's, 8
// for a part out of every bin, else 0.
int outcome_status(const CaptureOutcome& outcome);
