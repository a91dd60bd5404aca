// The counts per delay against a plain tally of the same delays: every bar
// holds exactly the cycles whose delays lie in it, the bars cover the
// delays seen without gap or overlap, the table never grows past its
// bound, and the bar width follows the span (one delay a bar up to the
// limit, then wider bars starting at the smallest delay).
#include "measure/delay_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The bars of delays, checked against the tally of delays itself.
void expect_bars_hold_the_delays(const std::vector<int64_t>& delays, int64_t max_bars,
                                 int64_t want_width, const std::string& what) {
    DelayCounts counts = begin_delay_counts();
    for (int64_t d : delays) {
        count_delay(&counts, d);
        ASSERT_LE(static_cast<int64_t>(counts.counts.size()), kMaxDelayCounts) << what;
    }
    EXPECT_EQ(counts.cycles, static_cast<int64_t>(delays.size())) << what;
    const std::vector<DelayBin> bins = delay_bins(counts, max_bars);
    ASSERT_FALSE(bins.empty()) << what;

    const int64_t smallest = *std::min_element(delays.begin(), delays.end());
    const int64_t largest = *std::max_element(delays.begin(), delays.end());
    EXPECT_EQ(counts.smallest, smallest) << what;
    EXPECT_EQ(counts.largest, largest) << what;
    EXPECT_EQ(bins.front().last_delay - bins.front().first_delay + 1, want_width) << what;
    EXPECT_LE(bins.front().first_delay, smallest) << what;
    EXPECT_GT(bins.front().first_delay + want_width, smallest) << what;
    EXPECT_GE(bins.back().last_delay, largest) << what;
    EXPECT_LE(static_cast<int64_t>(bins.size()), max_bars + 1) << what;

    std::map<int64_t, int64_t> tally;
    for (int64_t d : delays) tally[d] += 1;
    for (size_t i = 0; i < bins.size(); ++i) {
        const DelayBin& b = bins[i];
        EXPECT_EQ(b.last_delay - b.first_delay + 1, want_width) << what << ", bar " << i;
        if (i > 0) {
            EXPECT_EQ(b.first_delay, bins[i - 1].last_delay + 1) << what << ", bar " << i;
        }
        int64_t want = 0;
        for (auto it = tally.lower_bound(b.first_delay);
             it != tally.end() && it->first <= b.last_delay; ++it) {
            want += it->second;
        }
        EXPECT_EQ(b.cycles, want) << what << ", bar " << i << " from " << b.first_delay;
    }
}

std::vector<int64_t> run_of(int64_t from, int64_t to, int64_t step) {
    std::vector<int64_t> delays;
    for (int64_t d = from; step > 0 ? d <= to : d >= to; d += step) delays.push_back(d);
    return delays;
}

// n delays drawn from lo to hi, with both ends among them.
std::vector<int64_t> random_delays(int64_t lo, int64_t hi, int n, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int64_t> pick(lo, hi);
    std::vector<int64_t> delays = {hi};
    for (int i = 0; i < n; ++i) delays.push_back(pick(random));
    delays.push_back(lo);
    return delays;
}

}  // namespace

TEST(DelayCounts, BarsHoldTheCyclesOfTheirDelays) {
    // Delays up to 2^62 merge down to counts of 2^47 delays each.
    const int64_t top = int64_t{1} << 62;
    const int64_t top_count = int64_t{1} << 47;
    const int64_t top_width = ((top + 1 + 59) / 60 + top_count - 1) / top_count * top_count;
    struct Case {
        const char* what;
        std::vector<int64_t> delays;
        int64_t max_bars;
        int64_t width;  // delays a bar
    };
    const Case cases[] = {
        {"one cycle", {100}, 60, 1},
        {"the same delay many times", std::vector<int64_t>(1000, 7), 60, 1},
        {"a spread of 60 delays: one bar each", run_of(1000, 1059, 1), 60, 1},
        {"a spread of 61: bars of two", run_of(1000, 1060, 1), 60, 2},
        {"a spread of 121: bars of three", {5000, 5120, 5060, 5001}, 60, 3},
        {"delays falling: the window grows downward", run_of(70000, 20000, -7), 60, 834},
        {"delays rising past the table: counts merge", run_of(0, 300000, 13), 60, 5000},
        {"a far outlier merges the counts once more", {10, 11, 12, 200000, 10, 11}, 60, 3336},
        {"delay 0 and a delay near 2^62", {0, 1, top, top - 1, 2}, 60, top_width},
        {"random delays in a narrow spread", random_delays(990, 1030, 5000, 1), 60, 1},
        {"random delays spread wide", random_delays(1, 5000000, 20000, 2), 60, 83456},
        {"more bars asked than delays seen", run_of(40, 49, 1), 1000, 1},
    };
    for (const Case& c : cases) expect_bars_hold_the_delays(c.delays, c.max_bars, c.width, c.what);
}

TEST(DelayCounts, MergedCountsStandForWholeRunsOfDelays) {
    // 0 to 65535 fit one count a delay; 65536 needs two a count.
    DelayCounts counts = begin_delay_counts();
    for (int64_t d = 0; d < kMaxDelayCounts; ++d) count_delay(&counts, d);
    EXPECT_EQ(delays_per_count(counts), 1);
    count_delay(&counts, kMaxDelayCounts);
    EXPECT_EQ(delays_per_count(counts), 2);
    EXPECT_EQ(counts.cycles, kMaxDelayCounts + 1);
    // Bars of whole counts: a width asked for of one delay becomes two.
    const std::vector<DelayBin> bins = delay_bins(counts, kMaxDelayCounts + 1);
    ASSERT_EQ(bins.size(), static_cast<size_t>(kMaxDelayCounts / 2 + 1));
    EXPECT_EQ(bins.front().first_delay, 0);
    EXPECT_EQ(bins.front().last_delay, 1);
    EXPECT_EQ(bins.front().cycles, 2);
    EXPECT_EQ(bins.back().first_delay, kMaxDelayCounts);
    EXPECT_EQ(bins.back().cycles, 1);
}

TEST(DelayCounts, AnEmptyTableHasNoBars) {
    EXPECT_TRUE(delay_bins(begin_delay_counts(), 60).empty());
}
