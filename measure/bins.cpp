// Bins of limits from the command line's text, and the judgement of a
// value against them (the running counts are in bin_counts.cpp).
#include "measure/bins.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "measure/capacitance_text.h"
#include "measure/exact_value.h"

namespace {

__extension__ typedef __int128 Wide;

const double kInfinity = std::numeric_limits<double>::infinity();

// "±" in UTF-8.
const char kPlusMinus[] = "\xC2\xB1";

// A decimal number held exactly: mantissa times ten to the exponent. A
// limit such as 10 pF - 2 % is worked out in these and rounded to a double
// once, so that it is the double nearest to the limit as written, the same
// one a value of that many pF would be read as.
struct Decimal {
    Wide mantissa;
    int exponent;
};

// Decimals with more digits than this are not held exactly; their limits
// are worked out in doubles instead (no one writes a tolerance so).
constexpr int kMaxExactDigits = 30;

// Reads number (as parse_decimal_text has checked it) times ten to
// extra_exponent. False when it has too many digits to hold.
bool read_decimal(const std::string& number, int extra_exponent, Decimal* decimal) {
    bool negative = false;
    Wide mantissa = 0;
    int digits = 0;
    int exponent = extra_exponent;
    bool in_fraction = false;
    for (char c : number) {
        if (c == '-') {
            negative = true;
        } else if (c == '.') {
            in_fraction = true;
        } else if (c >= '0' && c <= '9') {
            if (mantissa != 0 || c != '0') ++digits;
            if (digits > kMaxExactDigits) return false;
            mantissa = mantissa * 10 + (c - '0');
            if (in_fraction) --exponent;
        }
    }
    decimal->mantissa = negative ? -mantissa : mantissa;
    decimal->exponent = exponent;
    return true;
}

// Brings a decimal to a smaller exponent without changing its value.
// False when the mantissa would overflow.
bool scale_down(Decimal* decimal, int exponent) {
    for (; decimal->exponent > exponent; --decimal->exponent) {
        if (__builtin_mul_overflow(decimal->mantissa, Wide(10), &decimal->mantissa)) return false;
    }
    return true;
}

bool add_decimal(Decimal a, Decimal b, Decimal* sum) {
    const int exponent = a.exponent < b.exponent ? a.exponent : b.exponent;
    if (!scale_down(&a, exponent) || !scale_down(&b, exponent)) return false;
    sum->exponent = exponent;
    return !__builtin_add_overflow(a.mantissa, b.mantissa, &sum->mantissa);
}

bool multiply_decimal(const Decimal& a, const Decimal& b, Decimal* product) {
    product->exponent = a.exponent + b.exponent;
    return !__builtin_mul_overflow(a.mantissa, b.mantissa, &product->mantissa);
}

// The double nearest to a decimal: its digits handed to strtod, which
// rounds correctly.
double decimal_to_double(const Decimal& decimal) {
    Wide magnitude = decimal.mantissa < 0 ? -decimal.mantissa : decimal.mantissa;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    const std::string text =
        (decimal.mantissa < 0 ? "-" : "") + digits + "e" + std::to_string(decimal.exponent);
    return strtod(text.c_str(), nullptr);
}

// A deviation from the nominal as the user wrote it: a percentage of the
// nominal, or a capacitance.
struct Deviation {
    bool percent;
    CapacitanceText text;  // for a percentage the unit is unused, the exponent 0
};

// Reads "2%", "2" (a percentage too), or "0.5pF"; with a sign when
// allow_sign.
bool parse_deviation(const std::string& text, bool allow_sign, Deviation* deviation) {
    double ignored = 0.0;
    if (!text.empty() && text.back() == '%') {
        const std::string number = text.substr(0, text.size() - 1);
        if (!parse_decimal_text(number, allow_sign, &ignored)) return false;
        *deviation = Deviation{true, CapacitanceText{number, 0, "%"}};
        return true;
    }
    if (parse_decimal_text(text, allow_sign, &ignored)) {
        *deviation = Deviation{true, CapacitanceText{text, 0, "%"}};
        return true;
    }
    deviation->percent = false;
    return split_capacitance_text(text, allow_sign, &deviation->text);
}

// The deviation as the report shows it: "2%", "-0.5 pF".
std::string deviation_label(const Deviation& deviation) {
    if (deviation.percent) return deviation.text.number + "%";
    return deviation.text.number + " " + deviation.text.unit;
}

std::string capacitance_label(const CapacitanceText& text) {
    return text.number + " " + text.unit;
}

// A limit in pF: the double nearest to it, and the limit exactly. A limit
// of too many digits to hold as a decimal is worked out in doubles, and
// that double is then the limit.
struct Limit {
    double pf;
    ExactValue exact;
};

Limit exact_limit(const Decimal& decimal) {
    return Limit{decimal_to_double(decimal), exact_decimal(decimal.mantissa, decimal.exponent)};
}

Limit double_limit(double pf) {
    return Limit{pf, std::isfinite(pf) ? exact_of_double(pf) : ExactValue{}};
}

Limit capacitance_value(const CapacitanceText& text) {
    Decimal decimal;
    if (read_decimal(text.number, text.pf_exponent, &decimal)) return exact_limit(decimal);
    return double_limit(strtod(text.number.c_str(), nullptr) * std::pow(10.0, text.pf_exponent));
}

// The limit the nominal moved by a deviation (negative below it):
// nominal + deviation, or nominal times (100 + percentage) / 100.
Limit deviated_limit(const CapacitanceText& nominal, const Deviation& deviation, bool below) {
    Decimal c;
    Decimal d;
    if (read_decimal(nominal.number, nominal.pf_exponent, &c) &&
        read_decimal(deviation.text.number, deviation.text.pf_exponent, &d)) {
        if (below) d.mantissa = -d.mantissa;
        Decimal limit;
        if (deviation.percent) {
            Decimal factor;
            if (add_decimal(Decimal{100, 0}, d, &factor) && multiply_decimal(c, factor, &limit)) {
                limit.exponent -= 2;
                return exact_limit(limit);
            }
        } else if (add_decimal(c, d, &limit)) {
            return exact_limit(limit);
        }
    }
    const double nominal_pf = capacitance_value(nominal).pf;
    double change = capacitance_value(deviation.text).pf;
    if (below) change = -change;
    if (deviation.percent) return double_limit(nominal_pf * (100.0 + change) / 100.0);
    return double_limit(nominal_pf + change);
}

void set_limits(const Limit& low, const Limit& high, Bin* bin) {
    bin->low_pf = low.pf;
    bin->high_pf = high.pf;
    bin->low_exact = low.exact;
    bin->high_exact = high.exact;
}

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

// Splits "A:B" at its one colon; false when there is none or more.
bool split_pair(const std::string& text, std::string* first, std::string* second) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
        return false;
    }
    *first = text.substr(0, colon);
    *second = text.substr(colon + 1);
    return true;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

