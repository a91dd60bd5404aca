// The sample of a recorded time: the rules worked by hand for each kind of
// unit a recording gives (VCD timescales, decimal digits of seconds, a
// power of two of a second), exact hits and the half units either side of
// a sample's edge, where a time runs off the grid, and random times
// against the same rules in unreduced rationals.
#include "measure/time_grid.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t kFs = 1000000000000000;  // fs in a second

// A VCD time stamp of units units of unit_fs fs each: its sample, and
// whether it has one.
bool vcd_sample(uint64_t units, uint64_t unit_fs, ClockPeriod period, uint64_t* sample) {
    const GridSample place = sample_on_grid({units, {unit_fs, kFs}, kTimeSpansUnit}, period);
    *sample = static_cast<uint64_t>(place.sample);
    return place.in_range;
}

// The sample of a VCD time stamp, against the rule worked in exact
// rationals: with a unit finer than the period, floor((t + 1/2) * unit /
// period), else floor(t * unit / period).
TEST(TimeGrid, SampleOfAVcdTime) {
    struct Case {
        uint64_t units;
        uint64_t unit_fs;
        ClockPeriod period;
        uint64_t sample;
    };
    const std::vector<Case> cases = {
        // sigrok at 24 MHz, 100 ps: sample 2 at #833 (833.33 rounded).
        {833, 100000, {125, 3}, 2},
        {416, 100000, {125, 3}, 0},
        {417, 100000, {125, 3}, 1},
        {1249, 100000, {125, 3}, 2},
        {1250, 100000, {125, 3}, 3},
        // A whole multiple of the unit: as plain floor.
        {19, 1000000, {10, 1}, 1},
        {20, 1000000, {10, 1}, 2},
        {9, 1000000, {10, 1}, 0},
        // A unit not finer than the period: plain floor.
        {3, 10000000, {10, 1}, 3},
        {7, 100000000, {125, 3}, 16},
        {1, 1000000, {1, 1}, 1},
        {UINT64_MAX, 1, {2147483647, 1}, 8589},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.units) + " x " + std::to_string(c.unit_fs) + " fs");
        uint64_t sample = 0;
        ASSERT_TRUE(vcd_sample(c.units, c.unit_fs, c.period, &sample));
        EXPECT_EQ(sample, c.sample);
    }
    uint64_t sample = 0;
    EXPECT_FALSE(vcd_sample(UINT64_MAX, 100000000000000000, {1, 1000}, &sample));

    // Random times, units and periods against a computation in rationals
    // on numbers small enough for 64 bits.
    std::mt19937_64 random(23);
    const uint64_t units_fs[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    for (int i = 0; i < 20000; ++i) {
        const uint64_t t = random() % 1000000;
        const uint64_t unit = units_fs[random() % 8];
        const uint64_t numerator = 1 + random() % 5000;
        const uint64_t denominator = 1 + random() % 97;
        // In fs: the period is numerator * 10^6 / denominator, the time
        // t * unit; compared in units of 1 / (2 * denominator) fs.
        const uint64_t time = 2 * t * unit * denominator;
        const uint64_t half = unit * denominator;
        const uint64_t size = 2 * numerator * 1000000;
        const bool finer = unit * denominator < numerator * 1000000;
        const uint64_t expected = ((finer ? time + half : time)) / size;
        const ClockPeriod period{static_cast<int64_t>(numerator),
                                 static_cast<int64_t>(denominator)};
        ASSERT_TRUE(vcd_sample(t, unit, period, &sample));
        ASSERT_EQ(sample, expected) << t << " " << unit << " " << numerator << "/" << denominator;
    }
}

struct GridCase {
    const char* what;
    GridTime time;
    ClockPeriod period;
    bool in_range;
    int64_t sample;
};

constexpr TimeUnit kNs = {1, 1000000000};

