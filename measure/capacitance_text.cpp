// Capacitances from command-line text.
#include "measure/capacitance_text.h"

#include <cstdlib>
#include <string>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The units a capacitance may carry, the power of ten that takes each to
// pF, and its spelling in the tool's output. "µ" is U+00B5 MICRO SIGN in
// UTF-8; U+03BC GREEK SMALL LETTER MU reads the same. Both are written
// "uF" back, a spelling every output encoding has.
struct CapacitanceUnit {
    const char* text;
    int pf_exponent;
    const char* spelling;
};

const CapacitanceUnit kUnits[] = {
    {"pF", 0, "pF"},
    {"nF", 3, "nF"},
    {"uF", 6, "uF"},
    {"\xC2\xB5"
     "F",
     6, "uF"},
    {"\xCE\xBC"
     "F",
     6, "uF"},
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

bool split_capacitance_text(const std::string& text, bool allow_sign, CapacitanceText* split) {
    std::string number = text;
    int pf_exponent = 0;
    const char* spelling = "pF";
    for (const CapacitanceUnit& unit : kUnits) {
        const std::string suffix = unit.text;
        if (text.size() > suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            number = text.substr(0, text.size() - suffix.size());
            pf_exponent = unit.pf_exponent;
            spelling = unit.spelling;
            break;
        }
    }
    double ignored = 0.0;
    if (!parse_decimal_text(number, allow_sign, &ignored)) return false;
    split->number = number;
    split->pf_exponent = pf_exponent;
    split->unit = spelling;
    return true;
}

bool parse_capacitance_pf(const std::string& text, bool allow_sign, double* pf) {
    CapacitanceText split;
    if (!split_capacitance_text(text, allow_sign, &split)) return false;
    // The unit as an exponent of the decimal text, so that strtod rounds
    // the value once: 0.33nF is 330 exactly, not 0.33 times 1000.
    const std::string scaled = split.number + "e" + std::to_string(split.pf_exponent);
    *pf = strtod(scaled.c_str(), nullptr);
    return true;
}
