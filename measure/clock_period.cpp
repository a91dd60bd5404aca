// The sample clock's period as an exact fraction of ns.
#include "measure/clock_period.h"

#include <cmath>
#include <string>

#include "measure/capacitance_text.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

// Digits after the point that a period or rate may have: a nanosecond to
// nine places is an attosecond, finer than any clock.
constexpr size_t kMaxFractionDigits = 9;

Wide greatest_common_divisor(Wide a, Wide b) {
    while (b != 0) {
        const Wide r = a % b;
        a = b;
        b = r;
    }
    return a;
}

Wide power_of_ten(int exponent) {
    Wide value = 1;
    for (int i = 0; i < exponent; ++i) value *= 10;
    return value;
}

// A decimal number's digits with the point taken out, and the digits after
// it: "41.6667" is 416667 and 4. false for more than 28 digits in all, or
// more than kMaxFractionDigits after the point.
bool decimal_digits(const std::string& text, Wide* digits, int* fraction_digits) {
    double ignored = 0.0;
    if (!parse_decimal_text(text, false, &ignored)) return false;
    const size_t point = text.find('.');
    const size_t after = point == std::string::npos ? 0 : text.size() - point - 1;
    if (after > kMaxFractionDigits) return false;
    Wide value = 0;
    int count = 0;
    for (char c : text) {
        if (c == '.') continue;
        // Leading zeros add nothing; more than 28 digits that count would
        // come near the limits of the checks in 128 bits.
        if (value != 0 || c != '0') ++count;
        if (count > 28) return false;
        value = value * 10 + static_cast<Wide>(c - '0');
    }
    *digits = value;
    *fraction_digits = static_cast<int>(after);
    return true;
}

// numerator / denominator ns into period: in lowest terms, in range, and
// fitting its fields.
int make_period(Wide numerator, Wide denominator, ClockPeriod* period) {
    if (numerator == 0 || denominator == 0) return kPeriodOutOfRange;
    // 0.001 ns <= numerator / denominator <= kLongestPeriodNs; both sides
    // stay inside 128 bits for terms of at most 28 digits.
    if (numerator * 1000 < denominator ||
        numerator > denominator * static_cast<Wide>(kLongestPeriodNs)) {
        return kPeriodOutOfRange;
    }
    const Wide divisor = greatest_common_divisor(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
    if (numerator > INT64_MAX / 2 || denominator > INT64_MAX / 2) return kPeriodTooPrecise;
    *period = ClockPeriod{static_cast<int64_t>(numerator), static_cast<int64_t>(denominator)};
    return kPeriodRead;
}

std::string wide_text(Wide value) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return text;
}

}  // namespace

ClockPeriod whole_ns_period(int64_t ns) {
    return ClockPeriod{ns, 1};
}

int parse_period_ns(const std::string& text, ClockPeriod* period) {
    Wide digits = 0;
    int fraction_digits = 0;
    if (!decimal_digits(text, &digits, &fraction_digits)) return kPeriodMalformed;
    return make_period(digits, power_of_ten(fraction_digits), period);
}

int parse_sample_rate(const std::string& text, ClockPeriod* period) {
    std::string number = text;
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "Hz") == 0) {
        number.resize(number.size() - 2);
    }
    int exponent = 0;
    if (!number.empty()) {
        const char suffix = number.back();
        if (suffix == 'k') exponent = 3;
        if (suffix == 'M') exponent = 6;
        if (suffix == 'G') exponent = 9;
        if (exponent != 0) number.pop_back();
    }
    Wide digits = 0;
    int fraction_digits = 0;
    if (!decimal_digits(number, &digits, &fraction_digits)) return kPeriodMalformed;
    // The rate is digits * 10^(exponent - fraction_digits) Hz, the period
    // 10^9 / rate ns: 10^(9 + fraction_digits - exponent) / digits, the
    // power never below 0 as the exponent is never above 9.
    return make_period(power_of_ten(9 + fraction_digits - exponent), digits, period);
}

bool is_whole_ns(ClockPeriod period) {
    return period.denominator == 1;
}

double samples_ns(ClockPeriod period, int64_t count) {
    if (period.denominator == 1) {
        return static_cast<double>(period.numerator) * static_cast<double>(count);
    }
    const Wide product = static_cast<Wide>(count) * static_cast<Wide>(period.numerator);
    const Wide whole = product / period.denominator;
    const Wide rest = product % period.denominator;
    // The whole part exactly where a double holds it, then the rest.
    return static_cast<double>(static_cast<long double>(whole) +
                               static_cast<long double>(rest) /
                                   static_cast<long double>(period.denominator));
}

int64_t samples_in_ns(ClockPeriod period, double ns) {
    const long double count = static_cast<long double>(ns) *
                              static_cast<long double>(period.denominator) /
                              static_cast<long double>(period.numerator);
    return static_cast<int64_t>(std::llround(count));
}

std::string samples_ns_text(ClockPeriod period, int64_t count) {
    const Wide product = static_cast<Wide>(count) * static_cast<Wide>(period.numerator);
    const Wide denominator = static_cast<Wide>(period.denominator);
    Wide whole = product / denominator;
    const Wide rest = product % denominator;
    if (rest == 0) return wide_text(whole);
    // Thousandths, the half rounded up: counts are never negative.
    Wide thousandths = (rest * 2000 + denominator) / (2 * denominator);
    if (thousandths == 1000) {
        ++whole;
        thousandths = 0;
    }
    std::string fraction = wide_text(thousandths);
    return wide_text(whole) + "." + std::string(3 - fraction.size(), '0') + fraction;
}
