// Exact rational arithmetic in integers that grow as needed: just enough of
// it (add, subtract, multiply, divide, compare) to work out a reading and
// judge it against a limit without rounding.
#include "measure/exact_value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "measure/range_table.h"

namespace {

__extension__ typedef unsigned __int128 Unsigned;

using Limbs = std::vector<uint32_t>;

void trim(Limbs* limbs) {
    while (!limbs->empty() && limbs->back() == 0) limbs->pop_back();
}

Limbs limbs_of(Unsigned value) {
    Limbs limbs;
    for (; value != 0; value >>= 32) limbs.push_back(static_cast<uint32_t>(value));
    return limbs;
}

int compare_magnitudes(const Limbs& a, const Limbs& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

Limbs add_magnitudes(const Limbs& a, const Limbs& b) {
    Limbs sum(std::max(a.size(), b.size()) + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < sum.size(); ++i) {
        carry += (i < a.size() ? a[i] : 0) + uint64_t(i < b.size() ? b[i] : 0);
        sum[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    trim(&sum);
    return sum;
}

// a - b for a at least b.
Limbs subtract_magnitudes(const Limbs& a, const Limbs& b) {
    Limbs difference(a.size(), 0);
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int64_t digit = int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
        borrow = digit < 0 ? 1 : 0;
        if (digit < 0) digit += int64_t(1) << 32;
        difference[i] = static_cast<uint32_t>(digit);
    }
    trim(&difference);
    return difference;
}

Limbs multiply_magnitudes(const Limbs& a, const Limbs& b) {
    if (a.empty() || b.empty()) return {};
    Limbs product(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            carry += uint64_t(a[i]) * b[j] + product[i + j];
            product[i + j] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        product[i + b.size()] = static_cast<uint32_t>(carry);
    }
    trim(&product);
    return product;
}

BigInteger integer_of(ExactWide value) {
    BigInteger integer;
    integer.negative = value < 0;
    integer.limbs = limbs_of(value < 0 ? Unsigned(0) - Unsigned(value) : Unsigned(value));
    if (integer.limbs.empty()) integer.negative = false;
    return integer;
}

BigInteger add_integers(const BigInteger& a, const BigInteger& b) {
    BigInteger sum;
    if (a.negative == b.negative) {
        sum.negative = a.negative;
        sum.limbs = add_magnitudes(a.limbs, b.limbs);
    } else if (compare_magnitudes(a.limbs, b.limbs) >= 0) {
        sum.negative = a.negative;
        sum.limbs = subtract_magnitudes(a.limbs, b.limbs);
    } else {
        sum.negative = b.negative;
        sum.limbs = subtract_magnitudes(b.limbs, a.limbs);
    }
    if (sum.limbs.empty()) sum.negative = false;
    return sum;
}

BigInteger multiply_integers(const BigInteger& a, const BigInteger& b) {
    BigInteger product;
    product.limbs = multiply_magnitudes(a.limbs, b.limbs);
    product.negative = !product.limbs.empty() && a.negative != b.negative;
    return product;
}

BigInteger negated(BigInteger value) {
    if (!value.limbs.empty()) value.negative = !value.negative;
    return value;
}

int compare_integers(const BigInteger& a, const BigInteger& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    const int magnitude = compare_magnitudes(a.limbs, b.limbs);
    return a.negative ? -magnitude : magnitude;
}

BigInteger power_of(uint32_t base, int exponent) {
    BigInteger power = integer_of(1);
    const BigInteger factor = integer_of(base);
    for (int i = 0; i < exponent; ++i) power = multiply_integers(power, factor);
    return power;
}

double integer_to_double(const BigInteger& value) {
    double result = 0.0;
    for (size_t i = value.limbs.size(); i-- > 0;) result = result * 4294967296.0 + value.limbs[i];
    return value.negative ? -result : result;
}

}  // namespace

ExactValue exact_ratio(ExactWide numerator, ExactWide denominator) {
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    return ExactValue{integer_of(numerator), integer_of(denominator)};
}

ExactValue exact_decimal(ExactWide mantissa, int exponent) {
    if (exponent >= 0) {
        return ExactValue{multiply_integers(integer_of(mantissa), power_of(10, exponent)),
                          integer_of(1)};
    }
    return ExactValue{integer_of(mantissa), power_of(10, -exponent)};
}

ExactValue exact_of_double(double value) {
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    // 53 bits of fraction make a whole number; the value is it times two
    // to (exponent - 53).
    const ExactWide mantissa = static_cast<ExactWide>(std::ldexp(fraction, 53));
    exponent -= 53;
    if (exponent >= 0) {
        return ExactValue{multiply_integers(integer_of(mantissa), power_of(2, exponent)),
                          integer_of(1)};
    }
    return ExactValue{integer_of(mantissa), power_of(2, -exponent)};
}

std::string shortest_decimal_text(double value) {
    char text[400];
    int digits = 1;
    for (; digits < 17; ++digits) {
        snprintf(text, sizeof text, "%.*e", digits - 1, value);
        if (strtod(text, nullptr) == value) break;
    }
    snprintf(text, sizeof text, "%.*e", digits - 1, value);
    const int exponent = static_cast<int>(strtol(strchr(text, 'e') + 1, nullptr, 10));
    // Plain digits where they are not too many, as a person writes them.
    if (exponent >= -6 && exponent < 21) {
        snprintf(text, sizeof text, "%.*f", std::max(0, digits - 1 - exponent), value);
    }
    return text;
}

ExactValue exact_of_shortest_decimal(double value) {
    const std::string shortest = shortest_decimal_text(value);
    const char* text = shortest.c_str();
    // "-ddd.ddde+XX": the digits with the point taken out, and the exponent
    // less the digits after the point.
    ExactWide mantissa = 0;
    int exponent = 0;
    bool negative = false;
    bool after_point = false;
    const char* c = text;
    for (; *c != '\0' && *c != 'e'; ++c) {
        if (*c == '-') negative = true;
        if (*c == '.') after_point = true;
        if (*c >= '0' && *c <= '9') {
            mantissa = mantissa * 10 + (*c - '0');
            if (after_point) --exponent;
        }
    }
    if (*c == 'e') exponent += static_cast<int>(strtol(c + 1, nullptr, 10));
    return exact_decimal(negative ? -mantissa : mantissa, exponent);
}

ExactValue exact_add(const ExactValue& a, const ExactValue& b) {
    return ExactValue{add_integers(multiply_integers(a.numerator, b.denominator),
                                   multiply_integers(b.numerator, a.denominator)),
                      multiply_integers(a.denominator, b.denominator)};
}

ExactValue exact_subtract(const ExactValue& a, const ExactValue& b) {
    return exact_add(a, ExactValue{negated(b.numerator), b.denominator});
}

ExactValue exact_multiply(const ExactValue& a, const ExactValue& b) {
    return ExactValue{multiply_integers(a.numerator, b.numerator),
                      multiply_integers(a.denominator, b.denominator)};
}

ExactValue exact_divide(const ExactValue& a, const ExactValue& b) {
    ExactValue quotient{multiply_integers(a.numerator, b.denominator),
                        multiply_integers(a.denominator, b.numerator)};
    if (quotient.denominator.negative) {
        quotient.numerator = negated(quotient.numerator);
        quotient.denominator = negated(quotient.denominator);
    }
    return quotient;
}

int exact_compare(const ExactValue& a, const ExactValue& b) {
    // Both denominators are above 0, so the cross products keep the order.
    return compare_integers(multiply_integers(a.numerator, b.denominator),
                            multiply_integers(b.numerator, a.denominator));
}

bool exact_is_negative(const ExactValue& value) {
    return value.numerator.negative;
}

double exact_to_double(const ExactValue& value) {
    return integer_to_double(value.numerator) / integer_to_double(value.denominator);
}

bool exact_capacitance(double cap1_pf, int32_t delay1_ns, double cap2_pf, int32_t delay2_ns,
                       ClockPeriod period, int64_t delay_samples, int64_t count,
                       ExactValue* capacitance) {
    if (delay1_ns == delay2_ns || count < 1 || period.denominator < 1 || !std::isfinite(cap1_pf) ||
        !std::isfinite(cap2_pf)) {
        return false;
    }
    const ExactValue c1 = exact_of_shortest_decimal(cap1_pf);
    const ExactValue c2 = exact_of_shortest_decimal(cap2_pf);
    const ExactValue d1 = exact_ratio(delay1_ns, 1);
    const ExactValue d2 = exact_ratio(delay2_ns, 1);
    const ExactValue delay_ns = exact_multiply(exact_ratio(delay_samples, count),
                                               exact_ratio(period.numerator, period.denominator));
    // C1 + (d - D1) (C2 - C1) / (D2 - D1): the line through both points.
    *capacitance = exact_add(
        c1, exact_divide(exact_multiply(exact_subtract(delay_ns, d1), exact_subtract(c2, c1)),
                         exact_subtract(d2, d1)));
    return true;
}

bool slot_capacitance_exact(int index, ClockPeriod period, int64_t delay_samples, int64_t count,
                            ExactValue* capacitance) {
    if (index < 0 || index >= kMaxRangeSlots) return false;
    const RangeSlot& slot = g_range_table[index];
    return exact_capacitance(slot.cap1_pf, slot.delay1_ns, slot.cap2_pf, slot.delay2_ns, period,
                             delay_samples, count, capacitance);
}