const char kToleranceForm[] =
    "a percentage such as 1% (or a bare 1), a capacitance such as 0.5pF, or low and high "
    "deviations with their signs such as -2%:+5%";

// One bin of --tolerance; "" or the error.
std::string make_tolerance_bin(const CapacitanceText& nominal, const std::string& item, Bin* bin) {
    const std::string what =
        "--tolerance: " + quoted(item) + " is not a tolerance (" + kToleranceForm + ")";
    std::string low_text;
    std::string high_text;
    if (split_pair(item, &low_text, &high_text)) {
        Deviation low;
        Deviation high;
        const auto has_sign = [](const std::string& side) {
            return !side.empty() && (side[0] == '+' || side[0] == '-');
        };
        if (!has_sign(low_text) || !has_sign(high_text) || !parse_deviation(low_text, true, &low) ||
            !parse_deviation(high_text, true, &high)) {
            return what;
        }
        set_limits(deviated_limit(nominal, low, false), deviated_limit(nominal, high, false), bin);
        bin->label = deviation_label(low) + " to " + deviation_label(high);
        return "";
    }
    Deviation deviation;
    if (!parse_deviation(item, false, &deviation)) return what;
    set_limits(deviated_limit(nominal, deviation, true), deviated_limit(nominal, deviation, false),
               bin);
    bin->label = kPlusMinus + deviation_label(deviation);
    return "";
}

// One bin of --limits; "" or the error.
std::string make_limit_bin(const std::string& item, Bin* bin) {
    const std::string what = "--limits: " + quoted(item) +
                             " is not LO:HI (capacitances with an optional unit pF, nF or uF, "
                             "an empty side unbounded)";
    std::string low_text;
    std::string high_text;
    if (!split_pair(item, &low_text, &high_text)) return what;
    if (low_text.empty() && high_text.empty()) {
        return "--limits: " + quoted(item) + " has no limit on either side";
    }
    CapacitanceText low;
    CapacitanceText high;
    if ((!low_text.empty() && !split_capacitance_text(low_text, false, &low)) ||
        (!high_text.empty() && !split_capacitance_text(high_text, false, &high))) {
        return what;
    }
    set_limits(low_text.empty() ? double_limit(-kInfinity) : capacitance_value(low),
               high_text.empty() ? double_limit(kInfinity) : capacitance_value(high), bin);
    if (low_text.empty()) {
        bin->label = "at most " + capacitance_label(high);
    } else if (high_text.empty()) {
        bin->label = "at least " + capacitance_label(low);
    } else {
        bin->label = capacitance_label(low) + " to " + capacitance_label(high);
    }
    return "";
}

