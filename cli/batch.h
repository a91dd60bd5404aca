// The batch mode: the captures named measured one after another, and the
// listing of the registered range slots.
#pragma once

#include "cli/cli_options.h"

// --list-ranges. Returns the exit status.
int list_ranges(const CommandOptions& options);

// Measures each capture options names (argv for their names as the
// system gave them). Returns the exit status: the first failure's.
int measure_captures(int argc, char** argv, const CommandOptions& options);
