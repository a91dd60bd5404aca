// output/: the writers of the command line's records, one per format.
// What a run hands to the writer of the format asked for, and the one small
// interface every writer (text, JSON Lines, CSV) fills in. The run calls
// begin once, cycle for every cycle as it is found (only where the writer
// takes cycles and --cycles asks for them), capture once for each capture
// after it is measured or has failed, and end once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "measure/bins.h"
#include "measure/capture_source.h"
#include "measure/cycle_measurement.h"
#include "measure/measurement.h"
#include "measure/uncertainty.h"
#include "settings/calibration_statement.h"

enum OutputFormat { kFormatText, kFormatJson, kFormatCsv };

// What a writer is asked to write, taken from the options once: the
// format, the range slot measured with, whether every cycle is written,
// whether records are a watch's (with seq and time), whether the run lists
// the range slots, and the bins each part is judged in (none: no sorting).
struct OutputSettings {
    OutputFormat format = kFormatText;
    int range = -1;
    bool cycles = false;
    bool watch = false;
    bool list_ranges = false;
    BinTable bins;
    double coverage = kDefaultCoverage;  // k of every expanded uncertainty
    // Several parts in a capture: each part's channel, as its end marker
    // was given; empty with one part, whose records name none.
    std::vector<std::string> channels;
};

// A capture to measure: its name as given, and as UTF-8 for JSON and CSV.
struct CaptureName {
    std::string bytes;
    std::string utf8;
};

// A failure of one capture, or of all of them at once.
struct Failure {
    int status;           // a CommandStatus
    const char* error;    // the key scripts see
    std::string message;  // the text on standard error
    bool shift_jis;       // message is Shift-JIS, not English
    // What to do about it, where one thing fixes it: said after the message
    // on standard error, not in json's message.
    std::string hint = {};
    bool of_part = false;  // several parts: this part's alone, not the capture's
};

// One capture, measured or not.
struct CaptureOutcome {
    bool measured;
    Failure failure;
    DelayResult result;
    MeasurementDetail detail;  // with --cycles or --plot
    SourceResult found;        // the marker signals the capture's kind found
    bool judged;               // measured, with bins to sort it into
    BinJudgement judgement;    // then its bin, or out of bins
    // Measured: the uncertainty of the reading of the first pair, and with
    // --cycles that of the cycles' mean.
    UncertaintyBudget uncertainty;
    UncertaintyBudget mean_uncertainty;
    int part;                  // several parts in a capture: which, from 0
};

// What every writer of one run shares.
struct OutputRun {
    OutputSettings settings;
    Calibration calibration;  // set once range and clock are known
    bool several;             // more than one capture
    std::string pending;      // output gathered into large writes
    BinCounts counts;         // with bins: every capture so far, judged or failed
    // With --watch: the record's number, from 1, and the local time its
    // capture was seen (ISO 8601); seq 0 outside a watch.
    int64_t seq = 0;
    std::string time;
    // What a writer keeps for itself through the run, made by its begin.
    std::shared_ptr<void> format_state = nullptr;
    // What each reading's uncertainty is worked out from (set with the
    // calibration), and the calibration statements of the ten slots as
    // cap_tbl.txt gives them (empty where they were not read).
    UncertaintyModel uncertainty = {};
    std::vector<SlotStatement> statements = {};
};

struct OutputWriter {
    void (*begin)(OutputRun* run);
    // May be null: the format has no record of its own for a cycle.
    void (*cycle)(OutputRun* run, const CaptureName& name, const CycleRow& row);
    void (*capture)(OutputRun* run, const CaptureName& name, const CaptureOutcome& outcome);
    // --list-ranges: one registered slot.
    void (*range_slot)(OutputRun* run, int index);
    void (*end)(OutputRun* run);
};

extern const OutputWriter kTextWriter;
extern const OutputWriter kJsonWriter;
extern const OutputWriter kCsvWriter;

const OutputWriter& output_writer(OutputFormat format);

// ---------------------------------------------------------------------------
// Shared by the writers
// ---------------------------------------------------------------------------

// Writes UTF-8 text (JSON, CSV) to standard output as it is.
void write_utf8(const std::string& text);

// "capmeter: NAME: MESSAGE" on standard error, the name as given and a
// Japanese message in the terminal's UTF-8 where standard error shows it.
void report_failure(const CaptureName& name, const Failure& failure);

// report_failure for a capture's outcome: with several parts a part's own
// failure names its channel after the capture's name, and one of the whole
// capture (unreadable, no clock) is told once, with its first part.
void report_outcome_failure(const OutputRun& run, const CaptureName& name,
                            const CaptureOutcome& outcome);

// Whether a write to standard output has failed (a full disk): what is
// still to come would be lost too, so the run stops.
bool standard_output_failed();

// Thrown by a writer's cycle when standard output has failed, to stop the
// scan of the capture at once.
struct OutputStopped {};

// A failure's message as UTF-8.
std::string message_utf8(const Failure& failure);

// A range slot's name (Shift-JIS) as UTF-8.
std::string range_name_utf8(int index);

// A statistic with decimals after the point, or "-" where it is no
// finite number (a calibration whose two points have equal delays).
std::string statistic(double value, int decimals);

// A double as JSON writes it, or empty when it is not finite.
std::string number_text(double value);

// The same appended to out, without a string of its own: a CSV row a cycle
// may be written 10^8 times.
void append_number(std::string* out, double value);
