// watch/: the live meter, captures measured as they land in watched folders.
// The live meter: --watch measures every capture as it lands, one record
// each in the format asked for, until an interrupt or --count.
#pragma once

#include "cli/cli_options.h"

// Watches the captures options names (argv for their names as the system
// gave them). Returns the exit status: the first failure's, as for a batch;
// 4 when the watch cannot be set up or a watched folder goes.
int watch_captures(int argc, char** argv, const CommandOptions& options);
