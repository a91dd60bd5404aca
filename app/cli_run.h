// The command line's runs: the registered range slots, or the captures
// measured one after another through the one measurement of measure/.
#pragma once

#include "app/cli_options.h"
#include "app/cli_output.h"

// The range table as a menu cycle sets it up: the built-in ranges, then
// DIR/cap_tbl.txt over them.
void load_ranges(const CommandOptions& options);

// The clock period from --clock-ns, --samplerate or LOGCH into
// clock_period; false with failure set when there is none to measure with.
bool set_up_clock(const CommandOptions& options, ClockPeriod* clock_period, Failure* failure);

// Measures one capture through its kind's source with the run's range and
// calibration; each cycle goes to writer as found, where it takes cycles.
CaptureOutcome measure_one(OutputRun* run, const OutputWriter& writer, const CaptureName& name);

// "capmeter: NAME: MESSAGE" on standard error, the name as given and a
// Japanese message in the terminal's UTF-8 where standard error shows it.
void report_failure(const CaptureName& name, const Failure& failure);

// --list-ranges. Returns the exit status.
int list_ranges(const CommandOptions& options);

// Measures each capture options names (argv for their names as the
// system gave them). Returns the exit status: the first failure's.
int measure_captures(int argc, char** argv, const CommandOptions& options);
