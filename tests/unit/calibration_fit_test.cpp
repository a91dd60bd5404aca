// The calibration line against a least-squares computation of the test's
// own (raw sums in long double, the textbook closed form), its residuals,
// the swapped references, and the block's whole-ns points.
#include "measure/calibration_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/range_table_writer.h"

namespace {

// The delay in ns as intercept + slope * capacitance in pF.
struct Line {
    double slope;
    double intercept;
};

// Needs two different capacitances, otherwise n * sxx - sx * sx is zero. For (1, 3) and (3, 7) the
// sums are 4, 10, 10 and 24, so the slope is (48 - 40) / (20 - 16) = 2 and the intercept (10 - 8)
// / 2 = 1.
Line least_squares(const std::vector<CalibrationReference>& refs) {
    long double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const CalibrationReference& r : refs) {
        const long double x = r.capacitance_pf, y = r.delay_ns;
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const long double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {static_cast<double>(slope), static_cast<double>((sy - slope * sx) / n)};
}

// A deterministic spread of noise in ns.
const double kNoise[] = {0.8, -1.1, 0.3, 1.4, -0.9, -0.5, 0.6};

// Noise is taken in turn from the seven entries and starts over after them, so a longer list still
// gives the same references on each run. 10 pF at 52.8 ns a pF over 970 ns with scale 1 becomes
// 970 + 528 + 0.8 = 1498.8.
std::vector<CalibrationReference> on_line(const std::vector<double>& caps, double slope,
                                          double intercept, double noise_scale) {
    std::vector<CalibrationReference> refs;
    for (size_t i = 0; i < caps.size(); ++i) {
        refs.push_back({caps[i], intercept + slope * caps[i] + noise_scale * kNoise[i % 7]});
    }
    return refs;
}

}  // namespace

