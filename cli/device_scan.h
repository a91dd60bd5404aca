// --scan: the logic analyzers libsigrok finds, in the format asked for.
#pragma once

#include "cli/cli_options.h"

// Lists the devices of every driver, or of options.device's. Returns the
// exit status: 4 where none is found, 2 for a driver that is not there.
int scan_devices(const CommandOptions& options);
