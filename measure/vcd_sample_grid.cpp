// The time stamps of a VCD capture onto the sample grid: a time stamp's
// sample after the first (each stands for its whole timescale unit), and
// the stretches of samples of constant marker levels between the changes
// of a marker signal, handed to the scan and to whoever watches the
// samples.
#include "measure/time_grid.h"
#include "measure/vcd_reader_internal.h"

namespace vcd {

namespace {

// The timescale is kept in fs, a unit of timescale_fs / 10^15 s.
constexpr uint64_t kFemtosecondsPerSecond = 1000000000000000;

}  // namespace

// The sample position of the current time stamp; 0 before the first.
bool current_position(Reader* r, int64_t* position) {
    if (!r->have_time) {
        *position = 0;
        return true;
    }
    if (!r->position_known) {
        // A sample the scan cannot count, or one whose computation does
        // not fit, fails the capture: never a wrong sample. A time stamp
        // stands for its whole unit, as exporters round to it.
        const GridTime time = {r->time - r->t0, TimeUnit{r->timescale_fs, kFemtosecondsPerSecond},
                               kTimeSpansUnit};
        const GridSample place = sample_on_grid(time, r->period);
        if (!place.in_range) return fail(r, "time out of range");
        r->position = place.sample;
        r->position_known = true;
    }
    *position = r->position;
    return true;
}

// Hands the scan the samples before position, all at the levels so far.
void feed_until(Reader* r, int64_t position) {
    if (position <= r->fed) return;
    if (!r->scan_done) {
        r->scan_done = r->request.part_stream != nullptr
                           ? feed_part_levels(r->request.part_stream, r->value, position - r->fed)
                           : feed_constant_samples(r->stream, static_cast<uint16_t>(r->value),
                                                   position - r->fed);
    }
    if (r->request.on_samples != nullptr) {
        r->request.on_samples(r->request.samples_context, static_cast<uint16_t>(r->value),
                              position - r->fed);
    }
    r->fed = position;
}

// A marker signal of role changes to level at the current time stamp; an
// unknown level is the marker's idle level.
bool marker_change(Reader* r, uint8_t role, uint8_t level) {
    int64_t position = 0;
    if (!current_position(r, &position)) return false;
    feed_until(r, position);
    const uint32_t mask = r->role_masks[role];
    const uint32_t high = level == kHigh ? mask : level == kUnknown ? r->idle_high & mask : 0;
    r->value = (r->value & ~mask) | high;
    return true;
}

}  // namespace vcd
