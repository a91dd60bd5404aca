// An acquisition from a logic analyzer as one capture of a run: the device
// opened, its samples measured through the logic samples' kind as they
// come, its faults told in the run's terms.
#pragma once

#include "cli/capture_step.h"
#include "cli/stream.h"
#include "common/platform.h"
#include "measure/cycle_measurement.h"

// What the station, which acquires again and again, asks of each
// acquisition; the batch's single one asks nothing.
struct DeviceHooks {
    // Asked every few tens of milliseconds: true ends the acquisition (an
    // interrupt, the records asked for written). May be null.
    bool (*stop)(void* context);
    void* stop_context;
};

// --continuous: one acquisition measured as a stream (cli/stream), each
// cycle's record on standard output as soon as the piece that holds its
// end is taken, until an interrupt (held in interrupts), --count, the
// acquisition's bound or the device's fault, then the statistics record.
StreamResult stream_device_capture(MeasureRun* run, const CaptureName& name,
                                   PlatformInterrupts* interrupts);

// Acquires from options.device and measures it; run->acquire_context is a
// DeviceHooks or null. The failure that stopped it (no memory, standard
// output gone) as try_measure_one tells it.
CaptureOutcome measure_device(MeasureRun* run, const CaptureName& name);

// The calibration an acquisition at rate_hz is measured with.
Calibration device_calibration(int range, uint64_t rate_hz);
