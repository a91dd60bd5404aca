// The measurement run: from the chosen range slot and the capture to the
// printed capacitance.
#pragma once

#include <cstdint>

#include "measure/marker_scan.h"

// The slot's calibration line, derived with the clock period of this run.
struct Calibration {
    double slope_ns_per_pf;  // dT / dC
    double resolution_pf;    // dC / dT * clock period: pF per sample
    int64_t clock_period_ns;
};

// Derives the calibration line of slot index for the given clock period.
Calibration compute_calibration(int index, int64_t clock_period_ns);

// Turns a delay into a capacitance in pF with slot index's calibration,
// storing the slot's intercept on the way. Never negative: below 0, and not a
// number, give 0.
double compute_capacitance(int index, const Calibration& calibration, double delay_ns);

// Prints the slot line and the calibration line of slot index.
void print_calibration(int index, const Calibration& calibration);

// Prints the capacitance line in pF or uF as its size asks.
void print_capacitance(double capacitance_pf);

// Everything after the capture is in memory: scans it, prints the delay and
// the capacitance, or reports missing markers and waits for a key.
void report_capture(int index, const Calibration& calibration, const unsigned char* bytes,
                    int64_t size);

// One whole measurement run of registered slot index (0 to 9).
void measure_capacitance(int index);
