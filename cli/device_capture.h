// An acquisition from a logic analyzer as one capture of a run: the device
// opened, its samples measured through the logic samples' kind as they
// come, its faults told in the run's terms.
#pragma once

#include "cli/capture_step.h"
#include "measure/cycle_measurement.h"

// What a mode that acquires again and again (the station, the stream)
// asks of each acquisition; the batch's single one asks nothing.
struct DeviceHooks {
    // Asked every few tens of milliseconds: true ends the acquisition (an
    // interrupt, the records asked for written). May be null.
    bool (*stop)(void* context);
    void* stop_context;
    // --continuous: every cycle as it is found; null otherwise.
    CycleSink on_cycle;
    void* cycle_context;
};

// Acquires from options.device and measures it; run->acquire_context is a
// DeviceHooks or null. The failure that stopped it (no memory, standard
// output gone) as try_measure_one tells it.
CaptureOutcome measure_device(MeasureRun* run, const CaptureName& name);

// The calibration an acquisition at rate_hz is measured with.
Calibration device_calibration(int range, uint64_t rate_hz);
