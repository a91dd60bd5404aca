// The checks of single option values that every option goes through:
// whole numbers in decimal digits, ranges read exactly, names from a list.
#include "cli/option_values.h"

#include <algorithm>
#include <charconv>

// Whole numbers in decimal digits only, as LOGCH and cap_tbl.txt write
// them: the number conversion behind the options would take "010" for 8
// and "0x0A" for 10. Leading zeros go before it sees the digits. Every
// numeric option goes through this one check.
CLI::Validator decimal_number() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
                return "'" + text + "' is not a whole number in decimal digits";
            }
            const size_t first = text.find_first_not_of('0');
            text = first == std::string::npos ? "0" : text.substr(first);
            return "";
        },
        "");
}

// A range check whose text stays out of the help: each option says its
// range in its own words. The digits are read exactly: a number past the
// 64 bits is out of range, never taken as the largest that fits (as the
// conversion behind the options would, so that --count 99999999999999999999
// counted to 9223372036854775807).
CLI::Validator quiet_range(int64_t low, int64_t high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            // The option's own words say the range (cli/option_errors).
            int64_t value = 0;
            const char* end = text.data() + text.size();
            const std::from_chars_result read = std::from_chars(text.data(), end, value);
            if (read.ec != std::errc() || read.ptr != end || value < low || value > high) {
                return text + " is out of range";
            }
            return "";
        },
        "");
}

// One of the names given, exactly.
CLI::Validator one_of(const std::vector<std::string>& names) {
    return CLI::Validator(
        [names](std::string& text) -> std::string {
            if (std::find(names.begin(), names.end(), text) != names.end()) return "";
            return "'" + text + "' is none of them";
        },
        "");
}
