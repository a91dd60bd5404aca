// Times in seconds written in decimal digits, as analyzers' text exports
// write them ("0.000012340", "-0.5"): each kept as the whole number its
// digits make and the count of digits after the point, so that the
// distance between two, and the unit of time it is counted in, are exact
// for the sample grid (see time_grid.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "measure/time_grid.h"

// mantissa / 10^digits s.
struct DecimalTime {
    int64_t mantissa;
    int digits;
};

// The most digits a time may have: more would not fit the 64 bits they are
// counted in, and no analyzer writes them.
constexpr int kMaxDecimalTimeDigits = 18;
constexpr int64_t kMaxDecimalMantissa = 999999999999999999;

// An optional sign, digits, an optional point with digits after it, and
// an optional exponent of up to three digits ("1", "0.5", "-0.000001",
// "2.", "1.5e-06"); false for anything else, and for a time whose digits
// after the point, the exponent counted, would be more than 19.
bool parse_decimal_time(std::string_view text, DecimalTime* time);

// Why parse_decimal_time could not read text, in plain English: a decimal
// with more digits than are read, one beyond what is read, or no decimal
// at all.
std::string decimal_time_problem(std::string_view text);

// -1, 0 or 1 as a lies before, at or after b.
int compare_decimal_times(DecimalTime a, DecimalTime b);

// a - b (a not before b) as a count of units of 10^-digits s, digits the
// more of the two times'; false where the count does not fit 64 bits.
bool decimal_units_after(DecimalTime a, DecimalTime b, uint64_t* units, int* digits);

// 10^-digits s as a unit of time.
TimeUnit decimal_unit(int digits);
