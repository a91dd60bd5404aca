// The command line's runs: the registered range slots, or the captures
// measured one after another through the one measurement of measure/.
#pragma once

#include "app/cli_options.h"

// --list-ranges. Returns the exit status.
int list_ranges(const CommandOptions& options);

// Measures each capture options names (argv for their names as the
// system gave them). Returns the exit status: the first failure's.
int measure_captures(int argc, char** argv, const CommandOptions& options);
