// The table of counts per delay: a window of counts over the delays seen,
// grown with room to spare in the direction the delays go, and halved by
// merging neighbours when the delays seen no longer fit it.
#include "measure/delay_counts.h"

#include <algorithm>

namespace {

// Room of a table's first window, and the least it grows by.
constexpr int64_t kFirstRoom = 64;

int64_t size_of(const DelayCounts& c) {
    return static_cast<int64_t>(c.counts.size());
}

// Every count merged with its neighbour: each now stands for twice the
// delays, on a grid of the new width.
void merge_neighbours(DelayCounts* c) {
    const int64_t first = c->first >> 1;
    const int64_t last = (c->first + size_of(*c) - 1) >> 1;
    std::vector<int64_t> merged(static_cast<size_t>(last - first + 1), 0);
    for (int64_t i = 0; i < size_of(*c); ++i) {
        merged[static_cast<size_t>(((c->first + i) >> 1) - first)] +=
            c->counts[static_cast<size_t>(i)];
    }
    c->counts.swap(merged);
    c->first = first;
    c->shift += 1;
}

// A window that holds counts lo to hi (at most kMaxDelayCounts apart),
// with the old counts in place and room to grow on the side of toward.
void widen_window(DelayCounts* c, int64_t lo, int64_t hi, int64_t toward) {
    const int64_t room = std::min(kMaxDelayCounts, std::max(kFirstRoom, 2 * (hi - lo + 1)));
    const int64_t first = toward < c->first ? std::max<int64_t>(0, hi - room + 1) : lo;
    std::vector<int64_t> widened(static_cast<size_t>(room), 0);
    for (int64_t i = 0; i < size_of(*c); ++i) {
        const int64_t at = c->first + i - first;
        if (c->counts[static_cast<size_t>(i)] != 0) {
            widened[static_cast<size_t>(at)] = c->counts[static_cast<size_t>(i)];
        }
    }
    c->counts.swap(widened);
    c->first = first;
}

}  // namespace

DelayCounts begin_delay_counts() {
    return DelayCounts{0, 0, {}, 0, 0, 0};
}

int64_t delays_per_count(const DelayCounts& counts) {
    return int64_t{1} << counts.shift;
}

void count_delay(DelayCounts* c, int64_t delay_samples) {
    const int64_t delay = std::max<int64_t>(0, delay_samples);
    if (c->cycles == 0) {
        c->smallest = delay;
        c->largest = delay;
        c->first = std::max<int64_t>(0, (delay >> c->shift) - kFirstRoom / 2);
        c->counts.assign(static_cast<size_t>(kFirstRoom), 0);
    }
    c->smallest = std::min(c->smallest, delay);
    c->largest = std::max(c->largest, delay);
    int64_t at = delay >> c->shift;
    if (at < c->first || at >= c->first + size_of(*c)) {
        while ((c->largest >> c->shift) - (c->smallest >> c->shift) + 1 > kMaxDelayCounts) {
            merge_neighbours(c);
        }
        at = delay >> c->shift;
        if (at < c->first || at >= c->first + size_of(*c)) {
            widen_window(c, c->smallest >> c->shift, c->largest >> c->shift, at);
        }
    }
    c->counts[static_cast<size_t>(at - c->first)] += 1;
    c->cycles += 1;
}

std::vector<DelayBin> delay_bins(const DelayCounts& c, int64_t max_bars) {
    std::vector<DelayBin> bins;
    if (c.cycles == 0) return bins;
    const int64_t width = delays_per_count(c);
    const int64_t span = c.largest - c.smallest + 1;
    const int64_t bars = std::max<int64_t>(1, max_bars);
    int64_t k = (span + bars - 1) / bars;
    k = (k + width - 1) / width * width;  // whole counts
    const int64_t start = c.smallest >> c.shift << c.shift;
    const int64_t n = (c.largest - start) / k + 1;
    bins.reserve(static_cast<size_t>(n));
    for (int64_t j = 0; j < n; ++j)
        bins.push_back(DelayBin{start + j * k, start + j * k + k - 1, 0});
    for (int64_t at = c.smallest >> c.shift; at <= c.largest >> c.shift; ++at) {
        const int64_t cycles = c.counts[static_cast<size_t>(at - c.first)];
        if (cycles != 0) bins[static_cast<size_t>(((at << c.shift) - start) / k)].cycles += cycles;
    }
    return bins;
}
