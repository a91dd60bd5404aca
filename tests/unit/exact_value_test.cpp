// Exact rational arithmetic, the exact capacitance on a calibration line,
// and the judgement of an exact reading on a bin's limits.
#include "measure/exact_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "measure/bins.h"

namespace {

ExactValue decimal(ExactWide mantissa, int exponent) {
    return exact_decimal(mantissa, exponent);
}

BinTable bins_of(const char* nominal, const char* tolerance, const char* limits) {
    BinOptions options = no_bin_options();
    if (limits != nullptr) {
        options.has_limits = true;
        options.limits = limits;
    } else {
        options.has_nominal = true;
        options.nominal = nominal;
        options.has_tolerance = true;
        options.tolerance = tolerance;
    }
    BinTable table;
    EXPECT_EQ(make_bins(options, &table), "");
    return table;
}

}  // namespace

TEST(ExactValue, ArithmeticAndOrder) {
    // 0.1 + 0.2 is 0.3 exactly, where the doubles are not.
    EXPECT_EQ(exact_compare(exact_add(decimal(1, -1), decimal(2, -1)), decimal(3, -1)), 0);
    EXPECT_EQ(exact_compare(exact_of_double(0.1), decimal(1, -1)), 1);  // 0.1 is a hair above
    EXPECT_EQ(exact_compare(exact_of_shortest_decimal(0.1), decimal(1, -1)), 0);
    EXPECT_EQ(exact_compare(exact_of_shortest_decimal(10.006762036914017),
                            decimal(10006762036914017, -15)),
              0);
    EXPECT_EQ(exact_compare(exact_of_shortest_decimal(-2.5e-7), decimal(-25, -8)), 0);
    EXPECT_EQ(exact_compare(exact_of_shortest_decimal(1e300), decimal(1, 300)), 0);
    EXPECT_EQ(exact_compare(exact_ratio(1, 3), exact_ratio(-2, -6)), 0);
    EXPECT_EQ(exact_compare(exact_ratio(-1, 3), exact_ratio(1, -4)), -1);
    EXPECT_EQ(
        exact_compare(exact_divide(exact_ratio(2, 3), exact_ratio(-4, 9)), exact_ratio(-3, 2)), 0);
    EXPECT_EQ(
        exact_compare(exact_subtract(exact_ratio(1, 2), exact_ratio(1, 2)), exact_ratio(0, 1)), 0);
    EXPECT_TRUE(exact_is_negative(exact_subtract(exact_ratio(1, 3), exact_ratio(1, 2))));
    // Products far beyond 128 bits keep every digit: (2^100 + 1)^2 against
    // 2^200 + 2^101 + 1.
    const ExactWide big = (ExactWide(1) << 100) + 1;
    const ExactValue square = exact_multiply(exact_ratio(big, 1), exact_ratio(big, 1));
    const ExactValue two_200 =
        exact_multiply(exact_ratio(ExactWide(1) << 100, 1), exact_ratio(ExactWide(1) << 100, 1));
    const ExactValue sum =
        exact_add(exact_add(two_200, exact_ratio(ExactWide(1) << 101, 1)), exact_ratio(1, 1));
    EXPECT_EQ(exact_compare(square, sum), 0);
    EXPECT_EQ(exact_compare(square, exact_add(sum, exact_ratio(1, ExactWide(1) << 120))), -1);
    EXPECT_DOUBLE_EQ(exact_to_double(exact_ratio(1, 8)), 0.125);
}