TEST(TimeGrid, TimesOnTheGrid) {
    const int64_t max = kMaxGridSample;
    const uint64_t top = static_cast<uint64_t>(max);
    const std::vector<GridCase> cases = {
        // Exact hits: a time on a sample's edge is that sample's.
        {"time 0", {0, kNs, kTimeSpansUnit}, {10, 1}, true, 0},
        {"unit as the period", {7, {10, 1000000000}, kTimeSpansUnit}, {10, 1}, true, 7},
        {"unit coarser than the period", {3, {1, 1000000}, kTimeSpansUnit}, {125, 3}, true, 72},
        {"unit in no lowest terms", {7, {100, 10000000000}, kTimeSpansUnit}, {10, 1}, true, 7},
        {"thirds of a second", {5, {1, 3}, kTimeSpansUnit}, {1000000000, 3}, true, 5},
        {"digits of seconds, 0.000012340", {12340, kNs, kTimeSpansUnit}, {10, 1}, true, 1234},
        {"instant on an edge", {20, kNs, kTimeIsInstant}, {10, 1}, true, 2},
        {"a power of two of a second",
         {1 << 19, {1, 1 << 20}, kTimeIsInstant},
         {1000, 1},
         true,
         500000},
        // Half units: a time stands for its unit's middle where the unit
        // is finer than the period; an instant goes to the nearest edge.
        {"middle before the edge", {41, kNs, kTimeSpansUnit}, {125, 3}, true, 0},
        {"middle past the edge", {83, kNs, kTimeSpansUnit}, {125, 3}, true, 2},
        {"2 ns of 3: middle on the edge", {1, {2, 1000000000}, kTimeSpansUnit}, {3, 1}, true, 1},
        {"2 ns of 3: middle past the edge", {4, {2, 1000000000}, kTimeSpansUnit}, {3, 1}, true, 3},
        {"last unit of a sample", {9, kNs, kTimeSpansUnit}, {10, 1}, true, 0},
        {"instant below half", {14, kNs, kTimeIsInstant}, {10, 1}, true, 1},
        {"instant at half", {15, kNs, kTimeIsInstant}, {10, 1}, true, 2},
        {"instant at half of sample 0", {5, kNs, kTimeIsInstant}, {10, 1}, true, 1},
        {"instant below half of sample 0", {4, kNs, kTimeIsInstant}, {10, 1}, true, 0},
        {"instant at half, 24 MHz", {125, {1, 2000000000}, kTimeIsInstant}, {125, 3}, true, 2},
        {"instant below half, 24 MHz", {124, {1, 2000000000}, kTimeIsInstant}, {125, 3}, true, 1},
        // The end of the grid, and computations past 128 bits.
        {"last sample", {top, kNs, kTimeSpansUnit}, {1, 1}, true, max},
        {"past the last sample", {top + 1, kNs, kTimeSpansUnit}, {1, 1}, false, 0},
        {"instant past the last sample", {top, kNs, kTimeIsInstant}, {1, 2}, false, 0},
        {"instant rounded onto the last", {2 * top - 1, kNs, kTimeIsInstant}, {2, 1}, true, max},
        {"instant rounded past the last", {2 * top + 1, kNs, kTimeIsInstant}, {2, 1}, false, 0},
        {"product past 128 bits", {UINT64_MAX, {UINT64_MAX, 1}, kTimeSpansUnit}, {1, 1}, false, 0},
        {"ratio past 128 bits, time 0",
         {0, {UINT64_MAX, 1}, kTimeSpansUnit},
         {1, INT64_MAX / 2},
         true,
         0},
        {"ratio past 128 bits", {1, {UINT64_MAX, 1}, kTimeSpansUnit}, {1, INT64_MAX / 2}, false, 0},
        {"finest unit, longest time",
         {UINT64_MAX, {1, UINT64_MAX}, kTimeSpansUnit},
         {1, 1},
         true,
         1000000000},
        // 100 s at 999999999.999999999 Hz: the terms multiplied out would
        // pass 128 bits; cancelled first, they fit.
        {"terms cancelled before the product",
         {1, {100000000000000000, kFs}, kTimeSpansUnit},
         {1000000000000000000, 999999999999999999},
         true,
         99999999999},
        // No grid: never a division by zero.
        {"unit of 0 s", {1, {0, 1}, kTimeSpansUnit}, {10, 1}, false, 0},
        {"unit over 0", {1, {1, 0}, kTimeSpansUnit}, {10, 1}, false, 0},
        {"period 0", {1, kNs, kTimeSpansUnit}, {0, 1}, false, 0},
        {"period below 0", {1, kNs, kTimeIsInstant}, {-10, 1}, false, 0},
        {"period over 0", {1, kNs, kTimeSpansUnit}, {10, 0}, false, 0},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.what);
        const GridSample place = sample_on_grid(c.time, c.period);
        EXPECT_EQ(place.in_range, c.in_range);
        EXPECT_EQ(place.sample, c.sample);
    }
}

