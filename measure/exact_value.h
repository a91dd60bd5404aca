// Exact rational numbers for judging a reading against a limit: a reading
// is a whole delay in samples, an exact clock period and a slot's decimal
// calibration, a limit is a decimal as the user wrote it, and a double for
// either would put a part that lies exactly on a limit a hair off it. The
// integers grow as needed, so no product of these ever overflows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/clock_period.h"

__extension__ typedef __int128 ExactWide;

// A whole number of any size: its magnitude in 32-bit limbs, the lowest
// first, without high zero limbs (zero has none).
struct BigInteger {
    bool negative = false;
    std::vector<uint32_t> limbs;
};

// numerator / denominator, the denominator above 0; not kept in lowest
// terms (comparisons cross-multiply).
struct ExactValue {
    BigInteger numerator;
    BigInteger denominator;
};

ExactValue exact_ratio(ExactWide numerator, ExactWide denominator);

// mantissa times ten to exponent.
ExactValue exact_decimal(ExactWide mantissa, int exponent);

// The value a finite double holds, exactly.
ExactValue exact_of_double(double value);

// The shortest decimal that reads back as value (finite): a decimal of up
// to 15 significant digits read into a double gives that decimal again, so
// this is the number as it was written wherever it was written so, or by
// this tool.
ExactValue exact_of_shortest_decimal(double value);

// That decimal as text: "10", "10.006762036914017", "0.0001", and with an
// exponent where plain digits would be too many ("1e+300").
std::string shortest_decimal_text(double value);

ExactValue exact_add(const ExactValue& a, const ExactValue& b);
ExactValue exact_subtract(const ExactValue& a, const ExactValue& b);
ExactValue exact_multiply(const ExactValue& a, const ExactValue& b);
// b not 0.
ExactValue exact_divide(const ExactValue& a, const ExactValue& b);

// -1, 0 or 1 as a is below, equal to or above b.
int exact_compare(const ExactValue& a, const ExactValue& b);

bool exact_is_negative(const ExactValue& value);

// The nearest double (for tests and messages).
double exact_to_double(const ExactValue& value);

// A capacitance on a two-point calibration line (cap1_pf at delay1_ns,
// cap2_pf at delay2_ns, each capacitance its shortest decimal) at a delay
// of delay_samples / count samples of period: the mean delay of count
// cycles, or with a count of 1 one delay. False when the line has no
// slope to divide by (equal delays, or a capacitance not finite).
bool exact_capacitance(double cap1_pf, int32_t delay1_ns, double cap2_pf, int32_t delay2_ns,
                       ClockPeriod period, int64_t delay_samples, int64_t count,
                       ExactValue* capacitance);

// The same through registered range slot index's calibration.
bool slot_capacitance_exact(int index, ClockPeriod period, int64_t delay_samples, int64_t count,
                            ExactValue* capacitance);
