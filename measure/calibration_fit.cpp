// The least-squares calibration line and its range table points.
#include "measure/calibration_fit.h"

#include <cmath>

namespace {

// A whole-ns delay of the file: parse_int reads 32 bits.
bool fits_file_delay(double delay_ns) {
    return delay_ns >= static_cast<double>(INT32_MIN) + 1.0 &&
           delay_ns <= static_cast<double>(INT32_MAX);
}

double capacitance_at(const CalibrationFit& fit, double delay_ns) {
    return (delay_ns - fit.intercept_ns) / fit.slope_ns_per_pf;
}

}  // namespace

bool has_two_capacitances(const std::vector<CalibrationReference>& references) {
    for (const CalibrationReference& reference : references) {
        if (reference.capacitance_pf != references.front().capacitance_pf) return true;
    }
    return false;
}

CalibrationFit fit_calibration(const std::vector<CalibrationReference>& references,
                               double clock_period_ns) {
    CalibrationFit fit{};
    const double n = static_cast<double>(references.size());
    double mean_pf = 0.0;
    double mean_ns = 0.0;
    for (const CalibrationReference& reference : references) {
        mean_pf += reference.capacitance_pf / n;
        mean_ns += reference.delay_ns / n;
    }
    // Sums about the means: capacitances of a range often share many
    // leading digits, which plain sums of squares would cancel away.
    double sxx = 0.0;
    double sxy = 0.0;
    for (const CalibrationReference& reference : references) {
        const double dx = reference.capacitance_pf - mean_pf;
        sxx += dx * dx;
        sxy += dx * (reference.delay_ns - mean_ns);
    }
    fit.slope_ns_per_pf = sxy / sxx;
    fit.intercept_ns = mean_ns - fit.slope_ns_per_pf * mean_pf;
    fit.valid = std::isfinite(fit.slope_ns_per_pf) && fit.slope_ns_per_pf > 0.0 &&
                std::isfinite(fit.intercept_ns);
    if (!fit.valid) return fit;

    fit.resolution_pf = clock_period_ns / fit.slope_ns_per_pf;
    double sum_squares = 0.0;
    for (size_t i = 0; i < references.size(); ++i) {
        const double given = references[i].capacitance_pf;
        const double fitted = capacitance_at(fit, references[i].delay_ns);
        const double residual = fitted - given;
        fit.fitted_pf.push_back(fitted);
        fit.residual_pf.push_back(residual);
        fit.residual_percent.push_back(residual / given * 100.0);
        sum_squares += residual * residual;
        if (std::fabs(residual) > std::fabs(fit.residual_pf[fit.worst_index])) {
            fit.worst_index = i;
        }
    }
    fit.has_residual_sd = references.size() >= 3;
    if (fit.has_residual_sd) fit.residual_sd_pf = std::sqrt(sum_squares / (n - 2.0));
    fit.worst_residual_pf = fit.residual_pf[fit.worst_index];
    fit.worst_exceeds_resolution = std::fabs(fit.worst_residual_pf) > fit.resolution_pf;
    return fit;
}

std::vector<SwappedPair> find_swapped_references(
    const std::vector<CalibrationReference>& references) {
    std::vector<SwappedPair> pairs;
    for (size_t i = 0; i < references.size(); ++i) {
        for (size_t j = i + 1; j < references.size(); ++j) {
            const CalibrationReference& a = references[i];
            const CalibrationReference& b = references[j];
            if (a.capacitance_pf < b.capacitance_pf && a.delay_ns > b.delay_ns) {
                pairs.push_back({i, j});
            } else if (b.capacitance_pf < a.capacitance_pf && b.delay_ns > a.delay_ns) {
                pairs.push_back({j, i});
            }
        }
    }
    return pairs;
}

CalibrationBlock make_calibration_block(const CalibrationFit& fit, double smallest_pf,
                                        double largest_pf) {
    CalibrationBlock block{};
    double delay1 = std::round(fit.intercept_ns + fit.slope_ns_per_pf * smallest_pf);
    const double delay2 = std::round(fit.intercept_ns + fit.slope_ns_per_pf * largest_pf);
    double cap1 = capacitance_at(fit, delay1);
    if (!(cap1 > 0.0)) {
        delay1 = std::floor(fit.intercept_ns) + 1.0;
        cap1 = capacitance_at(fit, delay1);
    }
    if (!fits_file_delay(delay1) || !fits_file_delay(delay2)) {
        block.problem = BlockProblem::kDelayOutOfRange;
        return block;
    }
    if (!(delay2 > delay1)) {
        block.problem = BlockProblem::kSpanBelowOneNs;
        return block;
    }
    block.problem = BlockProblem::kNone;
    block.cap1_pf = cap1;
    block.delay1_ns = static_cast<int32_t>(delay1);
    block.cap2_pf = capacitance_at(fit, delay2);
    block.delay2_ns = static_cast<int32_t>(delay2);
    return block;
}
