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

// The same rule for the many times of one recording that share a unit and
// a stamping: the ratio of unit to period is worked out once, and most
// times then take one multiplication in floating point, whose result is
// kept only where it lies clear of a sample's edge by more than its
// rounding can move it; the rest are worked out exactly, as by
// sample_on_grid.
struct GridScale {
    bool valid;  // false: no grid, or a ratio too large to work out
    TimeUnit unit;
    int stamping;
    ClockPeriod period;
    double samples_per_unit;  // the ratio, near enough for the quick path
    bool finer;               // the unit is finer than the period, exactly
};
GridScale grid_scale(TimeUnit unit, int stamping, ClockPeriod period);
GridSample scaled_on_grid(const GridScale& scale, uint64_t units);

// A time in floating point, as an analyzer's binary export gives its
// transitions (seconds as IEEE 754 doubles): the sample whose start lies
// nearest to time - origin (kTimeIsInstant), exactly. A time before the
// origin lies in sample 0 where that is the nearest, else off the grid;
// so does a time that is not finite, and the rare time so near a sample's
// half-way edge that 2^-63 s cannot settle its side (never a wrong
// sample). scale: grid_scale({1, 1},
// kTimeIsInstant, period), made once for all the times of a recording.
GridSample instant_on_grid(double time, double origin, const GridScale& scale);

// The same, its quick path inline for a reader that places millions of
// times: where time - origin lies clear of a half-way edge by more than
// the product's rounding, the nearest sample at once; else the exact
// rule above.
inline GridSample instant_on_grid_quick(double time, double origin, const GridScale& scale) {
    const double x = (time - origin) * scale.samples_per_unit + 0.5;
    if (scale.valid && x >= 0.0 && x < 4503599627370496.0) {  // 2^52
        const int64_t whole = static_cast<int64_t>(x);
        const double rest = x - static_cast<double>(whole);
        const double slack = x * 0x1p-45 + 0x1p-40;
        if (rest > slack && rest < 1.0 - slack) return GridSample{true, whole};
    }
    return instant_on_grid(time, origin, scale);
}
