// Capacitances from command-line text.
#include "measure/capacitance_text.h"

#include <cstdlib>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The units a capacitance may carry, and their size in pF. "µ" is U+00B5
// MICRO SIGN in UTF-8; U+03BC GREEK SMALL LETTER MU reads the same.
struct CapacitanceUnit {
    const char* text;
    double pf;
};

const CapacitanceUnit kUnits[] = {
    {"pF", 1.0},
    {"nF", 1e3},
    {"uF", 1e6},
    {"\xC2\xB5"
     "F",
     1e6},
    {"\xCE\xBC"
     "F",
     1e6},
};

}  // namespace

bool parse_decimal_text(const std::string& text, bool allow_sign, double* value) {
    size_t at = 0;
    if (allow_sign && at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t int_start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == int_start) return false;
    if (at < text.size() && text[at] == '.') {
        const size_t frac_start = ++at;
        while (at < text.size() && is_digit(text[at])) ++at;
        if (at == frac_start) return false;
    }
    if (at != text.size()) return false;
    // Plain decimal now, which strtod rounds correctly; the tool never
    // leaves the C locale for numbers, so the point is the decimal mark.
    *value = strtod(text.c_str(), nullptr);
    return true;
}

bool parse_capacitance_pf(const std::string& text, bool allow_sign, double* pf) {
    for (const CapacitanceUnit& unit : kUnits) {
        const std::string suffix = unit.text;
        if (text.size() > suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            double number = 0.0;
            if (!parse_decimal_text(text.substr(0, text.size() - suffix.size()), allow_sign,
                                    &number)) {
                return false;
            }
            *pf = number * unit.pf;
            return true;
        }
    }
    return parse_decimal_text(text, allow_sign, pf);
}