TEST(CalibrationFit, LineResidualsAndWarning) {
    struct Case {
        const char* what;
        std::vector<CalibrationReference> refs;
        int64_t clock_ns;
        bool warns;
    } cases[] = {
        {"two points", {{22.0, 2130.0}, {330.0, 18400.0}}, 10, false},
        {"five points with noise", on_line({10, 47, 100, 220, 470}, 52.8, 970.0, 1.0), 10, false},
        {"a capacitance given twice", {{10, 1500}, {10, 1504}, {50, 3634}, {100, 6300}}, 10, false},
        {"ten points over decades",
         on_line({1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}, 3.5, -40.0, 2.0), 4, false},
        // 220 pF labelled 100 pF: its delay lies far off the others' line.
        {"a mislabelled reference", {{10, 1498}, {47, 3452}, {100, 12586}, {470, 25786}}, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CalibrationFit fit = fit_calibration(c.refs, c.clock_ns);
        const Line expected = least_squares(c.refs);
        ASSERT_TRUE(fit.valid);
        EXPECT_NEAR(fit.slope_ns_per_pf, expected.slope, 1e-12 * expected.slope);
        // The tolerance follows the size of the delays, up to about 25800 ns, and not that of the
        // intercept, which is a small difference of large numbers.
        EXPECT_NEAR(fit.intercept_ns, expected.intercept, 1e-9 * 30000);
        // The capacitance that one clock tick stands for: 10 ns at 52.8 ns a pF is about 0.19 pF.
        EXPECT_DOUBLE_EQ(fit.resolution_pf, c.clock_ns / expected.slope);
        double sum_squares = 0, worst = 0;
        for (size_t i = 0; i < c.refs.size(); ++i) {
            // Runs the line backwards, from delay to capacitance, so residuals are in pF: what the
            // line reads less what the label says. A delay of 1498.8 on 52.8 and 970 reads about
            // 10.015, a residual of +0.015.
            const double fitted = (c.refs[i].delay_ns - expected.intercept) / expected.slope;
            const double residual = fitted - c.refs[i].capacitance_pf;
            EXPECT_NEAR(fit.fitted_pf[i], fitted, 1e-9);
            EXPECT_NEAR(fit.residual_pf[i], residual, 1e-9);
            EXPECT_NEAR(fit.residual_percent[i], residual / c.refs[i].capacitance_pf * 100, 1e-9);
            sum_squares += residual * residual;
            // Compares sizes but keeps the sign, so a reading too low stays negative.
            if (std::fabs(residual) > std::fabs(worst)) worst = residual;
        }
        EXPECT_EQ(fit.has_residual_sd, c.refs.size() >= 3);
        if (fit.has_residual_sd) {
            // The line has used up two degrees of freedom, hence n - 2. With two points that is
            // zero, which is why they have no deviation.
            EXPECT_NEAR(fit.residual_sd_pf, std::sqrt(sum_squares / (c.refs.size() - 2)), 1e-9);
        }
        EXPECT_NEAR(fit.worst_residual_pf, worst, 1e-9);
        // Exact on purpose: worst_index must point at the very residual reported.
        EXPECT_EQ(fit.worst_residual_pf, fit.residual_pf[fit.worst_index]);
        EXPECT_EQ(fit.worst_exceeds_resolution, c.warns);
    }
}

TEST(CalibrationFit, TwoPointsLieOnTheLine) {
    const CalibrationFit fit = fit_calibration({{22.0, 2130.0}, {330.0, 18400.0}}, 10);
    EXPECT_DOUBLE_EQ(fit.slope_ns_per_pf, 16270.0 / 308.0);
    EXPECT_NEAR(fit.residual_pf[0], 0.0, 1e-9);
    EXPECT_NEAR(fit.residual_pf[1], 0.0, 1e-9);
}

// A fit whose delays do not rise with capacitance is not valid. A pair is swapped when its larger
// capacitance has the shorter delay; equal delays give no line but no pair to blame either.
TEST(CalibrationFit, InvalidFitsNameTheSwappedReferences) {
    struct Case {
        const char* what;
        std::vector<CalibrationReference> refs;
        std::vector<std::pair<size_t, size_t>> swapped;  // (smaller, larger)
    } cases[] = {
        {"two swapped", {{22, 18400}, {330, 2130}}, {{0, 1}}},
        {"given in falling order", {{330, 2130}, {22, 18400}}, {{1, 0}}},
        {"all delays equal", {{10, 1000}, {100, 1000}, {50, 1000}}, {}},
        {"the two largest swapped and a dominant one",
         {{10, 9000}, {100, 1500}, {200, 1400}},
         {{0, 1}, {0, 2}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(fit_calibration(c.refs, 10).valid);
        // Pairs hold positions in refs, smaller capacitance first, so references given in falling
        // order give {1, 0}. The comparison covers the order of the pairs too.
        std::vector<std::pair<size_t, size_t>> found;
        for (const SwappedPair& pair : find_swapped_references(c.refs)) {
            found.push_back({pair.smaller, pair.larger});
        }
        EXPECT_EQ(found, c.swapped);
    }
}

// Counts different capacitances, not references: 10 pF measured twice leaves the slope undefined.
TEST(CalibrationFit, TwoCapacitancesNeeded) {
    EXPECT_FALSE(has_two_capacitances({{10, 100}}));
    EXPECT_FALSE(has_two_capacitances({{10, 100}, {10, 200}}));
    EXPECT_TRUE(has_two_capacitances({{10, 100}, {10, 200}, {20, 300}}));
}

// The block's points: whole-ns delays rounded as the issue of the file
// asks, capacitances on the fitted line, and the line the reader would make
// of the written text equal to the fit.
TEST(CalibrationBlock, PointsAndTheLineTheyMake) {
    struct Case {
        const char* what;
        double slope, intercept, smallest, largest;
        BlockProblem problem;
        int32_t delay1, delay2;
    } cases[] = {
        {"plain", 52.825, 967.3, 22, 330, BlockProblem::kNone, 2129, 18400},
        {"halves away from zero", 2.0, 0.5, 1.0, 10.0, BlockProblem::kNone, 3, 21},
        {"halves away from zero below 0", 2.0, -10.5, 1.0, 10.0, BlockProblem::kNone, -9, 10},
        {"first point moved above the intercept", 1.0, 100.2, 0.25, 50, BlockProblem::kNone, 101,
         150},
        {"first point at a whole intercept", 0.5, 100.0, 0.5, 50, BlockProblem::kNone, 101, 125},
        {"span below one ns", 0.01, 100.0, 10, 50, BlockProblem::kSpanBelowOneNs, 0, 0},
        {"moved point meets the second", 1.0, 100.2, 0.1, 0.6, BlockProblem::kSpanBelowOneNs, 0, 0},
        {"beyond the file's numbers", 1e6, 0.0, 1, 1e4, BlockProblem::kDelayOutOfRange, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the slope and intercept are filled in; the block is worked out from these and the
        // two capacitances.
        CalibrationFit fit{};
        fit.valid = true;
        fit.slope_ns_per_pf = c.slope;
        fit.intercept_ns = c.intercept;
        const CalibrationBlock block = make_calibration_block(fit, c.smallest, c.largest);
        ASSERT_EQ(block.problem, c.problem);
        // With a problem reported there are no points to compare; the zeros in those rows only
        // fill the columns.
        if (c.problem != BlockProblem::kNone) continue;
        EXPECT_EQ(block.delay1_ns, c.delay1);
        EXPECT_EQ(block.delay2_ns, c.delay2);
        EXPECT_GT(block.cap1_pf, 0.0);
        // As written and read back, the two points give the fitted line.
        const double cap1 = strtod(format_block_capacitance(block.cap1_pf).c_str(), nullptr);
        const double cap2 = strtod(format_block_capacitance(block.cap2_pf).c_str(), nullptr);
        // Exact equality: the text must carry enough digits for reading to give back the same
        // double.
        EXPECT_EQ(cap1, block.cap1_pf);
        EXPECT_EQ(cap2, block.cap2_pf);
        const double slope = (block.delay2_ns - block.delay1_ns) / (cap2 - cap1);
        EXPECT_NEAR(slope, c.slope, 1e-9 * c.slope);
        // Scaled by the larger delay, as an intercept near zero would leave no room for rounding.
        EXPECT_NEAR(block.delay1_ns - slope * cap1, c.intercept, 1e-9 * std::fabs(block.delay2_ns));
    }
}
