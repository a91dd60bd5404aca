// What the command line asks a run to do: the options once parsed and
// checked, as one plain struct that every mode reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/bins.h"
#include "measure/clock_period.h"
#include "measure/uncertainty.h"
#include "output/output_writer.h"

// What the command line asks for, once parsed and checked.
struct CommandOptions {
    bool list_ranges = false;
    int range = -1;
    std::string dir;  // empty: the working folder
    // The sample clock from -c or --samplerate, exact; a numerator of 0:
    // from LOGCH.
    ClockPeriod clock_period = {0, 1};
    OutputFormat format = kFormatText;
    // The marker signals: bits of a raw sample, or in a VCD capture the
    // numbers among its single-bit signals; a name instead picks a VCD
    // signal by its declared name.
    int64_t start_bit = 8;
    int64_t end_bit = 12;
    std::string start_signal;
    std::string end_signal;
    bool start_low = false;  // the marker is active where its bit or signal is 0
    bool end_low = false;
    // Several parts in one capture: every end marker as given, a part
    // each, and the start markers where one is given a part; the fields
    // above hold the first of each. -r N,M,... gives a slot a part.
    std::vector<int64_t> start_bits;
    std::vector<int64_t> end_bits;
    std::vector<std::string> start_signals;
    std::vector<std::string> end_signals;
    std::vector<int64_t> ranges;
    int sample_bytes = 2;                // raw captures only
    std::string input;                   // a capture kind's name; empty: by the capture's name
    std::vector<std::string> captures;   // as given; empty: the default one
    bool cycles = false;                 // every cycle and its statistics
    std::string plot;                    // the picture's file; empty: none
    BinTable bins;                       // the bins each part is judged in; none: no sorting
    double coverage = kDefaultCoverage;  // k of the expanded uncertainty, 1 to 3
    // --calibrate: the slot whose calibration the references in captures
    // ("CAPACITANCE=CAPTURE") give, its name, and whether to store it in
    // cap_tbl.txt.
    int calibrate = -1;
    std::string name;
    bool write = false;
    double ref_tolerance_percent = 0.0;  // the references' shared tolerance
    bool force = false;  // --write even a fit whose worst residual is beyond one step
    // --watch: each capture measured as it is written, until an interrupt
    // or count records (0: no limit); a CAPTURE that is a folder takes the
    // files whose names match patterns (empty: the default ones).
    bool watch = false;
    int64_t count = 0;
    std::vector<std::string> patterns;
    int64_t settle_ms = 50;
    bool existing = false;  // a folder's files already there measured first
    // --device: a logic analyzer acquired from through libsigrok in place
    // of CAPTURE (DRIVER[:KEY=VALUE...]), bounded by samples or time_ms (0:
    // no bound), begun at the start marker's edge with trigger, measured
    // as it flows with continuous. --scan lists the devices found.
    std::string device;
    bool scan = false;
    int64_t samples = 0;
    int64_t time_ms = 0;
    bool trigger = false;
    bool continuous = false;
};

// The names a watched folder takes without --pattern.
extern const char* const kDefaultWatchPatterns[2];

// The number of parts each capture holds: one an end marker.
size_t part_count(const CommandOptions& options);

// With several end markers, each part's channel: its end marker as given
// (the bit's number or the signal's name); empty with one end marker.
std::vector<std::string> part_channels(const CommandOptions& options);

// "DIR/NAME", or NAME alone for the working folder.
std::string path_in(const std::string& dir, const char* name);
