// The scan of several parts over a capture that arrives in pieces. The
// first pairs of all parts are found by one search a step for every marker
// some part awaits; the cycles of each part run through that part's own
// marker stream over the same samples, which the piece still holds in the
// processor's caches.
#include "measure/part_stream.h"

#include <algorithm>

#include "measure/sample_runs.h"

namespace {

void relay_cycle(void* context, int64_t start, int64_t end) {
    const PartCycleRelay* relay = static_cast<const PartCycleRelay*>(context);
    if (relay->settings->on_cycle != nullptr) {
        relay->settings->on_cycle(relay->settings->context, relay->part, start, end);
    }
}

bool active(uint32_t value, uint32_t mask, bool low) {
    return ((low ? ~value : value) & mask) != 0;
}

// The first sample from `from` on in which some part's awaited marker is
// active. One search where no bit is awaited at both levels at once (the
// fixtures' case), else the nearest of one search a part.
template <typename Samples>
int64_t next_awaited(const PartStream& s, const Samples& samples, int64_t from) {
    uint32_t high = 0, low = 0;
    for (int p = 0; p < s.settings.parts; ++p) {
        const PartMarkers& m = s.settings.marker[p];
        const int phase = s.part[p].phase;
        if (phase == kLookingForStart) (m.start_low ? low : high) |= m.start_mask;
        if (phase == kLookingForEnd) (m.end_low ? low : high) |= m.end_mask;
    }
    if ((high & low) == 0) return samples.find(from, high | low, low);
    int64_t nearest = samples.count;
    for (int p = 0; p < s.settings.parts; ++p) {
        const PartMarkers& m = s.settings.marker[p];
        const int phase = s.part[p].phase;
        if (phase == kScanDone) continue;
        const bool start = phase == kLookingForStart;
        const uint32_t mask = start ? m.start_mask : m.end_mask;
        const bool is_low = start ? m.start_low : m.end_low;
        nearest = std::min(nearest, samples.find(from, mask, is_low ? mask : 0));
    }
    return nearest;
}

// Each part's first start (a level, sample 0 included) and its first
// later end, all parts at once.
template <typename Samples>
void advance_first_pairs(PartStream* s, const Samples& samples) {
    int64_t i = 0;
    while (i < samples.count && s->open > 0) {
        const int64_t k = next_awaited(*s, samples, i);
        if (k >= samples.count) break;
        const uint32_t value = samples.value(k);
        for (int p = 0; p < s->settings.parts; ++p) {
            const PartMarkers& m = s->settings.marker[p];
            MarkerStream& part = s->part[p];
            if (part.phase == kLookingForStart && active(value, m.start_mask, m.start_low)) {
                part.start = s->position + k;
                part.phase = kLookingForEnd;
            } else if (part.phase == kLookingForEnd && active(value, m.end_mask, m.end_low)) {
                part.end = s->position + k;
                part.phase = kScanDone;
                --s->open;
            }
        }
        // A start sample's own end bit does not count.
        i = k + 1;
    }
    s->position += samples.count;
}

bool scan_done(const PartStream& s) {
    return !s.settings.every_cycle && s.open == 0;
}

// Whether each part's own stream sees the samples as they are: every
// marker within 16 bits. Else (a recording of more signals than that) each
// sees its own two in bits 0 and 1.
bool masks_fit(const PartScanSettings& settings) {
    for (int p = 0; p < settings.parts; ++p) {
        if ((settings.marker[p].start_mask | settings.marker[p].end_mask) > 0xFFFF) return false;
    }
    return true;
}

// A part's two markers in bits 0 and 1 of a value of the whole recording.
uint16_t own_levels(const PartMarkers& m, uint32_t value) {
    return static_cast<uint16_t>(((value & m.start_mask) != 0 ? 1 : 0) |
                                 ((value & m.end_mask) != 0 ? 2 : 0));
}

}  // namespace

void begin_part_stream(PartStream* stream, const PartScanSettings& settings) {
    *stream = PartStream{};
    stream->settings = settings;
    stream->open = settings.parts;
    const bool fit = masks_fit(settings);
    stream->as_they_are = fit;
    for (int p = 0; p < settings.parts; ++p) {
        const PartMarkers& m = settings.marker[p];
        stream->relay[p] = PartCycleRelay{&stream->settings, p};
        ScanSettings own = {settings.sample_bytes,
                            static_cast<uint16_t>(fit ? m.start_mask : 1),
                            static_cast<uint16_t>(fit ? m.end_mask : 2),
                            settings.every_cycle,
                            relay_cycle,
                            &stream->relay[p],
                            m.start_low,
                            m.end_low};
        begin_marker_stream(&stream->part[p], own);
    }
}

bool feed_part_stream(PartStream* s, const unsigned char* bytes, size_t length) {
    if (s->settings.every_cycle) {
        for (int p = 0; p < s->settings.parts; ++p) feed_marker_stream(&s->part[p], bytes, length);
        return false;
    }
    const int width = s->settings.sample_bytes;
    take_whole_samples(&s->split, bytes, length, width,
                       [s, width](const unsigned char* samples, int64_t count) {
                           if (count > 0) advance_first_pairs(s, RawSamples{samples, count, width});
                       });
    return scan_done(*s);
}

bool feed_part_levels(PartStream* s, uint32_t value, int64_t count) {
    if (count <= 0) return scan_done(*s);
    if (s->settings.every_cycle) {
        for (int p = 0; p < s->settings.parts; ++p) {
            const uint16_t own = s->as_they_are ? static_cast<uint16_t>(value)
                                                : own_levels(s->settings.marker[p], value);
            feed_constant_samples(&s->part[p], own, count);
        }
        return false;
    }
    advance_first_pairs(s, ConstantSamples{value, count});
    return scan_done(*s);
}

MarkerPositions part_markers(const PartStream& s, int part) {
    return stream_markers(s.part[part]);
}

int64_t part_incomplete_cycles(const PartStream& s, int part) {
    return incomplete_cycles(s.part[part]);
}
