// The one-pass statistics against figures worked out by hand and against
// the two-pass computation (mean first, then the squared deviations from
// it), on short series and on a hundred million values.
#include "measure/cycle_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

RunningStats stats_of(const std::vector<double>& values) {
    RunningStats s = begin_running_stats();
    for (double v : values) add_value(&s, v);
    return s;
}

// Within 1e-9 of want, relative, or absolute where want is 0.
void expect_close(double got, double want, const std::string& what) {
    ASSERT_TRUE(std::isfinite(got)) << what;
    const double tolerance = want == 0.0 ? 1e-9 : 1e-9 * std::fabs(want);
    EXPECT_NEAR(got, want, tolerance) << what;
}

}  // namespace

TEST(RunningStats, HandWorkedSeries) {
    struct Case {
        const char* what;
        std::vector<double> values;
        double mean, sd, sem, min, max;
    };
    const Case cases[] = {
        {"one value: no spread", {1000.0}, 1000.0, 0.0, 0.0, 1000.0, 1000.0},
        {"equal values", {5.5, 5.5, 5.5, 5.5}, 5.5, 0.0, 0.0, 5.5, 5.5},
        // Deviations -1, +1: sum of squares 2 over n - 1 = 1.
        {"two values", {9.0, 11.0}, 10.0, std::sqrt(2.0), 1.0, 9.0, 11.0},
        // Mean 5, squares 9+1+1+1+0+0+4+16 = 32 over 7.
        {"textbook eight",
         {2, 4, 4, 4, 5, 5, 7, 9},
         5.0,
         std::sqrt(32.0 / 7.0),
         std::sqrt(32.0 / 7.0) / std::sqrt(8.0),
         2.0,
         9.0},
        // A negative capacitance from a bad calibration weighs in.
        {"negative values count",
         {-3.0, 1.0, 2.0},
         0.0,
         std::sqrt(7.0),
         std::sqrt(7.0 / 3.0),
         -3.0,
         2.0},
        // A large offset with a small spread: the naive sum of squares
        // would lose every digit of the variance here.
        {"large offset",
         {1e9 + 1, 1e9 + 2, 1e9 + 3},
         1e9 + 2,
         1.0,
         1.0 / std::sqrt(3.0),
         1e9 + 1,
         1e9 + 3},
    };
    for (const Case& c : cases) {
        const RunningStats s = stats_of(c.values);
        EXPECT_EQ(s.count, static_cast<int64_t>(c.values.size())) << c.what;
        expect_close(s.mean, c.mean, c.what);
        expect_close(standard_deviation(s), c.sd, c.what);
        expect_close(standard_error(s), c.sem, c.what);
        EXPECT_EQ(s.min, c.min) << c.what;
        EXPECT_EQ(s.max, c.max) << c.what;
    }
}

// Values that are infinite or no number, as a calibration whose two points
// have equal delays gives: no statistic is made up from them. Each figure
// is as the values give it, or NaN; the spread is never 0.
TEST(RunningStats, ValuesThatAreNoFiniteNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> values;
        double mean, min, max;  // NaN where the figure is no number
    };
    const Case cases[] = {
        {"one infinite value", {inf}, inf, inf, inf},
        {"two infinite values", {inf, inf}, nan, inf, inf},
        {"a finite and an infinite value", {1.0, inf}, inf, 1.0, inf},
        {"both infinities", {-inf, inf}, nan, -inf, inf},
        {"one NaN", {nan}, nan, nan, nan},
        {"a NaN among numbers", {1.0, nan, 2.0}, nan, nan, nan},
        {"a NaN first", {nan, 1.0, 2.0}, nan, nan, nan},
    };
    const auto same = [](double got, double want) {
        return std::isnan(want) ? std::isnan(got) : got == want;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunningStats s = stats_of(c.values);
        EXPECT_TRUE(same(s.mean, c.mean)) << s.mean;
        EXPECT_TRUE(same(s.min, c.min)) << s.min;
        EXPECT_TRUE(same(s.max, c.max)) << s.max;
        EXPECT_TRUE(std::isnan(standard_deviation(s))) << standard_deviation(s);
        EXPECT_TRUE(std::isnan(standard_error(s))) << standard_error(s);
    }
}

TEST(RunningStats, EmptySeriesHasNoSpread) {
    const RunningStats s = begin_running_stats();
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(standard_deviation(s), 0.0);
    EXPECT_EQ(standard_error(s), 0.0);
}

TEST(CycleStats, BothSeriesTakeEveryCycle) {
    CycleStats s = begin_cycle_stats();
    add_cycle(&s, 1000.0, 9.0);
    add_cycle(&s, 1100.0, -1.0);
    EXPECT_EQ(s.delay_ns.count, 2);
    EXPECT_EQ(s.capacitance_pf.count, 2);
    EXPECT_EQ(s.delay_ns.mean, 1050.0);
    EXPECT_EQ(s.capacitance_pf.mean, 4.0);
    EXPECT_EQ(s.capacitance_pf.min, -1.0);
    EXPECT_EQ(s.incomplete, 0);
}

namespace {

// A reproducible series that need not be stored: delays of a noisy rig
// around a large value, as a capacitance through a calibration would be.
struct Series {
    uint64_t state;
    double next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double uniform = static_cast<double>(state >> 11) * 0x1.0p-53;
        return 2.5e4 + 40.0 * uniform + (state % 7 == 0 ? 300.0 : 0.0);
    }
};

}  // namespace

TEST(RunningStats, HundredMillionValuesMatchTwoPasses) {
    const int64_t n = 100000000;
    const uint64_t seed = 99;
    RunningStats one_pass = begin_running_stats();
    Series series{seed};
    for (int64_t i = 0; i < n; ++i) add_value(&one_pass, series.next());

    // Two passes over the same series, each sum compensated (Kahan) so
    // that the reference itself does not drift over 10^8 terms.
    const auto compensated = [&](auto term) {
        Series again{seed};
        double sum = 0.0, lost = 0.0;
        for (int64_t i = 0; i < n; ++i) {
            const double y = term(again.next()) - lost;
            const double t = sum + y;
            lost = (t - sum) - y;
            sum = t;
        }
        return sum;
    };
    const double mean = compensated([](double v) { return v; }) / static_cast<double>(n);
    const double squares = compensated([mean](double v) { return (v - mean) * (v - mean); });
    const double sd = std::sqrt(squares / static_cast<double>(n - 1));

    EXPECT_EQ(one_pass.count, n);
    expect_close(one_pass.mean, mean, "mean");
    expect_close(standard_deviation(one_pass), sd, "sd");
    expect_close(standard_error(one_pass), sd / std::sqrt(static_cast<double>(n)), "sem");
}
