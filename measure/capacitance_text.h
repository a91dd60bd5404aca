// Capacitances as people write them on a command line: a decimal number
// with an optional unit right after it (pF, nF, uF or µF), a bare number
// being pF. Shared by every option that takes a capacitance, so that the
// same text means the same value wherever it is given.
#pragma once

#include <string>

// Reads a decimal number written in digits only: an optional sign when
// signed is true, digits, and an optional fraction with digits on both
// sides of the point. No exponent, no hex, no blanks. Returns false for
// anything else.
bool parse_decimal_text(const std::string& text, bool allow_sign, double* value);

// A capacitance's text split at its unit.
struct CapacitanceText {
    std::string number;  // the decimal number as written, checked as parse_decimal_text does
    int pf_exponent;     // the power of ten that takes the number to pF: 0, 3 (nF) or 6 (uF)
    const char* unit;    // the unit in the tool's own spelling: "pF", "nF" or "uF"
};

// Splits "NUMBER[UNIT]" into its number and unit (none is pF). Returns
// false for a missing or malformed number, an unknown unit or anything
// after it.
bool split_capacitance_text(const std::string& text, bool allow_sign, CapacitanceText* split);

// Reads a capacitance "NUMBER[UNIT]" into pF, the double nearest to the
// value written; the number as parse_decimal_text reads it with
// allow_sign. Returns false where split_capacitance_text does.
bool parse_capacitance_pf(const std::string& text, bool allow_sign, double* pf);
