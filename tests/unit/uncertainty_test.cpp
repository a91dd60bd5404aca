// The uncertainty budget of a reading against the model's formulas worked
// out here, the statement of a fitted calibration against a least-squares
// fit of the test's own, and the guarded judgement of an interval at the
// edges of a bin.
#include "measure/uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "measure/calibration_fit.h"
#include "measure/guarded_bins.h"

namespace {

CalibrationStatement statement(int64_t n, double mean, double sxx, double sigma, double p) {
    return CalibrationStatement{n, mean, sxx, sigma, p};
}

TEST(Uncertainty, BudgetFollowsTheModel) {
    struct Case {
        const char* what;
        double clock_ns, slope, coverage;
        bool stated;
        CalibrationStatement s;
        double c_pf, repeatability_ns;
    } cases[] = {
        {"one pair, not stated", 10, 39.5, 2, false, {}, 9.11, 0},
        {"a mean with scatter", 10, 39.5, 2, false, {}, 9.11, 57.7},
        {"a fraction of a ns, k = 3", 41.666666666666664, 52.8, 3, false, {}, 120, 0},
        {"stated by two references", 10, 52.8, 2, true, statement(2, 176, 47432, 4.08, 0), 22, 0},
        {"stated by five, far from the mean", 10, 52.8, 2, true, statement(5, 100, 9e4, 7, 0), 480,
         0},
        {"with a reference tolerance", 10, 52.8, 2, true, statement(3, 129, 61286, 9.63, 1), 99.9,
         0},
        {"tolerance, scatter and k = 1.5", 1, 10, 1.5, true, statement(4, 10, 20, 0.5, 0.25), 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UncertaintyModel model;
        model.clock_period_ns = c.clock_ns;
        model.slope_ns_per_pf = c.slope;
        model.coverage = c.coverage;
        model.stated = c.stated;
        model.statement = c.s;
        const UncertaintyBudget b = reading_uncertainty(model, c.c_pf, c.repeatability_ns);
        const double u_delay =
            std::sqrt(c.clock_ns * c.clock_ns / 6 + c.repeatability_ns * c.repeatability_ns);
        EXPECT_NEAR(b.delay_pf, u_delay / c.slope, 1e-12 * u_delay);
        double calibration = 0;
        if (c.stated) {
            const double d = c.c_pf - c.s.mean_pf;
            const double u_fit =
                c.s.sigma_ns * std::sqrt(1.0 / c.s.references + d * d / c.s.sxx_pf2);
            const double u_ref = c.c_pf * c.s.tolerance_percent / 100 / std::sqrt(3.0);
            calibration = std::sqrt(u_fit * u_fit / (c.slope * c.slope) + u_ref * u_ref);
            EXPECT_NEAR(b.calibration_pf, calibration, 1e-12 * (calibration + 1e-300));
        }
        EXPECT_EQ(b.stated, c.stated);
        const double combined = std::sqrt(b.delay_pf * b.delay_pf + calibration * calibration);
        EXPECT_NEAR(b.combined_pf, combined, 1e-12 * combined);
        EXPECT_NEAR(b.expanded_pf, c.coverage * combined, 1e-12 * combined);
        EXPECT_EQ(b.coverage, c.coverage);
    }
}

TEST(Uncertainty, RepeatabilityOnlyFromTwoCycles) {
    EXPECT_EQ(repeatability_ns(100, 0), 0.0);
    EXPECT_EQ(repeatability_ns(100, 1), 0.0);
    EXPECT_DOUBLE_EQ(repeatability_ns(100, 4), 50.0);
}

TEST(Uncertainty, NoReadingNoUncertainty) {
    UncertaintyModel model;
    model.clock_period_ns = 10;
    model.slope_ns_per_pf = 39.5;
    for (double c : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        const UncertaintyBudget b = reading_uncertainty(model, c, 0);
        EXPECT_TRUE(std::isnan(b.expanded_pf));
        EXPECT_TRUE(std::isnan(b.delay_pf));
    }
    // A reading below 0 pF is taken as computed, not as the 0 it is shown as.
    model.stated = true;
    model.statement = statement(3, 50, 5000, 2, 1);
    EXPECT_GT(reading_uncertainty(model, -20, 0).expanded_pf,
              reading_uncertainty(model, 0, 0).expanded_pf);
}

// Five references about a line, each with a delay off it: the statement's
// mean, sum of squares and residual sigma against a least-squares fit done
// here; two references take sigma from their own delay uncertainties.
TEST(Uncertainty, StatementOfAFit) {
    const std::vector<CalibrationReference> five = {
        {10, 1510}, {47, 3450}, {100, 6270}, {220, 12570}, {330, 18400}};
    const CalibrationFit fit = fit_calibration(five, 10);
    ASSERT_TRUE(fit.valid);
    const std::vector<double> own(5, 4.0);
    const CalibrationStatement s = state_calibration(five, fit, own, 0.5);
    double mean = 0, mean_delay = 0;
    for (const auto& r : five) {
        mean += r.capacitance_pf / 5;
        mean_delay += r.delay_ns / 5;
    }
    double sxx = 0, sxy = 0;
    for (const auto& r : five) {
        sxx += (r.capacitance_pf - mean) * (r.capacitance_pf - mean);
        sxy += (r.capacitance_pf - mean) * (r.delay_ns - mean_delay);
    }
    const double slope = sxy / sxx, intercept = mean_delay - slope * mean;
    double residuals = 0;
    for (const auto& r : five) {
        const double e = r.delay_ns - (intercept + slope * r.capacitance_pf);
        residuals += e * e;
    }
    EXPECT_EQ(s.references, 5);
    EXPECT_NEAR(s.mean_pf, mean, 1e-12 * mean);
    EXPECT_NEAR(s.sxx_pf2, sxx, 1e-9 * sxx);
    EXPECT_NEAR(s.sigma_ns, std::sqrt(residuals / 3), 1e-6);
    EXPECT_EQ(s.tolerance_percent, 0.5);
    EXPECT_EQ(statement_degrees_of_freedom(s), 3);

    const std::vector<CalibrationReference> two = {{22, 2130}, {330, 18390}};
    const CalibrationStatement t = state_calibration(two, fit_calibration(two, 10), {3.0, 4.0}, 0);
    EXPECT_NEAR(t.sigma_ns, std::sqrt((9.0 + 16.0) / 2), 1e-12);
    EXPECT_EQ(statement_degrees_of_freedom(t), 0);
    EXPECT_NEAR(t.sxx_pf2, 2 * 154.0 * 154.0, 1e-9);
}

TEST(Uncertainty, FiguresOutOfRange) {
    EXPECT_EQ(statement_figures_problem(statement(2, 1, 1, 0, 0)), nullptr);
    EXPECT_EQ(statement_figures_problem(statement(9, -1, 1e300, 5, 100)), nullptr);
    const double inf = std::numeric_limits<double>::infinity();
    for (const CalibrationStatement& bad :
         {statement(1, 1, 1, 1, 0), statement(0, 1, 1, 1, 0), statement(3, inf, 1, 1, 0),
          statement(3, 1, 0, 1, 0), statement(3, 1, -1, 1, 0), statement(3, 1, 1, -0.1, 0),
          statement(3, 1, 1, std::nan(""), 0), statement(3, 1, 1, 1, -1),
          statement(3, 1, 1, 1, 100.5), statement(kMostReferences + 1, 1, 1, 1, 0)}) {
        EXPECT_NE(statement_figures_problem(bad), nullptr)
            << bad.references << " " << bad.sxx_pf2 << " " << bad.sigma_ns;
    }
}

// A bin as these tests give it: its limits and its label.
struct GivenBin {
    double low_pf;
    double high_pf;
    const char* label;
};

BinTable guarded(const std::vector<GivenBin>& given) {
    BinTable table{{}, false, 0.0, ""};
    for (const GivenBin& g : given) {
        Bin bin = {};
        bin.low_pf = g.low_pf;
        bin.high_pf = g.high_pf;
        bin.label = g.label;
        table.bins.push_back(bin);
    }
    table.guarded = true;
    return table;
}

const double kInf = std::numeric_limits<double>::infinity();

// At the edges of a limit: inside by value but not by interval, inside by
// both, on the limit, and the first bin that holds the whole interval.
TEST(GuardedBins, TheWholeIntervalMustLieWithinTheBin) {
    const BinTable two = guarded({{9.8, 10.2, "1"}, {9.5, 10.5, "2"}});
    const struct {
        double pf, u;
        int bin;
        BinOut out;
    } cases[] = {
        {10.0, 0.1, 1, BinOut::kNone},            // inside by both
        {10.0, 0.2, 1, BinOut::kNone},            // both ends exactly on the limits
        {10.15, 0.1, 2, BinOut::kNone},           // beyond bin 1, within bin 2
        {10.45, 0.1, 0, BinOut::kIndeterminate},  // inside bin 2 by value only
        {9.51, 0.02, 0, BinOut::kIndeterminate},  // a hair below 9.5 at its low end
        {10.5, 0.0, 2, BinOut::kNone},            // no uncertainty: as by value
        {10.6, 0.05, 0, BinOut::kHigh},           // out by value: as by value
        {9.0, 2.0, 0, BinOut::kLow},              // however wide the interval
        {10.0, std::nan(""), 0, BinOut::kIndeterminate},
        {std::nan(""), 0.1, 0, BinOut::kBetween},
    };
    for (const auto& c : cases) {
        const BinJudgement j = judge_interval(two, c.pf, c.u);
        EXPECT_EQ(j.bin, c.bin) << c.pf << " ± " << c.u;
        EXPECT_EQ(j.out, c.out) << c.pf << " ± " << c.u;
    }
    // An interval worked out in doubles: 0.1 + 0.2 is a hair above 0.3,
    // which is still on the limit 0.3.
    const BinTable tight = guarded({{0.1, 0.3, "t"}});
    EXPECT_EQ(judge_interval(tight, 0.2, 0.1).bin, 1);
    EXPECT_EQ(judge_interval(tight, 0.2, 0.1000001).out, BinOut::kIndeterminate);
    // Unbounded sides hold any interval; a gap between bins is "between".
    const BinTable open = guarded({{-kInf, 5, "a"}, {20, kInf, "b"}});
    EXPECT_EQ(judge_interval(open, 1, 3).bin, 1);
    EXPECT_EQ(judge_interval(open, 1e9, 1e8).bin, 2);
    EXPECT_EQ(judge_interval(open, 10, 0.1).out, BinOut::kBetween);
    EXPECT_EQ(judge_interval(open, 4.9, 0.2).out, BinOut::kIndeterminate);
}

TEST(GuardedBins, RuleOfTheTableAndItsCounts) {
    BinTable table = guarded({{9.8, 10.2, "±2%"}});
    EXPECT_EQ(judge_reading(table, 10.15, 0.1).out, BinOut::kIndeterminate);
    table.guarded = false;
    EXPECT_EQ(judge_reading(table, 10.15, 0.1).bin, 1);

    BinCounts counts = begin_bin_counts();
    count_judgement(&counts, BinJudgement{0, BinOut::kIndeterminate});
    count_judgement(&counts, BinJudgement{1, BinOut::kNone});
    EXPECT_EQ(counts.indeterminate, 1);
    EXPECT_STREQ(bin_out_name(BinOut::kIndeterminate), "indeterminate");
    EXPECT_EQ(format_bin_counts(table, counts),
              "counts: bin 1: 1, low: 0, high: 0, between: 0, failed: 0");
    table.guarded = true;
    EXPECT_EQ(format_bin_counts(table, counts),
              "counts: bin 1: 1, low: 0, high: 0, between: 0, indeterminate: 1, failed: 0");
    EXPECT_EQ(format_judgement(table, BinJudgement{0, BinOut::kIndeterminate}),
              "out of bins: indeterminate");
}

}  // namespace
