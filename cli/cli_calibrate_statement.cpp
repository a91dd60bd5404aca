// The calibration's statement worked out for the report and the file.
#include "cli/cli_calibrate_statement.h"

#include <cmath>

#include "common/console.h"
#include "output/uncertainty_fields.h"
#include "settings/calibration_statement.h"

StatedCalibration state_run(int slot, const std::vector<CalibrationReference>& references,
                            const std::vector<double>& delay_uncertainty_ns,
                            const CalibrationFit& fit, const CalibrationBlock& block,
                            double clock_period_ns, double coverage, double tolerance_percent) {
    StatedCalibration stated = {};
    stated.statement = state_calibration(references, fit, delay_uncertainty_ns, tolerance_percent);
    stated.line = format_statement_line(slot, block, stated.statement);
    stated.smallest_pf = references.front().capacitance_pf;
    stated.largest_pf = stated.smallest_pf;
    for (const CalibrationReference& reference : references) {
        stated.smallest_pf = std::fmin(stated.smallest_pf, reference.capacitance_pf);
        stated.largest_pf = std::fmax(stated.largest_pf, reference.capacitance_pf);
    }
    // A reading goes through the block's line, as the menu and the command
    // line make it from the file.
    UncertaintyModel model;
    model.clock_period_ns = clock_period_ns;
    model.slope_ns_per_pf = (block.delay2_ns - block.delay1_ns) / (block.cap2_pf - block.cap1_pf);
    model.coverage = coverage;
    model.stated = true;
    model.statement = stated.statement;
    stated.at_smallest = reading_uncertainty(model, stated.smallest_pf, 0.0);
    stated.at_largest = reading_uncertainty(model, stated.largest_pf, 0.0);
    return stated;
}

void print_statement_report(const StatedCalibration& stated) {
    console_printf("statement: %s\n", statement_text(stated.statement).c_str());
    console_printf("uncertainty U (k=%s) of a reading: %s pF at %g pF, %s pF at %g pF\n",
                   coverage_text(stated.at_smallest.coverage).c_str(),
                   uncertainty_digits(stated.at_smallest.expanded_pf).c_str(), stated.smallest_pf,
                   uncertainty_digits(stated.at_largest.expanded_pf).c_str(), stated.largest_pf);
}

void add_statement_json(Json* object, const StatedCalibration& stated) {
    (*object)["statement"] = statement_json(stated.statement);
    Json uncertainty;
    uncertainty["k"] = coverage_json(stated.at_smallest.coverage);
    uncertainty["smallest_pf"] = json_number(stated.smallest_pf);
    uncertainty["expanded_at_smallest_pf"] = json_number(stated.at_smallest.expanded_pf);
    uncertainty["largest_pf"] = json_number(stated.largest_pf);
    uncertainty["expanded_at_largest_pf"] = json_number(stated.at_largest.expanded_pf);
    (*object)["uncertainty"] = uncertainty;
    (*object)["statement_line"] = stated.line;
}
