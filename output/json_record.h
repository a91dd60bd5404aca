// JSON as the command line writes it, shared by the JSON Lines writer and
// the calibration report: numbers that are not finite as null, one object
// a line.
#pragma once

#include <nlohmann/json.hpp>

#include "measure/clock_period.h"

using Json = nlohmann::ordered_json;

// A double as JSON writes it, or null when it is not finite.
Json json_number(double value);

// A clock period in ns: a whole one as the integer it is, another as its
// nearest double.
Json clock_period_json(ClockPeriod period);

// The object on one line of standard output.
void write_json_line(const Json& record);