// Random times in units of any fraction of a second, both stampings,
// against the rules in unreduced rationals on numbers small enough that
// nothing needs cancelling.
TEST(TimeGrid, RandomUnitsAgainstRationals) {
    std::mt19937_64 random(29);
    const uint64_t denominators[] = {1, 3, 7, 1000, 1000000000, 1 << 20, 10000000000};
    for (int i = 0; i < 20000; ++i) {
        const uint64_t t = random() % 1000000;
        const TimeUnit unit = {1 + random() % 1000, denominators[random() % 7]};
        const ClockPeriod period{static_cast<int64_t>(1 + random() % 5000),
                                 static_cast<int64_t>(1 + random() % 97)};
        const int stamping = random() % 2 == 0 ? kTimeSpansUnit : kTimeIsInstant;
        // One unit is above / below samples.
        const Wide above =
            Wide{unit.numerator} * static_cast<uint64_t>(period.denominator) * 1000000000;
        const Wide below = Wide{unit.denominator} * static_cast<uint64_t>(period.numerator);
        Wide expected = 0;
        if (stamping == kTimeIsInstant) {
            expected = (2 * t * above + below) / (2 * below);
        } else if (above < below) {
            expected = (2 * t + 1) * above / (2 * below);
        } else {
            expected = t * above / below;
        }
        const GridSample place = sample_on_grid({t, unit, stamping}, period);
        const bool on_grid = expected <= static_cast<Wide>(kMaxGridSample);
        // The ratio made once, with its quick path, gives the same.
        const GridSample scaled = scaled_on_grid(grid_scale(unit, stamping, period), t);
        ASSERT_EQ(scaled.in_range, place.in_range);
        ASSERT_EQ(scaled.sample, place.sample);
        ASSERT_EQ(place.in_range, on_grid);
        ASSERT_EQ(place.sample, on_grid ? static_cast<int64_t>(expected) : 0)
            << t << " x " << unit.numerator << "/" << unit.denominator << " s, " << period.numerator
            << "/" << period.denominator << " ns, stamping " << stamping;
    }
}

// Times in floating point, as a binary export writes them: the nearest
// sample from the origin, a time half way going to the later one, times a
// hair either side of an edge, before the origin, and off the grid. At
// 2^20 samples a second every half sample is a double exactly.
TEST(TimeGrid, FloatingPointTimesToTheNearestSample) {
    const ClockPeriod mebi = {1953125, 2048};  // 10^9 / 2^20 ns
    const GridScale scale = grid_scale({1, 1}, kTimeIsInstant, mebi);
    const double half = 0x1p-21;
    struct Case {
        double time;
        double origin;
        bool in_range;
        int64_t sample;
    };
    const std::vector<Case> cases = {
        {0.0, 0.0, true, 0},
        {7 * 2 * half, 0.0, true, 7},
        {7 * 2 * half + half, 0.0, true, 8},  // half way: the later
        {7 * 2 * half + half - 0x1p-60, 0.0, true, 7},
        {7 * 2 * half + half + 0x1p-60, 0.0, true, 8},
        {1.0 + 2 * half * 3 + half, 1.0, true, 4},
        {-0.5 + 2 * half * 5 + half - 0x1p-50, -0.5, true, 5},
        {-0.5 + 2 * half * 5 + half, -0.5, true, 6},
        {1e-300, 0.0, true, 0},
        {-half / 2, 0.0, true, 0},  // before the origin, nearest sample 0
        {-3 * half, 0.0, false, 0},
        {std::nan(""), 0.0, false, 0},
        {1e300, 0.0, false, 0},
        {std::ldexp(1.0, 42), 0.0, true, int64_t{1} << 62},
        {std::ldexp(1.0, 42) + 1.0, 0.0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const GridSample place = instant_on_grid(c.time, c.origin, scale);
        EXPECT_EQ(place.in_range, c.in_range);
        EXPECT_EQ(place.sample, c.sample);
    }
    // At 500 MHz the times of samples as a double holds them, a little off
    // either way, all come back to their sample.
    const GridScale fast = grid_scale({1, 1}, kTimeIsInstant, ClockPeriod{2, 1});
    std::mt19937_64 random(5);
    for (int i = 0; i < 100000; ++i) {
        const int64_t sample = static_cast<int64_t>(random() % 100000000000);
        const double origin = (random() % 3 == 0) ? 0.0 : -0.25;
        const double time = origin + static_cast<double>(sample) * 2e-9 +
                            (static_cast<double>(random() % 1801) - 900.0) * 1e-12;
        const GridSample place = instant_on_grid(time, origin, fast);
        ASSERT_TRUE(place.in_range);
        ASSERT_EQ(place.sample, sample) << time;
    }
}

}  // namespace
