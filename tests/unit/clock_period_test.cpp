// The clock period as an exact fraction: every way of giving it against
// the fraction worked out by hand, the range at both ends, and the delays'
// text.
#include "measure/clock_period.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One text to parse and what should come back. The fraction matters only when status is
// kPeriodRead; the other rows fill it with 0, 0, which is never compared.
struct PeriodCase {
    const char* text;
    int status;
    uint64_t numerator;  // in lowest terms, where read
    uint64_t denominator;
};

// Runs a table through either parser, since parse_period_ns and parse_sample_rate share a
// signature and both yield a period in nanoseconds. Numerator and denominator are compared
// separately, so an equal fraction that is not reduced fails: 10.50 has to give 21/2, not
// 1050/100.
void expect_cases(int (*parse)(const std::string&, ClockPeriod*),
                  const std::vector<PeriodCase>& cases) {
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.text);
        ClockPeriod period = {0, 0};
        EXPECT_EQ(parse(c.text, &period), c.status);
        // After a refusal only the status is checked; what the parser leaves in period is not
        // pinned down here.
        if (c.status == kPeriodRead) {
            EXPECT_EQ(period.numerator, c.numerator);
            EXPECT_EQ(period.denominator, c.denominator);
        }
    }
}

// Both ends of the range are accepted, 0.001 and 2147483647, and the nearest values tried beyond
// them are refused. Nine decimals are read and a tenth makes the text malformed, even with a value
// well inside the range. A number too long for 64 bits still counts as out of range, not as
// malformed.
TEST(ClockPeriod, PeriodsInNanoseconds) {
    expect_cases(parse_period_ns, {
                                      {"41", kPeriodRead, 41, 1},
                                      {"41.6667", kPeriodRead, 416667, 10000},
                                      {"10.50", kPeriodRead, 21, 2},
                                      {"0.001", kPeriodRead, 1, 1000},
                                      {"0.0010", kPeriodRead, 1, 1000},
                                      {"007", kPeriodRead, 7, 1},
                                      {"2147483647", kPeriodRead, 2147483647, 1},
                                      {"2147483647.000000000", kPeriodRead, 2147483647, 1},
                                      {"0.123456789", kPeriodRead, 123456789, 1000000000},
                                      {"0.0009", kPeriodOutOfRange, 0, 0},
                                      {"0", kPeriodOutOfRange, 0, 0},
                                      {"0.000", kPeriodOutOfRange, 0, 0},
                                      {"2147483647.000000001", kPeriodOutOfRange, 0, 0},
                                      {"2147483648", kPeriodOutOfRange, 0, 0},
                                      {"99999999999999999999999999", kPeriodOutOfRange, 0, 0},
                                      {"1.1234567891", kPeriodMalformed, 0, 0},
                                      {"", kPeriodMalformed, 0, 0},
                                      {"41.", kPeriodMalformed, 0, 0},
                                      {".5", kPeriodMalformed, 0, 0},
                                      {"-41", kPeriodMalformed, 0, 0},
                                      {"+41", kPeriodMalformed, 0, 0},
                                      {"4e1", kPeriodMalformed, 0, 0},
                                      {"0x29", kPeriodMalformed, 0, 0},
                                      {"41 ", kPeriodMalformed, 0, 0},
                                      {"41ns", kPeriodMalformed, 0, 0},
                                      {"4,1", kPeriodMalformed, 0, 0},
                                  });
}

