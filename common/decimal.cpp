// Decimal conversions with the behaviour of atoi and atof, made safe for
// numbers of any length.
#include "common/decimal.h"

#include <cstdlib>

namespace {

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int32_t parse_int(const char* text) {
    while (is_c_space(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // Accumulate as a negative number: its range reaches INT32_MIN.
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value > INT32_MIN) value = value * 10 - (*text - '0');
        if (value < INT32_MIN) value = INT32_MIN;
    }
    if (!negative) value = value < -INT32_MAX ? INT32_MAX : -value;
    return static_cast<int32_t>(value);
}

double parse_real(const char* text) {
    return strtod(text, nullptr);
}
