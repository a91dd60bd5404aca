// Recorded times onto the sample grid. A capture that records times (a
// VCD file's time stamps, or any other kind that writes times instead of
// samples) is measured on the grid of the sample clock, as a sampling
// analyzer would have recorded it. Every such kind gives its times here as
// an exact whole count of its own unit, the unit as an exact fraction of a
// second, and gets back the sample in integers: no rounding of a unit or
// of the period (41.666... ns at 24 MHz) ever moves a sample.
//
// What a kind gives, for instance:
//   a VCD time stamp, timescale 100 ps: units = t - t0, unit = 1 / 10^10 s;
//   a time written "0.000012340" s: units = 12340, unit = 1 / 10^9 s (the
//     digits written after the point set the unit);
//   a time in floating point: its distance from the grid's begin time as a
//     whole count of a power of two of a second, which holds it exactly.
#pragma once

#include <cstdint>

#include "measure/clock_period.h"

// One unit of a recorded time: numerator / denominator seconds, both at
// least 1 (they need not be in lowest terms).
struct TimeUnit {
    uint64_t numerator;
    uint64_t denominator;
};

// What a recorded time stands for.
enum TimeStamping {
    // The whole unit that begins there, as recorders round a time down to
    // their unit: floor(units * unit / period) where the unit is no finer
    // than the period, else floor((units + 1/2) * unit / period), the
    // unit's middle.
    kTimeSpansUnit,
    // An instant: the sample whose start lies nearest, floor(units * unit /
    // period + 1/2), a time halfway between two going to the later.
    kTimeIsInstant,
};

// A recorded time: units of unit after the grid's origin, where sample 0
// begins.
struct GridTime {
    uint64_t units;
    TimeUnit unit;
    int stamping;  // a TimeStamping
};

// The highest sample a recorded time may reach: the marker scan counts
// samples in int64_t, with room to spare.
constexpr int64_t kMaxGridSample = int64_t{1} << 62;

struct GridSample {
    // false where the sample lies past kMaxGridSample, or its exact
    // computation does not fit in 128 bits, or there is no grid (a unit or
    // period term not above 0): never a wrong sample.
    bool in_range;
    int64_t sample;  // 0 to kMaxGridSample where in range, else 0
};

// The sample that time lies in on the grid of period (ns), exactly.
GridSample sample_on_grid(const GridTime& time, ClockPeriod period);
