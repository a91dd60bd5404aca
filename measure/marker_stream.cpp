// The marker scan over a capture that arrives in pieces. One piece is
// searched with the fast search step; the state between pieces is the
// phase, the position and, for cycles, the start bit's last level.
#include "measure/marker_stream.h"

#include "measure/sample_runs.h"

namespace {

void complete_cycle(MarkerStream* s, int64_t end) {
    ++s->cycles;
    if (s->cycles == 1) {
        s->first_start = s->cycle_start;
        s->first_end = end;
    }
    s->rises_waiting = 0;
    if (s->settings.on_cycle != nullptr) {
        s->settings.on_cycle(s->settings.context, s->cycle_start, end);
    }
}

// The bits to flip so that a marker's active level reads as 1.
uint16_t start_flip(const ScanSettings& set) {
    return set.start_low ? set.start_mask : 0;
}
uint16_t end_flip(const ScanSettings& set) {
    return set.end_low ? set.end_mask : 0;
}

// One measurement: the first start bit (a level, sample 0 included) and the
// first later end bit, each at its active level.
template <typename Samples>
void advance_first_pair(MarkerStream* s, const Samples& samples) {
    const ScanSettings& set = s->settings;
    int64_t i = 0;
    while (i < samples.count && s->phase != kScanDone) {
        const bool for_start = s->phase == kLookingForStart;
        const int64_t k = for_start ? samples.find(i, set.start_mask, start_flip(set))
                                    : samples.find(i, set.end_mask, end_flip(set));
        if (k >= samples.count) break;
        if (for_start) {
            s->start = s->position + k;
            s->phase = kLookingForEnd;
        } else {
            s->end = s->position + k;
            s->phase = kScanDone;
        }
        // The start sample's own end bit does not count.
        i = k + 1;
    }
}

// Every cycle: a rising edge of the start bit (falling, where the start is
// active low), then the first later sample
// with the end bit. While the end is awaited the start bit's changes matter
// only where no end follows them in the same samples: there they give the
// bit's level for what comes next and the rising edges with no end (yet).
// Where an end follows, one search finds it and the edges before it are
// never looked at, so a cycle costs two searches.
template <typename Samples>
void advance_cycles(MarkerStream* s, const Samples& samples) {
    const ScanSettings& set = s->settings;
    // One bit at one active level for both markers; a bit whose two
    // markers are active at opposite levels is as two signals.
    const bool same_bit = set.start_mask == set.end_mask && set.start_low == set.end_low;
    const uint16_t active_start = start_flip(set);
    const uint16_t active_end = end_flip(set);
    int64_t i = 0;
    while (i < samples.count) {
        if (s->phase == kLookingForStart) {
            // A start bit still active must leave its level before it can
            // come to it again.
            const uint16_t flip = s->start_level ? set.start_mask : 0;
            const int64_t k = samples.find(i, set.start_mask, flip ^ active_start);
            if (k >= samples.count) break;
            i = k + 1;
            if (s->start_level) {
                s->start_level = false;
                continue;
            }
            s->start_level = true;
            s->cycle_start = s->position + k;
            s->rises_waiting = 0;
            s->phase = kLookingForEnd;
        } else if (same_bit) {
            // The end is the next sample with the bit; no edge comes first.
            const int64_t k = samples.find(i, set.end_mask, active_end);
            if (k >= samples.count) break;
            i = k + 1;
            complete_cycle(s, s->position + k);
            s->start_level = true;
            s->phase = kLookingForStart;
        } else {
            const int64_t k = samples.find(i, set.end_mask, active_end);
            if (k < samples.count) {
                // What the start bit did before the end no longer matters.
                i = k + 1;
                complete_cycle(s, s->position + k);
                s->start_level = ((samples.value(k) ^ active_start) & set.start_mask) != 0;
                s->phase = kLookingForStart;
                continue;
            }
            // No end in the rest of these samples: their start bit's edges,
            // for its level at their end and the rises with no end yet.
            for (;;) {
                const uint16_t flip = s->start_level ? set.start_mask : 0;
                const int64_t edge = samples.find(i, set.start_mask, flip ^ active_start);
                if (edge >= samples.count) break;
                i = edge + 1;
                s->start_level = !s->start_level;
                if (s->start_level) ++s->rises_waiting;
            }
            break;
        }
    }
}

template <typename Samples>
void advance(MarkerStream* s, const Samples& samples) {
    if (samples.count <= 0) return;
    if (s->settings.every_cycle) {
        advance_cycles(s, samples);
    } else if (s->phase != kScanDone) {
        advance_first_pair(s, samples);
    }
    s->position += samples.count;
}

}  // namespace

ScanSettings default_scan_settings() {
    return ScanSettings{2, kStartBit, kEndBit, false, nullptr, nullptr, false, false};
}

void begin_marker_stream(MarkerStream* stream, const ScanSettings& settings) {
    *stream = MarkerStream{};
    stream->settings = settings;
    stream->phase = kLookingForStart;
    // A start bit already high in sample 0 belongs to a cycle whose
    // beginning was not recorded: as if it had been high before.
    stream->start_level = true;
}

bool feed_marker_stream(MarkerStream* s, const unsigned char* bytes, size_t length) {
    const int width = s->settings.sample_bytes;
    take_whole_samples(&s->split, bytes, length, width,
                       [s, width](const unsigned char* samples, int64_t count) {
                           advance(s, RawSamples{samples, count, width});
                       });
    return !s->settings.every_cycle && s->phase == kScanDone;
}

bool feed_constant_samples(MarkerStream* s, uint16_t value, int64_t count) {
    advance(s, ConstantSamples{value, count});
    return !s->settings.every_cycle && s->phase == kScanDone;
}

MarkerPositions stream_markers(const MarkerStream& s) {
    if (s.settings.every_cycle) {
        if (s.cycles == 0) return MarkerPositions{0, 0};
        return MarkerPositions{s.first_start, s.first_end};
    }
    if (s.phase != kScanDone) return MarkerPositions{s.phase == kLookingForEnd ? s.start : 0, 0};
    return MarkerPositions{s.start, s.end};
}

int64_t incomplete_cycles(const MarkerStream& s) {
    if (!s.settings.every_cycle || s.phase != kLookingForEnd) return 0;
    return 1 + s.rises_waiting;
}
