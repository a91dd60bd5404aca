// Decimal conversions with the behaviour of atoi and atof, made safe for
// numbers of any length.
#include "common/decimal.h"

#include <cstdlib>

namespace {

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Moves *text past leading white space and an optional sign, as atoi reads
// them; true for a minus.
bool skip_space_and_sign(const char** text) {
    while (is_c_space(**text)) ++*text;
    if (**text != '+' && **text != '-') return false;
    return *(*text)++ == '-';
}

}  // namespace

int32_t parse_int(const char* text) {
    const bool negative = skip_space_and_sign(&text);
    // Accumulate as a negative number: its range reaches INT32_MIN.
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value > INT32_MIN) value = value * 10 - (*text - '0');
        if (value < INT32_MIN) value = INT32_MIN;
    }
    if (!negative) value = value < -INT32_MAX ? INT32_MAX : -value;
    return static_cast<int32_t>(value);
}

bool parse_int_saturates(const char* text) {
    const bool negative = skip_space_and_sign(&text);
    // Digits beyond the 32-bit range need not be counted further.
    constexpr int64_t kBeyond = int64_t{1} << 32;
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9' && magnitude < kBeyond; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
    }
    return negative ? magnitude > -int64_t{INT32_MIN} : magnitude > INT32_MAX;
}

double parse_real(const char* text) {
    return strtod(text, nullptr);
}
