// Times in decimal digits: parsed, compared and subtracted in 128 bits,
// which hold the product of any 18-digit mantissa and the power of ten
// that brings two times to the same unit.
#include "measure/decimal_time.h"

namespace {

__extension__ typedef __int128 Wide;

Wide power_of_ten(int n) {
    Wide p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// a - b in units of 10^-digits s, digits the more of the two.
Wide difference(DecimalTime a, DecimalTime b, int* digits) {
    *digits = a.digits > b.digits ? a.digits : b.digits;
    return Wide{a.mantissa} * power_of_ten(*digits - a.digits) -
           Wide{b.mantissa} * power_of_ten(*digits - b.digits);
}

}  // namespace

bool parse_decimal_time(std::string_view text, DecimalTime* time) {
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) at = 1;
    int64_t mantissa = 0;
    int digits = 0, total = 0;
    bool point = false;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9' || ++total > kMaxDecimalTimeDigits) return false;
        mantissa = mantissa * 10 + (c - '0');
        if (point) ++digits;
    }
    if (total == 0) return false;
    if (at < text.size()) {
        // An exponent, as a time in floating point may be written: "1.5e-06".
        std::string_view exponent = text.substr(at + 1);
        const bool down = !exponent.empty() && exponent[0] == '-';
        if (down || (!exponent.empty() && exponent[0] == '+')) exponent.remove_prefix(1);
        if (exponent.empty() || exponent.size() > 3) return false;
        int power = 0;
        for (char c : exponent) {
            if (c < '0' || c > '9') return false;
            power = power * 10 + (c - '0');
        }
        digits += down ? power : -power;
        for (; digits < 0; ++digits) {
            if (mantissa > kMaxDecimalMantissa / 10) return false;
            mantissa *= 10;
        }
        if (digits > kMaxDecimalTimeDigits + 1) return false;
    }
    *time = DecimalTime{negative ? -mantissa : mantissa, digits};
    return true;
}

std::string decimal_time_problem(std::string_view field) {
    size_t at = field.size() > 0 && (field[0] == '+' || field[0] == '-') ? 1 : 0;
    size_t digits = 0;
    bool point = false, exponent = false, exponent_digits = false, well_formed = true;
    for (; at < field.size() && well_formed; ++at) {
        const char c = field[at];
        if (c >= '0' && c <= '9') {
            if (exponent) {
                exponent_digits = true;
            } else {
                ++digits;
            }
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'e' || c == 'E') && !exponent && digits > 0) {
            exponent = true;
            if (at + 1 < field.size() && (field[at + 1] == '+' || field[at + 1] == '-')) ++at;
        } else {
            well_formed = false;
        }
    }
    const std::string text(field.substr(0, 40));
    if (!well_formed || digits == 0 || (exponent && !exponent_digits)) {
        return "not a time in seconds: '" + text + "'";
    }
    if (digits > static_cast<size_t>(kMaxDecimalTimeDigits)) {
        return "the time '" + text + "' has more than " + std::to_string(kMaxDecimalTimeDigits) +
               " digits, more than are read";
    }
    return "the time '" + text + "' is beyond what is read: at most " +
           std::to_string(kMaxDecimalTimeDigits) + " digits, " +
           std::to_string(kMaxDecimalTimeDigits + 1) + " after the point with the exponent counted";
}

int compare_decimal_times(DecimalTime a, DecimalTime b) {
    int digits = 0;
    const Wide d = difference(a, b, &digits);
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

bool decimal_units_after(DecimalTime a, DecimalTime b, uint64_t* units, int* digits) {
    const Wide d = difference(a, b, digits);
    if (d < 0 || d > static_cast<Wide>(UINT64_MAX)) return false;
    *units = static_cast<uint64_t>(d);
    return true;
}

TimeUnit decimal_unit(int digits) {
    return TimeUnit{1, static_cast<uint64_t>(power_of_ten(digits))};
}
