// The picture of a measurement: the start and end signals around the pair
// reported, the delay marked between their edges, and with every cycle a
// histogram of the cycles' capacitance. An SVG file a web browser opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/cycle_stats.h"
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
    int64_t clock_period_ns;
    int64_t start_sample;  // the pair reported
    int64_t end_sample;
    double delay_ns;
    double capacitance_pf;             // as reported
    std::vector<LevelChange> changes;  // oldest first, levels of both bits
    bool changes_overflowed;           // the earliest changes were dropped
    int64_t samples_seen;              // no change is known at or after this
    bool every_cycle;
    CycleStats stats;
    std::vector<double> capacitances;  // every complete cycle's, unclamped
};

std::string render_measurement_svg(const MeasurementPlot& plot);

// Columns text takes in a monospace font: 2 for a wide East Asian
// character, 1 for any other. The layout measures every text by this.
int display_columns(const std::string& utf8);

// text cut to at most columns (by display_columns), its middle replaced by
// an ellipsis, so that both the folder's beginning and the file's name
// stay in sight.
std::string shorten_middle(const std::string& utf8, int columns);

// text broken into lines of at most columns, at spaces where it can be,
// at most max_lines of them, the last shortened where the rest does not fit.
std::vector<std::string> wrap_text(const std::string& utf8, int columns, int max_lines);

// text with XML's special characters written as entities and control
// characters replaced, fit for an SVG text element or attribute.
std::string xml_escape(const std::string& utf8);
