// cli/: the command line, its options, its modes and the per-capture step they share.
// The command line: the second front end beside the menu, for scripts and
// pipelines. It sets up the range table and the clock as a menu cycle and a
// measurement run do, measures each capture named, writes the results as
// text, JSON Lines or CSV and ends with a status that says how it went.
#pragma once

// Parses argv (argc > 1) and runs what it asks for. Returns the exit status.
int run_command_line(int argc, char** argv);
