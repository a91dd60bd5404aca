// The sample of a recorded time, worked out in integers: the ratio of the
// unit to the period is brought to lowest terms, and only then multiplied
// by the time, so that the 128 bits hold every time a recorder can write.
#include "measure/time_grid.h"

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
