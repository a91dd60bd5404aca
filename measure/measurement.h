// The measurement run: from the chosen range slot and the capture to the
// capacitance. The menu prints each step as it comes; the command line
// takes the same results and writes them in its own formats.
#pragma once

#include <cstdint>
#include <string>

#include "measure/capture.h"
#include "measure/clock_period.h"
#include "measure/marker_stream.h"

// The slot's calibration line, derived with the clock period of this run.
struct Calibration {
    double slope_ns_per_pf;  // dT / dC
    double resolution_pf;    // dC / dT * clock period: pF per sample
    ClockPeriod clock_period;
};

// How a measurement of one capture ended. The numbers are the command
// line's exit codes for the same failures.
enum MeasureStatus {
    kMeasured = 0,
    kCaptureUnreadable = 4,
    kMarkersMissing = 5,
};

// The run's failure texts in Shift-JIS, without the line feeds around them:
// "分析ファイルがRDできません" and "2カーソルが波形を囲んでいません".
extern const char kCaptureUnreadableText[];
extern const char kMarkersMissingText[];

// One capture measured: the pair of markers, the delay and the capacitance.
struct DelayResult {
    int status;  // a MeasureStatus; the rest means something only when kMeasured
    int64_t start_sample;
    int64_t end_sample;
    int64_t delay_samples;
    double delay_ns;
    double capacitance_pf;      // as reported: never negative, not a number gives 0
    double raw_capacitance_pf;  // as the calibration line gives it
};

// Derives the calibration line of slot index for the given clock period.
Calibration compute_calibration(int index, ClockPeriod clock_period);

// The delay of samples samples at the calibration's clock, in ns.
double delay_of_samples(const Calibration& calibration, int64_t samples);

// Slot index's intercept: its delay at 0 pF, in ns.
double slot_intercept_ns(int index, const Calibration& calibration);

// The capacitance in pF of a delay on a calibration line with intercept
// intercept_ns, as the line gives it: negative below the intercept.
double capacitance_on_line(const Calibration& calibration, double intercept_ns, double delay_ns);

// The capacitance in pF of a delay through slot index's calibration, as
// the line gives it. Stores the slot's intercept on the way, as the
// measurement run does.
double compute_raw_capacitance(int index, const Calibration& calibration, double delay_ns);

// A capacitance as reported: below 0, and not a number, give 0.
double reported_capacitance(double raw_capacitance_pf);

// Where a capacitance is shown with one decimal instead of two, and where
// it is shown in uF instead of pF: the report's rule, which every other
// output follows.
constexpr double kOneDecimalFromPf = 200.0;
constexpr double kMicrofaradFromPf = 5000.0;

// The result of a capture that cannot be read.
DelayResult unreadable_result();

// The result for the pair found: markers missing when either position is 0,
// else the delay and the capacitance of slot index.
DelayResult compute_delay_result(int index, const Calibration& calibration, MarkerPositions found);

// Reads the capture from source through stream (begun by the caller with
// the settings it wants) and, when the pair is found, works out the delay
// and the capacitance of slot index.
DelayResult measure_capture(int index, const Calibration& calibration, CaptureSource source,
                            MarkerStream* stream);

// Prints the slot line and the calibration line of slot index: the clock
// as a whole number of ns, or where it is none to three decimals.
void print_calibration(int index, const Calibration& calibration);

// A capacitance as the report shows it: "9.11 pF", "356.1 pF" from 200 pF,
// "0.0100 uF" from 5000 pF.
std::string capacitance_report_text(double capacitance_pf);

// Prints the capacitance line in pF or uF as its size asks.
void print_capacitance(double capacitance_pf);

// Prints the delay line and the capacitance line of a measured result
// (the capacitance after an empty line, as the report has it).
void print_delay_and_capacitance(const Calibration& calibration, const DelayResult& result);

// Prints a measured result: the delay line (its ns whole where the period
// is, else to three decimals), the capacitance and the empty line after it.
void print_delay_report(const Calibration& calibration, const DelayResult& result);

// The menu's end of a run: the report, or the failure's message and the
// key wait.
void finish_measurement(const Calibration& calibration, const DelayResult& result);

// One whole measurement run of registered slot index (0 to 9), as the menu
// starts it.
void measure_capacitance(int index);
