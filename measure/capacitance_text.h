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

// Reads a capacitance "NUMBER[UNIT]" into pF; the number as
// parse_decimal_text reads it with allow_sign. Returns false for a missing
// number, an unknown unit or anything after it.
bool parse_capacitance_pf(const std::string& text, bool allow_sign, double* pf);
