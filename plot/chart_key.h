// The marks of the batch chart and its key: the colours and line styles,
// the shapes of a point, of a part out of bins and of a failed capture,
// and with several parts a capture a colour and shape for each channel's
// series, all named in the key above the chart.
#pragma once

#include <string>
#include <vector>

#include "plot/svg_layout.h"

inline constexpr char kPointColour[] = "#1f5fbf";
inline constexpr char kOutColour[] = "#d35400";
inline constexpr char kFailedColour[] = "#b03a2e";
inline constexpr char kMeanStyle[] =
    "stroke=\"#333\" stroke-width=\"1.2\" stroke-dasharray=\"6 4\"";
inline constexpr char kControlStyle[] =
    "stroke=\"#c0392b\" stroke-width=\"1.2\" stroke-dasharray=\"3 3\"";
inline constexpr char kLevelStyle[] =
    "stroke=\"#1e8449\" stroke-width=\"1.2\" stroke-dasharray=\"9 3 2 3\"";
inline constexpr char kNominalStyle[] = "stroke=\"#1e8449\" stroke-width=\"1.5\"";

// The path of the diamond of a part out of bins, the cross of a failed
// capture, around (x, y) with half-size s.
std::string diamond(double x, double y, double s);
std::string cross(double x, double y, double s);

// The colour of series k (a channel's), one of eight.
const char* series_colour(int k);

// The mark of series k at (x, y) of size r: one of four shapes in its
// colour, so that sixteen series differ by colour or shape; extra goes
// into the element (its class, an outline) and body inside it (a title).
std::string series_mark(int k, double x, double y, double r, const std::string& extra,
                        const std::string& body);

// What the key names.
struct ChartKey {
    bool judged;      // bins were given
    bool parts;       // the points are one capture's parts
    bool any_cycles;  // some point has the spread of its cycles
    bool any_failed;
    bool nominal;                     // a nominal level is drawn
    bool limits;                      // bins' limits are drawn
    std::vector<std::string> series;  // several: a series each, by its name
};

// The key: each mark with what it means, left to right, onto a new row
// where the next one does not fit, from svg->y on.
void draw_chart_key(Svg* svg, const ChartKey& key, double width, double side);
