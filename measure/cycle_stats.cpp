// One-pass statistics of the charge cycles.
#include "measure/cycle_stats.h"

#include <cmath>

RunningStats begin_running_stats() {
    return RunningStats{0, 0.0, 0.0, 0.0, 0.0};
}

void add_value(RunningStats* s, double value) {
    ++s->count;
    if (s->count == 1) {
        s->mean = value;
        s->m2 = 0.0;
        s->min = value;
        s->max = value;
        return;
    }
    // The deviation from the old mean times the one from the new: both
    // small where the values are alike, so nothing large cancels.
    const double delta = value - s->mean;
    s->mean += delta / static_cast<double>(s->count);
    s->m2 += delta * (value - s->mean);
    // A value that is no number leaves no extreme: it compares with none.
    if (value < s->min || std::isnan(value)) s->min = value;
    if (value > s->max || std::isnan(value)) s->max = value;
}

double standard_deviation(const RunningStats& s) {
    // Values of which one is infinite or no number have no spread to tell,
    // a single one included: never a made-up 0.
    if (!std::isfinite(s.mean)) return std::nan("");
    if (s.count < 2) return 0.0;
    // Rounding may leave a hair below 0 where every value is equal.
    const double variance = s.m2 > 0.0 ? s.m2 / static_cast<double>(s.count - 1) : 0.0;
    return std::sqrt(variance);
}

double standard_error(const RunningStats& s) {
    if (!std::isfinite(s.mean)) return std::nan("");
    if (s.count < 2) return 0.0;
    return standard_deviation(s) / std::sqrt(static_cast<double>(s.count));
}

CycleStats begin_cycle_stats() {
    return CycleStats{begin_running_stats(), begin_running_stats(), 0, 0};
}

void add_cycle(CycleStats* stats, double delay_ns, double capacitance_pf) {
    add_value(&stats->delay_ns, delay_ns);
    add_value(&stats->capacitance_pf, capacitance_pf);
}
