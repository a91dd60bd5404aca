// The chart of a batch: each capture's capacitance in the order measured,
// the batch's mean and its control limits (mean +- 3 sample standard
// deviations), the nominal and the bins' limits where parts are sorted,
// and the captures that failed marked with their error code. An SVG file
// a web browser opens; every point's tooltip names its capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/bins.h"

// One capture of the batch; texts in UTF-8.
struct BatchPoint {
    int64_t number;  // its place in the batch, from 1
    std::string name;
    bool measured;
    std::string error;      // the error code, when not measured
    double capacitance_pf;  // as reported, or with cycles their mean
    bool has_cycles;
    int64_t cycles;
    double sd_pf;         // the cycles' standard deviation
    bool out_of_bins;     // judged, and in no bin
    std::string verdict;  // the judgement as the report tells it, or ""
    int series = 0;       // with several series: the point's, from 0
};

// A labelled level across the chart: the nominal, a bin's limit.
struct ChartLevel {
    double pf;
    std::string label;  // "nominal", "bin 1 low"
};

struct BatchChart {
    std::vector<BatchPoint> points;  // in order
    int64_t captures;                // in the batch in all, the points the last of them
    bool judged;                     // bins were given
    std::vector<ChartLevel> levels;
    // The chart of one capture's parts, a point a part: the capture's
    // name; empty for a batch's.
    std::string parts_of = {};
    // Several parts a capture in a batch: a series a part, by its channel,
    // each capture's parts at its number; empty or one: no series.
    std::vector<std::string> series = {};
};

// The most captures a chart shows: a longer batch shows its last ones.
constexpr size_t kChartCaptures = 1000;

// The levels a table of bins draws: its nominal where it has one, and each
// bin's limits that are not unbounded, labelled "bin K low" and "bin K high".
std::vector<ChartLevel> chart_levels(const BinTable& table);

// A chart with no captures yet.
BatchChart begin_batch_chart(bool judged, std::vector<ChartLevel> levels);

// Adds the next capture, dropping the oldest beyond kChartCaptures.
void add_batch_point(BatchChart* chart, BatchPoint point);

std::string render_batch_svg(const BatchChart& chart);
