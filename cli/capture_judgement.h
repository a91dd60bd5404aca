// What a measured capture's record says of it beside its value: its
// uncertainty, and its judgement against the run's bins.
#pragma once

#include "output/output_writer.h"

// What the readings of a run on range are judged with: its clock and
// slope, its coverage factor, and the slot's statement where it has one.
UncertaintyModel uncertainty_model(const OutputRun& run, int range);

// The uncertainty of a measured capture's reading, and with --cycles of the
// mean of its cycles (whose repeatability then counts).
void add_uncertainty(const OutputRun& run, CaptureOutcome* outcome);

// With bins: judges a measured capture (its capacitance, with --cycles the
// mean of its cycles', each with its uncertainty where the bins are
// guarded) and counts it, or counts a failed one. Without bins
// it does nothing.
void judge_capture(OutputRun* run, CaptureOutcome* outcome);
