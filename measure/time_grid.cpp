// The sample of a recorded time, worked out in integers: the ratio of the
// unit to the period is brought to lowest terms, and only then multiplied
// by the time, so that the 128 bits hold every time a recorder can write.
#include "measure/time_grid.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

__extension__ typedef unsigned __int128 Wide;

// The period is in ns, the unit in seconds.
constexpr uint64_t kNsPerSecond = 1000000000;

// Cancels what a and b share.
void cancel(uint64_t* a, uint64_t* b) {
    const uint64_t divisor = std::gcd(*a, *b);
    *a /= divisor;
    *b /= divisor;
}

// The ratio of one unit to one sample, in lowest terms: unit / period is
// (unit.numerator * period.denominator * 10^9) / (unit.denominator *
// period.numerator). Each factor above is cancelled against each below
// before any product is made; once every pair shares nothing, the products
// share nothing either. false where the product above does not fit (that
// below always does: two factors under 2^64 and 2^63).
bool unit_per_sample(TimeUnit unit, ClockPeriod period, Wide* above, Wide* below) {
    uint64_t up[3] = {unit.numerator, static_cast<uint64_t>(period.denominator), kNsPerSecond};
    uint64_t down[2] = {unit.denominator, static_cast<uint64_t>(period.numerator)};
    for (uint64_t& a : up) {
        for (uint64_t& b : down) cancel(&a, &b);
    }
    Wide product = up[0];
    if (__builtin_mul_overflow(product, static_cast<Wide>(up[1]), &product) ||
        __builtin_mul_overflow(product, static_cast<Wide>(up[2]), &product)) {
        return false;
    }
    *above = product;
    *below = static_cast<Wide>(down[0]) * down[1];
    return true;
}

GridSample out_of_range() {
    return GridSample{false, 0};
}

}  // namespace

GridSample sample_on_grid(const GridTime& time, ClockPeriod period) {
    if (time.unit.numerator == 0 || time.unit.denominator == 0 || period.numerator <= 0 ||
        period.denominator <= 0) {
        return out_of_range();
    }
    Wide above = 0, below = 0;
    if (!unit_per_sample(time.unit, period, &above, &below)) {
        // The ratio itself does not fit: the time 0 still lies in sample
        // 0, and any other is past what the 128 bits work out.
        return time.units == 0 ? GridSample{true, 0} : out_of_range();
    }
    Wide sample = 0;
    if (time.stamping == kTimeIsInstant) {
        // floor(x + 1/2) for x = product / below: the quotient, and one
        // more where the rest is half of below or more.
        Wide product = 0;
        if (__builtin_mul_overflow(static_cast<Wide>(time.units), above, &product)) {
            return out_of_range();
        }
        const Wide rest = product % below;
        sample = product / below + (rest >= below - rest ? 1 : 0);
    } else {
        Wide count = time.units;
        if (above < below) {
            // (units + 1/2) * above / below is (2 units + 1) * above / (2 below).
            count = 2 * count + 1;
            below *= 2;
        }
        Wide product = 0;
        if (__builtin_mul_overflow(count, above, &product)) return out_of_range();
        sample = product / below;
    }
    if (sample > static_cast<Wide>(kMaxGridSample)) return out_of_range();
    return GridSample{true, static_cast<int64_t>(sample)};
}

GridScale grid_scale(TimeUnit unit, int stamping, ClockPeriod period) {
    GridScale scale = {false, unit, stamping, period, 0.0, false};
    Wide above = 0, below = 0;
    if (unit.numerator == 0 || unit.denominator == 0 || period.numerator <= 0 ||
        period.denominator <= 0 || !unit_per_sample(unit, period, &above, &below)) {
        return scale;
    }
    scale.valid = true;
    scale.samples_per_unit = static_cast<double>(above) / static_cast<double>(below);
    scale.finer = above < below;
    return scale;
}

namespace {

// The quick path: x, the exact sample position before its floor, as the
// double product gives it; sample where floor(x) is sure, that is where x
// lies clear of a whole number by more than the product's rounding (a few
// parts in 2^53 of x from the ratio, the product and the unit's own
// offset, taken generously as 2^-45 of x).
bool quick_floor(double x, int64_t* sample) {
    if (!(x >= 0.0) || x >= 4503599627370496.0) return false;  // 2^52
    const double whole = static_cast<double>(static_cast<int64_t>(x));
    const double rest = x - whole;
    const double slack = x * 0x1p-45 + 0x1p-40;
    if (rest <= slack || rest >= 1.0 - slack) return false;
    *sample = static_cast<int64_t>(whole);
    return true;
}

}  // namespace

