// The settings a run measures with: the range table and the clock period,
// set up as a menu cycle sets them up.
#pragma once

#include <vector>

#include "cli/cli_options.h"
#include "measure/clock_period.h"
#include "output/output_writer.h"
#include "settings/calibration_statement.h"

// The range table as a menu cycle sets it up: the built-in ranges, then
// DIR/cap_tbl.txt over them; and where statements is given, the
// calibration statements of the ten slots, read from the same file as the
// command line takes them (matched with the table read; none stated where
// the file is not there). False, with failure set (status 10), when
// cap_tbl.txt is there but cannot be read: it is never taken for absent.
bool load_ranges(const CommandOptions& options, Failure* failure,
                 std::vector<SlotStatement>* statements = nullptr);

// The clock period from --clock-ns, --samplerate or LOGCH into
// clock_period; false with failure set when there is none to measure with,
// or when LOGCH is needed and is there but cannot be read (status 10).
// A clock in LOGCH above the largest period is measured at that period and
// told on standard error; with capped given, it is not told but set there
// (a watch tells it once, not for every record).
bool set_up_clock(const CommandOptions& options, ClockPeriod* clock_period, Failure* failure,
                  bool* capped = nullptr);

// Tells that LOGCH's clock is above the largest period, which is measured
// with instead.
void report_clock_capped(const CommandOptions& options);

// What the writers are asked to write, from the options.
OutputSettings output_settings(const CommandOptions& options);

// The captures options names, with their UTF-8 forms (argv for the names
// as the system gave them); without CAPTURE the default one.
std::vector<CaptureName> capture_names(int argc, char** argv, const CommandOptions& options);
