// How the command line shows an uncertainty and a calibration statement:
// the text report's words and digits and the JSON objects, shared by the
// records of a measurement, the listing of the range slots and the report
// of --calibrate.
#pragma once

#include <string>

#include "measure/uncertainty.h"
#include "output/json_record.h"

// An uncertainty to two significant digits without an exponent ("0.15",
// "0.073", "12"), or "-" where it is no finite number.
std::string uncertainty_digits(double value);

// A coverage factor as given: "2", "2.5", "1.96".
std::string coverage_text(double coverage);

// The text report's line after the capacitance, without its line end, in
// the capacitance's unit (uF from where the report shows uF):
// "uncertainty U= 0.15 pF (k=2): delay u= 0.073 pF, calibration not stated".
std::string uncertainty_line(const UncertaintyBudget& budget, double capacitance_pf);

// A statement's figures in words, without a line end: "n= 3, mean= 129.3
// pF, Sxx= 5.74e+04 pF^2, sigma= 9.63 ns (1 degree of freedom), reference
// tolerance= 0%".
std::string statement_text(const CalibrationStatement& statement);

// The coverage factor as JSON: a whole one as an integer.
Json coverage_json(double coverage);

// A record's "uncertainty" object.
Json uncertainty_json(const UncertaintyBudget& budget);

// A statement's figures as an object: references, mean_pf, sxx_pf2,
// sigma_ns, degrees_of_freedom (null for two references), ref_tolerance_percent.
Json statement_json(const CalibrationStatement& statement);
