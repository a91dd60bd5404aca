// Several parts in one capture for the per-capture step: the capture read
// once, an outcome and a record a part.
#pragma once

#include <vector>

#include "cli/capture_step.h"

// measure_and_write for a capture of several parts (one end marker a
// part), read once: an outcome a part in the order of the end markers, a
// record each; with one end marker the one outcome of measure_and_write.
// Empty once standard output has failed.
std::vector<CaptureOutcome> measure_and_write_parts(MeasureRun* run, const CaptureName& name);
