// --calibrate: a range slot's calibration worked out from reference
// captures, capacitors of known value measured on the rig, with a check of
// the fit, and with --write the slot put into cap_tbl.txt safely.
#pragma once

#include "cli/cli_options.h"

// Measures each reference options names, fits the line, reports it and
// with --write stores it. Returns the exit status.
int calibrate_range(int argc, char** argv, const CommandOptions& options);
