// Statistics over the charge cycles of a capture: a capture may hold
// millions of cycles, so every figure is kept up to date one cycle at a
// time in a few numbers, never by holding the cycles.
#pragma once

#include <cstdint>

// Count, mean, spread and extremes of a series of values, taken in one
// pass by Welford's method: the mean and the sum of squared deviations
// from it are updated with each value, which stays accurate where the
// textbook sum of squares would cancel away every digit.
struct RunningStats {
    int64_t count;
    double mean;
    double m2;   // sum of squared deviations from the mean
    double min;  // NaN once a value was NaN
    double max;
};

// An empty series.
RunningStats begin_running_stats();

void add_value(RunningStats* stats, double value);

// The sample standard deviation (n - 1); 0 for fewer than two values, NaN
// where a value is infinite or NaN (the mean is then no number either).
double standard_deviation(const RunningStats& stats);

// The standard error of the mean: the standard deviation over the square
// root of the count; 0 for fewer than two values, NaN as the deviation.
double standard_error(const RunningStats& stats);

// What the cycles of one capture add up to: the complete ones in the two
// series, and the starts that never saw an end.
struct CycleStats {
    RunningStats delay_ns;
    RunningStats capacitance_pf;  // through the calibration, never clamped
    int64_t incomplete;
    int64_t delay_samples;  // the sum of the delays in samples: the exact mean's numerator
};

CycleStats begin_cycle_stats();

void add_cycle(CycleStats* stats, double delay_ns, double capacitance_pf);
