// plot/: the pictures, one capture's and a batch's chart, as SVG files.
// The picture of a measurement: the start and end signals around the pair
// reported, the delay marked between their edges, and with every cycle a
// histogram of the cycles' capacitance on the measurement's own steps: one
// bar a delay in samples, or a whole number of them. An SVG file a web
// browser opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/clock_period.h"
#include "measure/cycle_stats.h"
#include "measure/delay_counts.h"
#include "measure/measurement.h"
#include "measure/signal_trace.h"

// Everything the picture shows; texts in UTF-8.
struct MeasurementPlot {
    std::string capture_name;
    std::string range_name;
    int range;
    std::string start_signal;  // how the legend names them: "bit 8", a VCD name
    std::string end_signal;
    uint16_t start_mask;  // their bits in the levels of changes
    uint16_t end_mask;
    ClockPeriod clock_period;
    int64_t start_sample;  // the pair reported
    int64_t end_sample;
    double delay_ns;
    double capacitance_pf;             // as reported
    std::vector<LevelChange> changes;  // oldest first, levels of both bits
    bool changes_overflowed;           // the earliest changes were dropped
    int64_t samples_seen;              // no change is known at or after this
    bool every_cycle;
    CycleStats stats;
    DelayCounts delay_counts = begin_delay_counts();  // every complete cycle's delay in samples
    // The line that gives each delay its capacitance.
    Calibration calibration = {};
    double intercept_ns = 0.0;
};

std::string render_measurement_svg(const MeasurementPlot& plot);
