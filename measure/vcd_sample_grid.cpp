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
        r->scan_done = feed_constant_samples(r->stream, r->value, position - r->fed);
    }
    if (r->request.on_samples != nullptr) {
        r->request.on_samples(r->request.samples_context, r->value, position - r->fed);
    }
    r->fed = position;
}

// A marker signal changes to level at the current time stamp.
bool marker_change(Reader* r, uint8_t roles, uint8_t level) {
    int64_t position = 0;
    if (!current_position(r, &position)) return false;
    feed_until(r, position);
    const uint16_t high = level == kHigh ? roles : level == kUnknown ? r->idle_high & roles : 0;
    r->value = static_cast<uint16_t>((r->value & ~roles) | high);
    return true;
}

}  // namespace vcd