// The period is 10^9 divided by the rate in hertz, so 24M gives 1000/24 = 125/3 ns. The range is
// that of the period, hence turned round: 1000G sits on the lower end of 0.001 ns and any faster
// rate is refused, while 0.46566128 Hz is too slow. 999999999999.123456789 has a period just above
// 0.001 ns, but its reduced denominator, 999999999999123456789, does not fit in 64 bits, so it
// gets a status of its own. Unit letters are case-sensitive.
TEST(ClockPeriod, SampleRates) {
    expect_cases(parse_sample_rate, {
                                        {"24M", kPeriodRead, 125, 3},
                                        {"24MHz", kPeriodRead, 125, 3},
                                        {"24000000", kPeriodRead, 125, 3},
                                        {"24000000Hz", kPeriodRead, 125, 3},
                                        {"12M", kPeriodRead, 250, 3},
                                        {"16M", kPeriodRead, 125, 2},
                                        {"48M", kPeriodRead, 125, 6},
                                        {"100M", kPeriodRead, 10, 1},
                                        {"100k", kPeriodRead, 10000, 1},
                                        {"1.5G", kPeriodRead, 2, 3},
                                        {"1000G", kPeriodRead, 1, 1000},
                                        {"0.5", kPeriodRead, 2000000000, 1},
                                        {"24000001", kPeriodRead, 1000000000, 24000001},
                                        {"0.465661288", kPeriodRead, 125000000000000000, 58207661},
                                        {"0.4656612875245797", kPeriodMalformed, 0, 0},
                                        {"0.46566128", kPeriodOutOfRange, 0, 0},
                                        {"1000.000001G", kPeriodOutOfRange, 0, 0},
                                        {"0", kPeriodOutOfRange, 0, 0},
                                        {"0k", kPeriodOutOfRange, 0, 0},
                                        {"999999999999.123456789", kPeriodTooPrecise, 0, 0},
                                        {"24m", kPeriodMalformed, 0, 0},
                                        {"24K", kPeriodMalformed, 0, 0},
                                        {"24g", kPeriodMalformed, 0, 0},
                                        {"24Mhz", kPeriodMalformed, 0, 0},
                                        {"24 MHz", kPeriodMalformed, 0, 0},
                                        {"24MHz ", kPeriodMalformed, 0, 0},
                                        {"24HzM", kPeriodMalformed, 0, 0},
                                        {"24MM", kPeriodMalformed, 0, 0},
                                        {"M", kPeriodMalformed, 0, 0},
                                        {"Hz", kPeriodMalformed, 0, 0},
                                        {"MHz", kPeriodMalformed, 0, 0},
                                        {"", kPeriodMalformed, 0, 0},
                                        {"2.4e7", kPeriodMalformed, 0, 0},
                                        {"0x10M", kPeriodMalformed, 0, 0},
                                        {"-24M", kPeriodMalformed, 0, 0},
                                        {"24.M", kPeriodMalformed, 0, 0},
                                    });
}

TEST(ClockPeriod, DelaysInNanoseconds) {
    // A delay of count samples at the given period, with its expected text and its expected value
    // as a double.
    struct Case {
        ClockPeriod period;
        int64_t count;
        const char* text;
        double value;
    };
    // Whether decimals appear depends on the exact delay, not on the rounded one: 3 samples of
    // 125/3 ns are exactly 125 and print bare, while 19999/20000 rounds up to 1 but keeps its
    // three decimals. The row with 2^62 samples has a product far beyond 64 bits, and its text
    // must still be right to the last digit.
    const std::vector<Case> cases = {
        {{125, 3}, 1, "41.667", 41.666666666666664},
        {{125, 3}, 100, "4166.667", 4166.666666666667},
        {{125, 3}, 3, "125", 125.0},
        {{125, 6}, 1, "20.833", 20.833333333333332},
        {{2, 3}, 1, "0.667", 0.6666666666666666},
        {{1, 1000}, 1, "0.001", 0.001},
        {{1, 2000}, 1, "0.001", 0.0005},  // half away from zero
        {{1, 3000}, 1, "0.000", 0.0003333333333333333},
        {{19999, 20000}, 1, "1.000", 0.99995},  // the rounding carries
        {{10, 1}, 100, "1000", 1000.0},
        {{2147483647, 1}, int64_t{1} << 62, "9903520309671356180765605888", 9.903520309671356e27},
        {{1000000000, 24000001}, 24000001, "1000000000", 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(samples_ns_text(c.period, c.count), c.text);
        // Compared without tolerance: the result must be the very double the literal reads as.
        // Multiplying an already rounded period by the count could miss it in the last bit.
        EXPECT_EQ(samples_ns(c.period, c.count), c.value);
        // This asks about the period alone, not the delay: 3 samples of 125/3 ns make a whole 125,
        // yet the period is not whole. Comparing the denominator with 1 works because the periods
        // in the table are in lowest terms.
        EXPECT_EQ(is_whole_ns(c.period), c.period.denominator == 1);
    }
}

}  // namespace
