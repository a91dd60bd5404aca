// The uncertainty of a reading, after the GUM's law of propagation: the
// delay's quantization and repeatability, the calibration's fit and its
// references' tolerance, each a standard uncertainty, combined in quadrature
// and expanded by a coverage factor. Plain functions over small structs; the
// command line's writers show the budget, the menu never does.
#pragma once

#include <cstdint>
#include <vector>

#include "measure/calibration_fit.h"

// What a calibration from references states about its own line: the count
// n of references, their mean capacitance and the sum of squares of their
// deviations from it, the residual standard deviation of the fit in ns
// (with n = 2 the root mean square of the references' own delay
// uncertainties), and the references' tolerance in percent.
struct CalibrationStatement {
    int64_t references;
    double mean_pf;
    double sxx_pf2;
    double sigma_ns;
    double tolerance_percent;
};

// The coverage factor of the expanded uncertainty, unless asked otherwise,
// and the range it may be given in.
constexpr double kDefaultCoverage = 2.0;
constexpr double kLowestCoverage = 1.0;
constexpr double kHighestCoverage = 3.0;

// What a reading's budget is worked out from: the sample period, the
// slot's slope, the coverage factor, and the slot's calibration statement
// where it has one (the calibration part is unknown otherwise, not zero).
struct UncertaintyModel {
    double clock_period_ns = 0.0;
    double slope_ns_per_pf = 0.0;
    double coverage = kDefaultCoverage;
    bool stated = false;
    CalibrationStatement statement = {};
};

// One reading's budget in pF: the delay's part (u_delay / s), the
// calibration's part (meaningful only where stated), the combined standard
// uncertainty and the expanded one, k times it.
struct UncertaintyBudget {
    double delay_pf;
    bool stated;
    double calibration_pf;
    double combined_pf;
    double expanded_pf;
    double coverage;
};

// Quantization of one pair: both edges on the sample grid, off by up to one
// sample either way (a triangular distribution), T / sqrt(6) ns.
double quantization_ns(double clock_period_ns);

// Repeatability of a mean over count cycles whose delays have the sample
// standard deviation sd_ns: sd / sqrt(count), and 0 below two cycles.
double repeatability_ns(double sd_ns, int64_t count);

// The delay's standard uncertainty: quantization and repeatability in
// quadrature.
double delay_uncertainty_ns(double clock_period_ns, double repeatability);

// The fitted line's standard uncertainty in ns at capacitance_pf:
// sigma * sqrt(1/n + (C - mean)^2 / Sxx).
double fit_uncertainty_ns(const CalibrationStatement& statement, double capacitance_pf);

// The references' shared tolerance as a standard uncertainty at
// capacitance_pf: a rectangular half-width of P percent, C * P / 100 / sqrt(3).
double reference_uncertainty_pf(const CalibrationStatement& statement, double capacitance_pf);

// The budget of a reading of capacitance_pf (as the line gives it, before
// any clamping at 0) whose delay has the repeatability repeatability_ns
// (0 for one pair). A capacitance that is no finite number has none: every
// figure is then not a number.
UncertaintyBudget reading_uncertainty(const UncertaintyModel& model, double capacitance_pf,
                                      double repeatability_ns);

// The degrees of freedom of a statement's sigma: n - 2, and 0 for n = 2,
// whose sigma is of type B.
int64_t statement_degrees_of_freedom(const CalibrationStatement& statement);

// The most references a statement may count (nine digits), which keeps its
// line within one line of the range table file.
constexpr int64_t kMostReferences = 999999999;

// Why a statement's figures cannot be used, or nullptr when they can: two
// to kMostReferences references, a mean and a sum of squares that are
// finite (the sum above 0), a sigma and a tolerance that are finite and not
// negative, the tolerance at most 100 %.
const char* statement_figures_problem(const CalibrationStatement& statement);

// The statement of a calibration fitted through references (at least two
// capacitances): their count, mean and sum of squares; sigma the residual
// standard deviation in ns of the delays about the fitted line over n - 2,
// or with two references the root mean square of their own delay
// uncertainties delay_uncertainty_ns (one for each reference); and the
// references' tolerance in percent.
CalibrationStatement state_calibration(const std::vector<CalibrationReference>& references,
                                       const CalibrationFit& fit,
                                       const std::vector<double>& delay_uncertainty_ns,
                                       double tolerance_percent);
