// Decimal conversions shared by the menu and both text-file readers.
#pragma once

#include <cstdint>

// As the standard atoi: leading white space, an optional sign, the digits up
// to the first other character; no digits give 0. Unlike atoi it is defined
// for every input: text beyond the 32-bit range saturates at INT32_MIN or
// INT32_MAX.
int32_t parse_int(const char* text);

// Whether parse_int saturates on text: its number lies beyond the 32-bit
// range.
bool parse_int_saturates(const char* text);

// As the standard atof: text without a number gives 0.0.
double parse_real(const char* text);
