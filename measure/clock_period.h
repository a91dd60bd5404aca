// The period of the sample clock, exactly. Analyzers sample at rates such
// as 24 MHz whose period (41.666... ns) is no whole number of ns; any
// rounding of it would put a systematic error into every delay. So the
// period is kept as a fraction of ns in lowest terms, and every use works
// from the fraction: sample positions of VCD recordings in integers, the
// delays' text rounded once, the figures of json from the exact value.
#pragma once

#include <cstdint>
#include <string>

struct ClockPeriod {
    // The period in ns times denominator: above 0 wherever the command
    // line measures; the menu takes LOGCH's whole number as it is, 0 or
    // below included.
    int64_t numerator;
    int64_t denominator;  // at least 1; 1 for a whole number of ns
};

// The periods the tool accepts, however given: 0.001 ns (1 THz) to
// 2147483647 ns, the longest LOGCH can hold.
constexpr int64_t kLongestPeriodNs = 2147483647;

// A whole number of ns, as LOGCH gives it.
ClockPeriod whole_ns_period(int64_t ns);

enum ClockPeriodTextStatus {
    kPeriodRead,
    kPeriodMalformed,   // not the form the option takes
    kPeriodOutOfRange,  // a period outside 0.001 ns to kLongestPeriodNs
    kPeriodTooPrecise,  // more digits than the fraction can hold exactly
};

// A period in ns as decimal digits, with an optional fraction of up to
// nine digits with digits on both sides of the point: "41", "41.6667".
// No sign, exponent, hex or blank.
int parse_period_ns(const std::string& text, ClockPeriod* period);

// A sample rate in Hz: a decimal number as parse_period_ns takes it, then
// an optional k, M or G, then an optional "Hz": "24M", "24MHz", "100k",
// "1.5G", "24000000". The period is its inverse.
int parse_sample_rate(const std::string& text, ClockPeriod* period);

bool is_whole_ns(ClockPeriod period);

// count samples of the period in ns, the double nearest to the exact
// value (the period itself for a count of 1). A whole period gives
// exactly the product of the two as doubles, as the menu has it.
double samples_ns(ClockPeriod period, int64_t count);

// count (at least 0) samples of a period above 0 in ns as text: the whole
// number where it is one, else three decimals rounded half away from zero
// ("4166.667").
std::string samples_ns_text(ClockPeriod period, int64_t count);

// The count of samples whose length in ns is ns, as samples_ns gave it:
// the one whole count whose length lies nearest.
int64_t samples_in_ns(ClockPeriod period, double ns);
