// The command line: the second front end beside the menu, for scripts and
// pipelines. It sets up the range table and the clock as a menu cycle and a
// measurement run do, measures each capture named, writes the results as
// text, JSON Lines or CSV and ends with a status that says how it went.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exit statuses of the command line, first failure in argument order.
enum CommandStatus {
    kStatusMeasured = 0,
    kStatusUsage = 2,
    kStatusRangeNotRegistered = 3,
    kStatusCaptureUnreadable = 4,
    kStatusMarkersMissing = 5,
    kStatusNoClockPeriod = 6,
    kStatusOutputUnwritable = 7,  // standard output, or the picture of --plot
};

enum OutputFormat { kFormatText, kFormatJson, kFormatCsv };

// What the command line asks for, once parsed and checked.
struct CommandOptions {
    bool list_ranges = false;
    int range = -1;
    std::string dir;       // empty: the working folder
    int64_t clock_ns = 0;  // 0: from LOGCH
    OutputFormat format = kFormatText;
    // The marker signals: bits of a raw sample, or in a VCD capture the
    // numbers among its single-bit signals; a name instead picks a VCD
    // signal by its declared name.
    int64_t start_bit = 8;
    int64_t end_bit = 12;
    std::string start_signal;
    std::string end_signal;
    int sample_bytes = 2;               // raw captures only
    std::string input;                  // "raw" or "vcd"; empty: by the capture's name
    std::vector<std::string> captures;  // as given; empty: the default one
    bool cycles = false;                // every cycle and its statistics
    std::string plot;                   // the picture's file; empty: none
};

// Parses argv (argc > 1) and runs what it asks for. Returns the exit status.
int run_command_line(int argc, char** argv);
