// Times in seconds written in decimal digits, as analyzers' text exports
// write them ("0.000012340", "-0.5"): each kept as the whole number its
// digits make and the count of digits after the point, so that the
// distance between two, and the unit of time it is counted in, are exact
// for the sample grid (see time_grid.h).
#pragma once

#include <cstdint>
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

// An optional sign, digits, and an optional point with digits after it
// ("1", "0.5", "-0.000001", "2."); false for anything else.
bool parse_decimal_time(std::string_view text, DecimalTime* time);

// -1, 0 or 1 as a lies before, at or after b.
int compare_decimal_times(DecimalTime a, DecimalTime b);

// a - b (a not before b) as a count of units of 10^-digits s, digits the
// more of the two times'; false where the count does not fit 64 bits.
bool decimal_units_after(DecimalTime a, DecimalTime b, uint64_t* units, int* digits);

// 10^-digits s as a unit of time.
TimeUnit decimal_unit(int digits);
