// How many charge cycles had each delay, in samples: the histogram of a
// capture without holding its cycles. Every cycle's delay is a whole number
// of samples, so a count per delay loses nothing; where the delays spread
// wider than the table holds, neighbouring counts merge, each count then
// standing for twice as many delays, so that the memory stays bounded
// whatever the capture.
#pragma once

#include <cstdint>
#include <vector>

// The most counts the table holds (8 bytes each).
constexpr int64_t kMaxDelayCounts = 65536;

struct DelayCounts {
    // Each count stands for 2^shift consecutive delays, and count i for
    // the delays from (first + i) << shift up to the next count's.
    int shift;
    int64_t first;
    std::vector<int64_t> counts;  // room around the delays seen, at most kMaxDelayCounts
    int64_t cycles;               // counted in all
    int64_t smallest;             // delays seen, exactly; when cycles > 0
    int64_t largest;
};

// An empty table: one count a delay.
DelayCounts begin_delay_counts();

// Counts one cycle of delay_samples (at least 0).
void count_delay(DelayCounts* counts, int64_t delay_samples);

// How many delays each count stands for: 2^shift.
int64_t delays_per_count(const DelayCounts& counts);

// A run of delays drawn as one bar, and the cycles it holds.
struct DelayBin {
    int64_t first_delay;
    int64_t last_delay;  // inclusive
    int64_t cycles;
};

// The bars of the histogram, in order of delay, empty ones included: one
// bar a delay where the delays seen span at most max_bars delays (largest -
// smallest + 1), else bars of k delays each, k = ceil(span / max_bars),
// the first starting at the smallest delay. Where the counts were merged,
// k is rounded up to whole counts and the bars start where the smallest
// delay's count starts, so that every count falls in one bar. No bar for
// an empty table.
std::vector<DelayBin> delay_bins(const DelayCounts& counts, int64_t max_bars);
