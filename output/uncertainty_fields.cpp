// The uncertainty's words, digits and JSON objects for every writer.
#include "output/uncertainty_fields.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "measure/measurement.h"

std::string uncertainty_digits(double value) {
    if (!std::isfinite(value)) return "-";
    int decimals = 0;
    if (value > 0.0) {
        const int exponent = static_cast<int>(std::floor(std::log10(value)));
        decimals = exponent < 1 ? 1 - exponent : 0;
    }
    char text[400];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string coverage_text(double coverage) {
    char text[64];
    snprintf(text, sizeof text, "%g", coverage);
    return text;
}

std::string uncertainty_line(const UncertaintyBudget& budget, double capacitance_pf) {
    const bool micro = capacitance_pf >= kMicrofaradFromPf;
    const double unit = micro ? 1000000.0 : 1.0;
    const std::string name = micro ? " uF" : " pF";
    std::string line = "uncertainty U= " + uncertainty_digits(budget.expanded_pf / unit) + name +
                       " (k=" + coverage_text(budget.coverage) +
                       "): delay u= " + uncertainty_digits(budget.delay_pf / unit) + name;
    if (budget.stated) {
        line += ", calibration u= " + uncertainty_digits(budget.calibration_pf / unit) + name;
    } else {
        line += ", calibration not stated";
    }
    return line;
}

std::string statement_text(const CalibrationStatement& statement) {
    const int64_t freedom = statement_degrees_of_freedom(statement);
    char text[512];
    char sigma_kind[64];
    if (statement.references > 2) {
        snprintf(sigma_kind, sizeof sigma_kind, "%" PRId64 " degree%s of freedom", freedom,
                 freedom == 1 ? "" : "s");
    } else {
        snprintf(sigma_kind, sizeof sigma_kind, "type B, no degrees of freedom");
    }
    snprintf(text, sizeof text,
             "n= %" PRId64
             ", mean= %.6g pF, Sxx= %.6g pF^2, sigma= %.4g ns (%s), "
             "reference tolerance= %g%%",
             statement.references, statement.mean_pf, statement.sxx_pf2, statement.sigma_ns,
             sigma_kind, statement.tolerance_percent);
    return text;
}

Json coverage_json(double coverage) {
    if (coverage == std::floor(coverage)) return Json(static_cast<int64_t>(coverage));
    return Json(coverage);
}

Json uncertainty_json(const UncertaintyBudget& budget) {
    Json object;
    object["expanded_pf"] = json_number(budget.expanded_pf);
    object["k"] = coverage_json(budget.coverage);
    object["delay_pf"] = json_number(budget.delay_pf);
    object["calibration_pf"] = budget.stated ? json_number(budget.calibration_pf) : Json();
    object["calibration_stated"] = budget.stated;
    return object;
}

Json statement_json(const CalibrationStatement& statement) {
    Json object;
    object["references"] = statement.references;
    object["mean_pf"] = json_number(statement.mean_pf);
    object["sxx_pf2"] = json_number(statement.sxx_pf2);
    object["sigma_ns"] = json_number(statement.sigma_ns);
    object["degrees_of_freedom"] =
        statement.references > 2 ? Json(statement_degrees_of_freedom(statement)) : Json();
    object["ref_tolerance_percent"] = json_number(statement.tolerance_percent);
    return object;
}