GridSample scaled_on_grid(const GridScale& scale, uint64_t units) {
    if (!scale.valid) {
        return units == 0 && scale.period.numerator > 0 ? GridSample{true, 0} : out_of_range();
    }
    const double u = static_cast<double>(units);
    double x = u * scale.samples_per_unit;
    if (scale.stamping == kTimeIsInstant) {
        x += 0.5;
    } else if (scale.finer) {
        x = (u + 0.5) * scale.samples_per_unit;
    }
    int64_t sample = 0;
    if (quick_floor(x, &sample)) return GridSample{true, sample};
    return sample_on_grid(GridTime{units, scale.unit, scale.stamping}, scale.period);
}

namespace {

// A finite double as mantissa * 2^exponent, the mantissa a whole number.
void split_double(double value, int64_t* mantissa, int* exponent) {
    int e = 0;
    const double fraction = std::frexp(value, &e);
    *mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
    *exponent = e - 53;
}

// The sample of distance * 2^exponent s (distance above 0), exactly where
// the distance fits a unit of a power of two of a second; else the
// samples either side of it at a unit of 2^-63 s, where both agree.
GridSample instant_of_power(Wide distance, int exponent, ClockPeriod period) {
    while ((distance & 1) == 0 && exponent < 0) {
        distance >>= 1;
        ++exponent;
    }
    int shift = 0;  // drops low bits so that the distance fits 64 bits
    while ((distance >> shift) > UINT64_MAX) ++shift;
    if (exponent + shift < -63) shift = -63 - exponent;
    if (shift >= 127) return out_of_range();
    const int unit_exponent = exponent + shift;
    if (unit_exponent > 63) return out_of_range();
    const TimeUnit unit = unit_exponent >= 0 ? TimeUnit{uint64_t{1} << unit_exponent, 1}
                                             : TimeUnit{1, uint64_t{1} << -unit_exponent};
    const uint64_t low = static_cast<uint64_t>(distance >> shift);
    const GridSample below = sample_on_grid(GridTime{low, unit, kTimeIsInstant}, period);
    if (shift == 0 || (distance & ((Wide{1} << shift) - 1)) == 0) return below;
    if (low == UINT64_MAX) return out_of_range();
    const GridSample above = sample_on_grid(GridTime{low + 1, unit, kTimeIsInstant}, period);
    if (!below.in_range || !above.in_range || below.sample != above.sample) return out_of_range();
    return below;
}

}  // namespace

GridSample instant_on_grid(double time, double origin, const GridScale& scale) {
    if (!std::isfinite(time) || !std::isfinite(origin) || !scale.valid) return out_of_range();
    if (time < origin) {
        const GridSample back = instant_on_grid(origin, time, scale);
        return back.in_range && back.sample == 0 ? back : out_of_range();
    }
    int64_t sample = 0;
    if (quick_floor((time - origin) * scale.samples_per_unit + 0.5, &sample)) {
        return GridSample{true, sample};
    }
    if (time == origin) return GridSample{true, 0};
    int64_t time_mantissa = 0, origin_mantissa = 0;
    int time_exponent = 0, origin_exponent = 0;
    split_double(time, &time_mantissa, &time_exponent);
    split_double(origin, &origin_mantissa, &origin_exponent);
    if (origin == 0.0) origin_exponent = time_exponent;
    const int exponent = std::min(time_exponent, origin_exponent);
    const int time_shift = time_exponent - exponent;
    const int origin_shift = origin_exponent - exponent;
    // 53 bits and a shift of up to 70 fit a signed 128-bit difference.
    if (time_shift > 70 || origin_shift > 70) return out_of_range();
    __extension__ typedef __int128 SignedWide;
    const SignedWide distance =
        static_cast<SignedWide>(time_mantissa) * (SignedWide{1} << time_shift) -
        static_cast<SignedWide>(origin_mantissa) * (SignedWide{1} << origin_shift);
    if (distance <= 0) return GridSample{true, 0};
    return instant_of_power(static_cast<Wide>(distance), exponent, scale.period);
}
