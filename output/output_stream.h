// The records of a stream's cycles, each written as its cycle is found:
// in csv the batch's row, in json one line a cycle with the fields of that
// row, in text a line of the cycle's delay and capacitance (at a terminal
// with the running figures). They gather in the run's pending output and
// go to standard output, flushed, after each read of the stream.
#pragma once

#include "measure/bins.h"
#include "measure/cycle_measurement.h"
#include "measure/cycle_stats.h"
#include "output/output_writer.h"

// What a stream has added up so far, this cycle included.
struct StreamTally {
    const CycleStats* stats;
    // With bins: this cycle's judgement and the counts of the cycles so
    // far; null without.
    const BinJudgement* judgement;
    const BinCounts* counts;
    bool at_terminal;  // text: the line shows the running figures
};

// One cycle's record, gathered in run->pending.
void add_stream_cycle(OutputRun* run, const CaptureName& name, const CycleRow& row,
                      const StreamTally& tally);

// Everything gathered onto standard output, flushed.
void flush_stream_records(OutputRun* run);
