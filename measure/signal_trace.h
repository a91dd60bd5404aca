// The level changes of the two marker signals, kept while a capture streams
// by, so that the picture of a measurement can draw both signals as they
// were around the pair it reports without the capture being held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/marker_scan.h"

// One change: from sample `at` on, the marker bits hold `levels`.
struct LevelChange {
    int64_t at;
    uint16_t levels;  // the start and end bits of the sample, others 0
};

// The recorder. Before the window is known it keeps the most recent
// changes in a ring of bounded size; once told where the window ends it
// keeps recording up to there and then stops.
struct SignalTrace {
    int sample_bytes;
    uint16_t mask;  // the start and end bits
    size_t capacity;
    std::vector<LevelChange> ring;  // oldest at head once full
    size_t head;
    bool overflowed;    // a change was dropped to make room
    int64_t position;   // samples taken in so far
    uint16_t levels;    // the marker bits of the last sample
    SplitSample split;  // a sample cut by the last piece's end
    int64_t stop_at;    // no change from this sample on is needed; -1: not yet known
};

// Changes kept before the window's end is known: far more than a picture
// can show, few enough to cost nothing.
constexpr size_t kTraceCapacity = 4096;

void begin_signal_trace(SignalTrace* trace, int sample_bytes, uint16_t mask,
                        size_t capacity = kTraceCapacity);

// From sample stop_at on nothing more is recorded.
void set_trace_stop(SignalTrace* trace, int64_t stop_at);

// Takes in the next length bytes of the capture. Returns true once the
// trace has all it needs (the stop is known and reached).
bool feed_signal_trace(SignalTrace* trace, const unsigned char* bytes, size_t length);

// Takes in count samples that all hold value, as a reader that knows only
// level changes (a VCD file) has them. Returns as feed_signal_trace.
bool feed_signal_trace_levels(SignalTrace* trace, uint16_t value, int64_t count);

// How far the picture reaches on either side of the pair, and so how far
// past the pair's end a trace records: a quarter of the delay, and never
// less than three samples.
int64_t trace_margin(int64_t delay_samples);

// The changes kept, oldest first. Sample 0 always counts as a change, so
// the first one says the levels the capture began with unless the ring
// overflowed.
std::vector<LevelChange> trace_changes(const SignalTrace& trace);
