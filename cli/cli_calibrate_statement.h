// What --calibrate states about the calibration it makes: the statement
// (the references' count, mean and sum of squares, sigma with its degrees
// of freedom, the references' tolerance), the expanded uncertainty a
// reading at the smallest and the largest reference would have through the
// new block, and the statement's line for cap_tbl.txt.
#pragma once

#include <string>
#include <vector>

#include "measure/calibration_fit.h"
#include "measure/uncertainty.h"
#include "output/json_record.h"

struct StatedCalibration {
    CalibrationStatement statement;
    std::string line;  // the statement's line, without a line end
    double smallest_pf;
    double largest_pf;
    UncertaintyBudget at_smallest;  // a reading of one pair there
    UncertaintyBudget at_largest;
};

// The statement of a valid fit and its block for slot: delay_uncertainty_ns
// holds each reference's own delay uncertainty (quantization, with --cycles
// its mean's repeatability too); the readings' uncertainties are those of
// one pair through the block's line at clock_period_ns with coverage.
StatedCalibration state_run(int slot, const std::vector<CalibrationReference>& references,
                            const std::vector<double>& delay_uncertainty_ns,
                            const CalibrationFit& fit, const CalibrationBlock& block,
                            double clock_period_ns, double coverage, double tolerance_percent);

// The report's two lines: the statement and the uncertainties at the
// smallest and the largest reference.
void print_statement_report(const StatedCalibration& stated);

// The JSON report's "statement", "uncertainty" and "statement_line".
void add_statement_json(Json* object, const StatedCalibration& stated);