std::string make_bins_from(const BinOptions& options, BinTable* table) {
    if (options.has_limits && (options.has_nominal || options.has_tolerance)) {
        return "give the bins either as --nominal with --tolerance or as --limits, not both";
    }
    if (options.has_tolerance && !options.has_nominal) {
        return "--tolerance needs --nominal, the value the tolerances are taken around";
    }
    if (options.has_nominal && !options.has_tolerance) {
        return "--nominal needs --tolerance, the bins around it";
    }
    if (!options.has_limits && !options.has_nominal) return "";

    const char* option = options.has_limits ? "--limits" : "--tolerance";
    const std::vector<std::string> items =
        split_list(options.has_limits ? options.limits : options.tolerance);
    if (items.size() > size_t(kMaxBins)) {
        return std::string(option) + " gives " + std::to_string(items.size()) +
               " bins; there can be at most " + std::to_string(kMaxBins);
    }
    CapacitanceText nominal;
    if (options.has_nominal) {
        if (!split_capacitance_text(options.nominal, false, &nominal)) {
            return "--nominal: " + quoted(options.nominal) +
                   " is not a capacitance (a number with an optional unit pF, nF or uF)";
        }
        table->has_nominal = true;
        table->nominal_pf = capacitance_value(nominal).pf;
        table->nominal_label = capacitance_label(nominal);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        if (item.empty()) {
            return std::string(option) + ": bin " + std::to_string(i + 1) + " is empty in " +
                   quoted(options.has_limits ? options.limits : options.tolerance);
        }
        Bin bin;
        const std::string error = options.has_limits ? make_limit_bin(item, &bin)
                                                     : make_tolerance_bin(nominal, item, &bin);
        if (!error.empty()) return error;
        // An infinity stands for an unbounded side only: a limit written so
        // large that it becomes one is no limit.
        const bool unbounded_low = options.has_limits && item[0] == ':';
        const bool unbounded_high = options.has_limits && item.back() == ':';
        if ((!unbounded_low && !std::isfinite(bin.low_pf)) ||
            (!unbounded_high && !std::isfinite(bin.high_pf))) {
            return std::string(option) + ": bin " + std::to_string(i + 1) + " (" + item +
                   ") has a limit beyond any capacitance";
        }
        if (std::isfinite(bin.low_pf) && std::isfinite(bin.high_pf) &&
            exact_compare(bin.low_exact, bin.high_exact) > 0) {
            return std::string(option) + ": bin " + std::to_string(i + 1) + " (" + item +
                   ") has its low limit above its high";
        }
        table->bins.push_back(bin);
    }
    return "";
}

}  // namespace

BinOptions no_bin_options() {
    return BinOptions{false, "", false, "", false, ""};
}

std::string make_bins(const BinOptions& options, BinTable* table) {
    *table = BinTable{{}, false, 0.0, ""};
    const std::string error = make_bins_from(options, table);
    if (!error.empty()) *table = BinTable{{}, false, 0.0, ""};
    return error;
}

BinJudgement judge_value(const BinTable& table, double pf) {
    double lowest = kInfinity;
    double highest = -kInfinity;
    for (size_t i = 0; i < table.bins.size(); ++i) {
        const Bin& bin = table.bins[i];
        if (pf >= bin.low_pf && pf <= bin.high_pf) return BinJudgement{int(i) + 1, BinOut::kNone};
        lowest = std::fmin(lowest, bin.low_pf);
        highest = std::fmax(highest, bin.high_pf);
    }
    if (pf < lowest) return BinJudgement{0, BinOut::kLow};
    if (pf > highest) return BinJudgement{0, BinOut::kHigh};
    return BinJudgement{0, BinOut::kBetween};
}

int compare_with_limit(const ExactValue& reading, double limit_pf, const ExactValue& limit) {
    if (limit_pf == -kInfinity) return 1;
    if (limit_pf == kInfinity) return -1;
    return exact_compare(reading, limit);
}

BinJudgement judge_exact(const BinTable& table, const ExactValue& reading) {
    bool below_all = true;
    bool above_all = true;
    for (size_t i = 0; i < table.bins.size(); ++i) {
        const Bin& bin = table.bins[i];
        const bool above_low = compare_with_limit(reading, bin.low_pf, bin.low_exact) >= 0;
        const bool below_high = compare_with_limit(reading, bin.high_pf, bin.high_exact) <= 0;
        if (above_low && below_high) return BinJudgement{int(i) + 1, BinOut::kNone};
        below_all = below_all && !above_low;
        above_all = above_all && !below_high;
    }
    if (below_all) return BinJudgement{0, BinOut::kLow};
    if (above_all) return BinJudgement{0, BinOut::kHigh};
    return BinJudgement{0, BinOut::kBetween};
}

bool near_a_limit(const BinTable& table, double pf) {
    const auto near = [pf](double limit) {
        return std::isfinite(limit) &&
               std::fabs(pf - limit) <= 1e-6 * std::fmax(std::fabs(limit), 1e-3);
    };
    for (const Bin& bin : table.bins) {
        if (near(bin.low_pf) || near(bin.high_pf)) return true;
    }
    return false;
}

const char* bin_out_name(BinOut out) {
    switch (out) {
        case BinOut::kLow:
            return "low";
        case BinOut::kHigh:
            return "high";
        case BinOut::kBetween:
            return "between";
        case BinOut::kIndeterminate:
            return "indeterminate";
        case BinOut::kNone:
            break;
    }
    return nullptr;
}

std::string format_judgement(const BinTable& table, const BinJudgement& judgement) {
    if (judgement.bin == 0) return std::string("out of bins: ") + bin_out_name(judgement.out);
    return "bin " + std::to_string(judgement.bin) + " (" + table.bins[judgement.bin - 1].label +
           ")";
}
