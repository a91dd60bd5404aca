// The budget of one reading: each standard uncertainty from its model,
// then their combination and expansion.
#include "measure/uncertainty.h"

#include <cmath>

double quantization_ns(double clock_period_ns) {
    return clock_period_ns / std::sqrt(6.0);
}

double repeatability_ns(double sd_ns, int64_t count) {
    if (count < 2) return 0.0;
    return sd_ns / std::sqrt(static_cast<double>(count));
}

double delay_uncertainty_ns(double clock_period_ns, double repeatability) {
    return std::hypot(quantization_ns(clock_period_ns), repeatability);
}

double fit_uncertainty_ns(const CalibrationStatement& statement, double capacitance_pf) {
    const double n = static_cast<double>(statement.references);
    const double offset = capacitance_pf - statement.mean_pf;
    return statement.sigma_ns * std::sqrt(1.0 / n + offset * offset / statement.sxx_pf2);
}

double reference_uncertainty_pf(const CalibrationStatement& statement, double capacitance_pf) {
    return std::fabs(capacitance_pf) * statement.tolerance_percent / 100.0 / std::sqrt(3.0);
}

UncertaintyBudget reading_uncertainty(const UncertaintyModel& model, double capacitance_pf,
                                      double repeatability_ns) {
    UncertaintyBudget budget = {};
    budget.stated = model.stated;
    budget.coverage = model.coverage;
    // A capacitance the calibration cannot give has no uncertainty either.
    if (!std::isfinite(capacitance_pf)) {
        const double none = std::nan("");
        budget.delay_pf = budget.calibration_pf = budget.combined_pf = budget.expanded_pf = none;
        return budget;
    }
    const double slope = model.slope_ns_per_pf;
    budget.delay_pf = delay_uncertainty_ns(model.clock_period_ns, repeatability_ns) / slope;
    double calibration_squared = 0.0;
    if (model.stated) {
        const double fit_pf = fit_uncertainty_ns(model.statement, capacitance_pf) / slope;
        const double reference_pf = reference_uncertainty_pf(model.statement, capacitance_pf);
        calibration_squared = fit_pf * fit_pf + reference_pf * reference_pf;
        budget.calibration_pf = std::sqrt(calibration_squared);
    }
    budget.combined_pf = std::sqrt(budget.delay_pf * budget.delay_pf + calibration_squared);
    budget.expanded_pf = model.coverage * budget.combined_pf;
    return budget;
}

int64_t statement_degrees_of_freedom(const CalibrationStatement& statement) {
    return statement.references > 2 ? statement.references - 2 : 0;
}

const char* statement_figures_problem(const CalibrationStatement& s) {
    if (s.references < 2) return "it counts fewer than two references";
    // A run gives its references as arguments: no calibration has more.
    if (s.references > kMostReferences) return "it counts more references than a calibration has";
    if (!std::isfinite(s.mean_pf)) return "its mean capacitance is not a finite number";
    if (!std::isfinite(s.sxx_pf2) || !(s.sxx_pf2 > 0.0)) {
        return "its sum of squares is not a finite number above 0";
    }
    if (!std::isfinite(s.sigma_ns) || s.sigma_ns < 0.0) {
        return "its sigma is not a finite number of at least 0";
    }
    if (!std::isfinite(s.tolerance_percent) || s.tolerance_percent < 0.0 ||
        s.tolerance_percent > 100.0) {
        return "its reference tolerance is not a percentage from 0 to 100";
    }
    return nullptr;
}

CalibrationStatement state_calibration(const std::vector<CalibrationReference>& references,
                                       const CalibrationFit& fit,
                                       const std::vector<double>& delay_uncertainty_ns,
                                       double tolerance_percent) {
    CalibrationStatement statement = {};
    const size_t n = references.size();
    statement.references = static_cast<int64_t>(n);
    statement.tolerance_percent = tolerance_percent;
    double sum = 0.0;
    for (const CalibrationReference& reference : references) sum += reference.capacitance_pf;
    statement.mean_pf = sum / static_cast<double>(n);
    double squares = 0.0;
    double residual_squares = 0.0;
    double own_squares = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const CalibrationReference& reference = references[i];
        const double offset = reference.capacitance_pf - statement.mean_pf;
        squares += offset * offset;
        const double residual = reference.delay_ns -
                                (fit.intercept_ns + fit.slope_ns_per_pf * reference.capacitance_pf);
        residual_squares += residual * residual;
        own_squares += delay_uncertainty_ns[i] * delay_uncertainty_ns[i];
    }
    statement.sxx_pf2 = squares;
    statement.sigma_ns = n > 2 ? std::sqrt(residual_squares / static_cast<double>(n - 2))
                               : std::sqrt(own_squares / static_cast<double>(n));
    return statement;
}
