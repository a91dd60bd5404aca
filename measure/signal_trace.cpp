// Recording the marker signals' level changes piece by piece.
#include "measure/signal_trace.h"

#include "measure/marker_scan.h"

namespace {

void keep_change(SignalTrace* t, int64_t at, uint16_t levels) {
    const LevelChange change{at, levels};
    if (t->ring.size() < t->capacity) {
        t->ring.push_back(change);
        return;
    }
    t->ring[t->head] = change;
    t->head = (t->head + 1) % t->capacity;
    t->overflowed = true;
}

// Whole samples, width bytes each; none of them at or after the stop.
void advance(SignalTrace* t, const unsigned char* bytes, int64_t count, int width) {
    if (t->stop_at >= 0 && t->position + count > t->stop_at) count = t->stop_at - t->position;
    if (count <= 0) return;
    int64_t i = 0;
    if (t->position == 0) {
        t->levels = static_cast<uint16_t>(sample_at(bytes, 0, width) & t->mask);
        keep_change(t, 0, t->levels);
        i = 1;
    }
    while (i < count) {
        // The next sample whose marker bits differ from the levels now.
        const int64_t k = find_sample(bytes, i, count, SampleTest{width, t->mask, t->levels});
        if (k >= count) break;
        t->levels = static_cast<uint16_t>(sample_at(bytes, k, width) & t->mask);
        keep_change(t, t->position + k, t->levels);
        i = k + 1;
    }
    t->position += count;
}

bool done(const SignalTrace& t) {
    return t.stop_at >= 0 && t.position >= t.stop_at;
}

}  // namespace

void begin_signal_trace(SignalTrace* trace, int sample_bytes, uint16_t mask, size_t capacity) {
    *trace = SignalTrace{};
    trace->sample_bytes = sample_bytes;
    trace->mask = mask;
    trace->capacity = capacity > 0 ? capacity : 1;
    trace->stop_at = -1;
}

void set_trace_stop(SignalTrace* trace, int64_t stop_at) {
    trace->stop_at = stop_at < 0 ? 0 : stop_at;
}

bool feed_signal_trace(SignalTrace* t, const unsigned char* bytes, size_t length) {
    if (done(*t)) return true;
    const int width = t->sample_bytes;
    take_whole_samples(&t->split, bytes, length, width,
                       [t, width](const unsigned char* samples, int64_t count) {
                           advance(t, samples, count, width);
                       });
    return done(*t);
}

bool feed_signal_trace_levels(SignalTrace* t, uint16_t value, int64_t count) {
    if (done(*t)) return true;
    if (t->stop_at >= 0 && t->position + count > t->stop_at) count = t->stop_at - t->position;
    if (count <= 0) return done(*t);
    const uint16_t levels = static_cast<uint16_t>(value & t->mask);
    if (t->position == 0 || levels != t->levels) {
        t->levels = levels;
        keep_change(t, t->position, levels);
    }
    t->position += count;
    return done(*t);
}

int64_t trace_margin(int64_t delay_samples) {
    const int64_t quarter = delay_samples / 4;
    return quarter > 3 ? quarter : 3;
}

std::vector<LevelChange> trace_changes(const SignalTrace& t) {
    std::vector<LevelChange> changes;
    changes.reserve(t.ring.size());
    for (size_t i = 0; i < t.ring.size(); ++i) {
        changes.push_back(t.ring[(t.head + i) % t.ring.size()]);
    }
    return changes;
}
