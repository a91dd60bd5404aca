// The command line's options: what a run is asked to do, read from argv
// and checked before anything is measured.
#pragma once

#include <string>

#include "cli/command_options.h"

// Parses and checks argv into options. Returns -1 when the run should go
// on, else the status to end with: help or version shown (0), or a usage
// error reported on standard error (2).
int parse_options(int argc, char** argv, CommandOptions* options);

// Reports a usage error: the message and where to find the options.
void report_usage_error(const std::string& message);