// The line through both calibration points gives each point's capacitance
// exactly, at any period, where the double arithmetic misses some.
TEST(ExactValue, CapacitanceOnTheCalibrationLine) {
    struct Case {
        double cap1;
        int32_t delay1;
        double cap2;
        int32_t delay2;
        ClockPeriod period;
        int64_t samples, count;
        ExactValue want;
    } cases[] = {
        {1.0, 917, 56.0, 3650, {10, 1}, 365, 1, decimal(56, 0)},
        {1.0, 917, 56.0, 3650, {10, 1}, 730, 2, decimal(56, 0)},  // a mean of 364 and 366
        {10.0, 1035, 100.0, 4590, {1, 10}, 10271, 1, decimal(98, -1)},
        {10.0, 1035, 100.0, 4590, {1, 10}, 10429, 1, decimal(102, -1)},
        {1000.0, 917, 1000000.0, 792000, {1, 1}, 792000, 1, decimal(1, 6)},
        {10.0, 1035, 100.0, 4590, {125, 3}, 0, 1, exact_ratio(-1035 * 90 + 10 * 3555, 3555)},
    };
    for (const Case& c : cases) {
        ExactValue got;
        ASSERT_TRUE(exact_capacitance(c.cap1, c.delay1, c.cap2, c.delay2, c.period, c.samples,
                                      c.count, &got));
        EXPECT_EQ(exact_compare(got, c.want), 0) << c.samples << " " << exact_to_double(got);
    }
    ExactValue unused;
    EXPECT_FALSE(exact_capacitance(1.0, 917, 56.0, 917, {10, 1}, 1, 1, &unused));
    EXPECT_FALSE(exact_capacitance(std::numeric_limits<double>::infinity(), 917, 56.0, 3650,
                                   {10, 1}, 1, 1, &unused));
}

TEST(ExactValue, ReadingOnALimitIsInTheBin) {
    const BinTable tolerance = bins_of("10pF", "2%,-1%:+3.3%", nullptr);
    const BinTable limits = bins_of(nullptr, nullptr, ":56,60:70,0.1nF:");
    struct Case {
        const BinTable* table;
        ExactValue reading;
        int bin;
        BinOut out;
    } cases[] = {
        {&tolerance, decimal(98, -1), 1, BinOut::kNone},
        {&tolerance, decimal(102, -1), 1, BinOut::kNone},
        {&tolerance, decimal(10330, -3), 2, BinOut::kNone},
        {&tolerance, exact_add(decimal(1033, -2), exact_ratio(1, ExactWide(1) << 100)), 0,
         BinOut::kHigh},
        {&tolerance, exact_subtract(decimal(98, -1), exact_ratio(1, ExactWide(1) << 100)), 0,
         BinOut::kLow},
        {&limits, decimal(56, 0), 1, BinOut::kNone},
        {&limits, decimal(-1, 9), 1, BinOut::kNone},  // unbounded below
        {&limits, exact_add(decimal(56, 0), exact_ratio(1, 1000000000)), 0, BinOut::kBetween},
        {&limits, decimal(60, 0), 2, BinOut::kNone},
        {&limits, decimal(1, 2), 3, BinOut::kNone},
        {&limits, decimal(1, 30), 3, BinOut::kNone},
    };
    for (const Case& c : cases) {
        const BinJudgement judgement = judge_exact(*c.table, c.reading);
        EXPECT_EQ(judgement.bin, c.bin) << exact_to_double(c.reading);
        EXPECT_EQ(judgement.out, c.out) << exact_to_double(c.reading);
    }
    // A limit against a reading on its own, either side unbounded.
    const Bin& open_low = limits.bins[0];
    EXPECT_EQ(compare_with_limit(decimal(-1, 30), open_low.low_pf, open_low.low_exact), 1);
    EXPECT_EQ(compare_with_limit(decimal(56, 0), open_low.high_pf, open_low.high_exact), 0);
    const Bin& open_high = limits.bins[2];
    EXPECT_EQ(compare_with_limit(decimal(1, 40), open_high.high_pf, open_high.high_exact), -1);
    EXPECT_TRUE(near_a_limit(tolerance, 9.799999999999997));
    EXPECT_FALSE(near_a_limit(tolerance, 9.95));
}

TEST(ExactValue, ShortestDecimalText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {10.0, "10"},
        {1000000.0, "1000000"},
        {10.006762036914017, "10.006762036914017"},
        {0.1, "0.1"},
        {-2.5e-7, "-2.5e-07"},
        {1e300, "1e+300"},
        {0.0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_decimal_text(c.value), c.text) << c.text;
}
