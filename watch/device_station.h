// An analyzer measured again and again: the station (--watch --device),
// one acquisition a record until an interrupt or --count, and the stream
// (--continuous), one acquisition measured as it flows, every cycle a
// record at once.
#pragma once

#include "cli/cli_options.h"

// --watch --device. Returns the exit status: the first failure's; a fault
// of the device (none found, gone) ends the station with it.
int watch_device(int argc, char** argv, const CommandOptions& options);

// --continuous. Returns the exit status: 0 where it ended by an
// interrupt, --count or its bound; the device's fault where it went.
int stream_device(int argc, char** argv, const CommandOptions& options);
