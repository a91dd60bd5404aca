// The measurement picture as SVG. Every text is placed from its measured
// width (a monospace font, a fixed advance per column) in rows of its own,
// so that no two texts meet and none leaves the picture, whatever the
// names and numbers are.
#include "plot/plot_svg.h"

#include <algorithm>
#include <cmath>

#include "measure/cycle_measurement.h"
#include "plot/svg_layout.h"

namespace {

constexpr double kWidth = 900.0;
constexpr double kSide = 20.0;  // empty border left and right
// The most bars of the histogram: past it, bars hold several delays.
constexpr int64_t kMostBars = 60;

std::string format_count(int64_t value) {
    return format_text("%lld", static_cast<long long>(value));
}

// ---------------------------------------------------------------------------
// The two traces
// ---------------------------------------------------------------------------

struct Window {
    int64_t from;  // first sample shown
    int64_t to;    // one past the last
};

Window trace_window(const MeasurementPlot& p) {
    const int64_t margin = trace_margin(p.end_sample - p.start_sample);
    Window w{std::max<int64_t>(0, p.start_sample - margin), p.end_sample + margin + 1};
    if (p.samples_seen > 0) w.to = std::min(w.to, p.samples_seen);
    // Where the earliest changes were dropped, the levels before the
    // earliest one kept are not known.
    if (p.changes_overflowed && !p.changes.empty()) w.from = std::max(w.from, p.changes[0].at);
    if (w.to <= w.from) w.to = w.from + 1;
    return w;
}

// The path of one signal over the window: high at top, low at top + high.
std::string trace_path(const MeasurementPlot& p, const Window& w, uint16_t mask, double left,
                       double right, double top, double height) {
    const double scale = (right - left) / static_cast<double>(w.to - w.from);
    const auto x_of = [&](int64_t s) { return left + static_cast<double>(s - w.from) * scale; };
    bool level = false;
    for (const LevelChange& c : p.changes) {
        if (c.at > w.from) break;
        level = (c.levels & mask) != 0;
    }
    std::string path =
        "M" + format_text("%.2f", left) + "," + format_text("%.1f", level ? top : top + height);
    for (const LevelChange& c : p.changes) {
        if (c.at <= w.from || c.at >= w.to) continue;
        const bool now = (c.levels & mask) != 0;
        if (now == level) continue;
        level = now;
        path += " H" + format_text("%.2f", x_of(c.at)) + " V" +
                format_text("%.1f", level ? top : top + height);
    }
    return path + " H" + format_text("%.2f", right);
}

void draw_traces(Svg* svg, const MeasurementPlot& p) {
    const std::string start_label = "start (" + p.start_signal + ")";
    const std::string end_label = "end (" + p.end_signal + ")";
    const double label_w =
        std::max(text_width(start_label, kSvgTextSize), text_width(end_label, kSvgTextSize));
    const double left = kSide + label_w + 14.0;
    const double right = kWidth - kSide - 10.0;
    const Window w = trace_window(p);
    const double scale = (right - left) / static_cast<double>(w.to - w.from);
    const auto x_of = [&](int64_t s) { return left + static_cast<double>(s - w.from) * scale; };

    const double height = 28.0;
    const double first_top = svg->y + 8.0;
    const double second_top = first_top + height + 22.0;
    const uint16_t start_mask = p.start_mask;
    const uint16_t end_mask = p.end_mask;
    text_at(svg, kSide, first_top + height / 2 + kSvgTextSize * 0.35, kSvgTextSize, start_label);
    text_at(svg, kSide, second_top + height / 2 + kSvgTextSize * 0.35, kSvgTextSize, end_label);
    svg->body += "<path class=\"trace\" id=\"start-trace\" d=\"" +
                 trace_path(p, w, start_mask, left, right, first_top, height) +
                 "\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\"/>\n";
    svg->body += "<path class=\"trace\" id=\"end-trace\" d=\"" +
                 trace_path(p, w, end_mask, left, right, second_top, height) +
                 "\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"2\"/>\n";

    // The delay: both edges carried down to an arrow between them.
    const double arrow_y = second_top + height + 16.0;
    const double xs = x_of(p.start_sample);
    const double xe = x_of(p.end_sample);
    const char* guide = "stroke=\"#777\" stroke-dasharray=\"4 3\"";
    line(svg, xs, first_top - 4, xs, arrow_y + 4, guide);
    line(svg, xe, second_top - 4, xe, arrow_y + 4, guide);
    line(svg, xs, arrow_y, xe, arrow_y,
         "stroke=\"#222\" stroke-width=\"1.5\" marker-start=\"url(#tip)\" "
         "marker-end=\"url(#tip)\"");
    svg->y = arrow_y + 8.0;

    const int64_t delay = p.end_sample - p.start_sample;
    const std::string label = "delay " + format_count(delay) + " samples x " +
                              samples_ns_text(p.clock_period, 1) +
                              " ns = " + samples_ns_text(p.clock_period, delay) + " ns, " +
                              capacitance_text(p.capacitance_pf);
    const std::string fitted = shorten_middle(label, columns_in(kWidth - 2 * kSide, kSvgTextSize));
    const double lw = text_width(fitted, kSvgTextSize);
    const double centred = (xs + xe - lw) / 2;
    const double x = std::min(std::max(centred, kSide), kWidth - kSide - lw);
    text_row(svg, x, kSvgTextSize, fitted, " id=\"delay-label\"");
    svg->y += 4.0;

    // Time from the start edge, so that the end edge reads as the delay.
    const double ns = samples_ns(p.clock_period, 1);
    horizontal_axis(svg, left, right, static_cast<double>(w.from - p.start_sample) * ns,
                    static_cast<double>(w.to - p.start_sample) * ns,
                    "time from the start edge (ns)", kWidth);
}

// ---------------------------------------------------------------------------
// The histogram
// ---------------------------------------------------------------------------

// The heading and legend over the histogram; the unit of the capacitance
// axis chosen for the largest of the values drawn.
void draw_histogram_heading(Svg* svg, const MeasurementPlot& p, CapacitanceUnit unit,
                            const std::string& bars) {
    const RunningStats& c = p.stats.capacitance_pf;
    const int decimals = unit.per_pf < 1.0 ? 6 : 3;
    const int columns = columns_in(kWidth - 2 * kSide, kSvgTextSize);
    svg->y += 14.0;
    const std::string heading = "capacitance of " + format_count(c.count) +
                                (c.count == 1 ? " cycle (" : " cycles (") +
                                format_count(p.stats.incomplete) + " incomplete)";
    text_row(svg, kSide, kSvgTextSize, shorten_middle(heading, columns),
             " font-weight=\"bold\" id=\"histogram-title\"");
    const std::string legend =
        "mean " + format_text("%1.*f", decimals, c.mean * unit.per_pf) + " " + unit.name +
        " (solid line), sd " + format_text("%1.*f", decimals, standard_deviation(c) * unit.per_pf) +
        " " + unit.name + " (dashed lines at mean - sd and mean + sd)" + bars;
    for (const std::string& row : wrap_text(legend, columns, 3)) {
        text_row(svg, kSide, kSvgTextSize, row);
    }
}

// A bar of the histogram: its capacitance from lo to hi (in the axis'
// unit), its count, and its tooltip.
struct Bar {
    double lo;
    double hi;
    int64_t count;
    std::string title;
};

// The bars on a linear count axis from 0 with round ticks, the mean and
// mean +- sd as lines, and the capacitance axis below.
void draw_bars(Svg* svg, const MeasurementPlot& p, CapacitanceUnit unit,
               const std::vector<Bar>& bars) {
    const RunningStats& c = p.stats.capacitance_pf;
    const double mean = c.mean * unit.per_pf;
    const double sd = standard_deviation(c) * unit.per_pf;
    int64_t tallest = 1;
    double axis_lo = bars.front().lo, axis_hi = bars.front().hi;
    for (const Bar& b : bars) {
        tallest = std::max(tallest, b.count);
        axis_lo = std::min(axis_lo, b.lo);
        axis_hi = std::max(axis_hi, b.hi);
    }
    // The axis covers the bars and both sd lines.
    if (std::isfinite(mean) && std::isfinite(sd)) {
        axis_lo = std::min(axis_lo, mean - sd);
        axis_hi = std::max(axis_hi, mean + sd);
    }
    const double pad = (axis_hi - axis_lo) * 0.03;
    axis_lo -= pad;
    axis_hi += pad;

    // Counts: round ticks, the axis up to the first at or above the tallest.
    const double step = std::max(1.0, round_step(static_cast<double>(tallest) / 5.0));
    const double count_top = std::ceil(static_cast<double>(tallest) / step) * step;
    double label_w = 0;
    for (double v = 0; v <= count_top + step * 0.5; v += step) {
        label_w = std::max(label_w, text_width(tick_label(v, step), kSvgSmallSize));
    }
    const double left = kSide + std::max(label_w, text_width("cycles", kSvgSmallSize)) + 10.0;
    const double right = kWidth - kSide - 10.0;
    text_row(svg, kSide, kSvgSmallSize, "cycles", " id=\"count-label\" fill=\"#333\"");
    const double top = svg->y + 8.0;
    const double height = 140.0;
    const double bottom = top + height;
    const auto x_of = [&](double v) {
        return left + (v - axis_lo) / (axis_hi - axis_lo) * (right - left);
    };
    const auto y_of = [&](double count) { return bottom - count / count_top * height; };

    line(svg, left, top, left, bottom, "stroke=\"#333\"");
    for (double v = 0; v <= count_top + step * 0.5; v += step) {
        const std::string label = tick_label(v, step);
        line(svg, left - 4, y_of(v), left, y_of(v), "class=\"y-tick\" stroke=\"#333\"");
        text_at(svg, left - 6 - text_width(label, kSvgSmallSize), y_of(v) + kSvgSmallSize * 0.35,
                kSvgSmallSize, label, " class=\"count-tick\" fill=\"#333\"");
    }
    for (const Bar& b : bars) {
        if (b.count == 0) continue;
        const double x1 = x_of(b.lo);
        const double x2 = x_of(b.hi);
        // Neighbours apart by at most a pixel, so that each bar reads as one.
        const double gap = std::min(1.0, (x2 - x1) * 0.25);
        const double h = y_of(0) - y_of(static_cast<double>(b.count));
        svg->body += "<rect class=\"bar\" x=\"" + format_text("%.3f", x1) + "\" y=\"" +
                     format_text("%.3f", bottom - h) + "\" width=\"" +
                     format_text("%.3f", x2 - x1 - gap) + "\" height=\"" + format_text("%.3f", h) +
                     "\" fill=\"#8fb3e0\">" + svg_title(b.title) + "</rect>\n";
    }
    if (std::isfinite(mean) && std::isfinite(sd)) {
        line(svg, x_of(mean), top - 4, x_of(mean), bottom,
             "id=\"mean-line\" stroke=\"#c0392b\" stroke-width=\"2\"");
        const std::string dashed =
            "stroke=\"#c0392b\" stroke-width=\"1.5\" stroke-dasharray=\"5 4\"";
        line(svg, x_of(mean - sd), top - 4, x_of(mean - sd), bottom,
             "id=\"sd-low-line\" " + dashed);
        line(svg, x_of(mean + sd), top - 4, x_of(mean + sd), bottom,
             "id=\"sd-high-line\" " + dashed);
    }
    svg->y = bottom;
    horizontal_axis(svg, left, right, axis_lo, axis_hi,
                    std::string("capacitance (") + unit.name + ")", kWidth);
}

// The capacitance of a delay of halves / 2 samples, by the report's own
// arithmetic: a bar's edges lie half a sample beyond its delays.
double capacitance_at_half(const MeasurementPlot& p, int64_t halves) {
    const int64_t below = halves >= 0 ? halves / 2 : -((1 - halves) / 2);
    const int64_t above = halves - below;
    const double ns =
        (delay_of_samples(p.calibration, below) + delay_of_samples(p.calibration, above)) / 2;
    return capacitance_on_line(p.calibration, p.intercept_ns, ns);
}

std::string samples_text(const DelayBin& b) {
    if (b.first_delay == b.last_delay) return "delay " + format_count(b.first_delay) + " samples";
    return "delays " + format_count(b.first_delay) + " to " + format_count(b.last_delay) +
           " samples";
}

// The histogram on the measurement's own steps: every cycle's delay is a
// whole number of samples, so each bar stands for one delay or a run of
// them, its edges half a sample beyond them, one resolution step a delay.
void draw_delay_histogram(Svg* svg, const MeasurementPlot& p) {
    const std::vector<DelayBin> bins = delay_bins(p.delay_counts, kMostBars);
    bool finite = !bins.empty();
    double largest = 0;
    for (const DelayBin& b : bins) {
        for (int64_t at : {2 * b.first_delay - 1, 2 * b.last_delay + 1}) {
            const double pf = capacitance_at_half(p, at);
            finite = finite && std::isfinite(pf);
            if (finite) largest = std::max(largest, std::fabs(pf));
        }
    }
    const CapacitanceUnit unit = axis_unit(largest);
    const int64_t per_bar =
        bins.empty() ? 1 : bins.front().last_delay - bins.front().first_delay + 1;
    const double step_pf = std::fabs(capacitance_at_half(p, 2) - capacitance_at_half(p, 0));
    const int step_decimals = decimals_for(step_pf * unit.per_pf / 10.0);
    const std::string each =
        per_bar == 1 ? "one delay in samples" : format_count(per_bar) + " delays in samples";
    draw_histogram_heading(svg, p, unit,
                           "; each bar " + each + ", a step of " +
                               format_text("%.*f", step_decimals, step_pf * unit.per_pf) + " " +
                               unit.name + " a sample");
    if (!finite) {
        text_row(svg, kSide, kSvgTextSize, "no finite capacitance to show");
        return;
    }
    std::vector<Bar> bars;
    for (const DelayBin& b : bins) {
        const double a = capacitance_at_half(p, 2 * b.first_delay - 1) * unit.per_pf;
        const double z = capacitance_at_half(p, 2 * b.last_delay + 1) * unit.per_pf;
        const std::string range = format_text("%.*f", step_decimals, std::min(a, z)) + " to " +
                                  format_text("%.*f", step_decimals, std::max(a, z)) + " " +
                                  unit.name;
        bars.push_back(Bar{std::min(a, z), std::max(a, z), b.cycles,
                           samples_text(b) + ": " + range + ", " + format_count(b.cycles) +
                               (b.cycles == 1 ? " cycle" : " cycles")});
    }
    draw_bars(svg, p, unit, bars);
}

}  // namespace

std::string render_measurement_svg(const MeasurementPlot& p) {
    Svg svg{"", 12.0};
    const int title_columns = columns_in(kWidth - 2 * kSide, kSvgTitleSize);
    text_row(&svg, kSide, kSvgTitleSize, shorten_middle(p.capture_name, title_columns),
             " font-weight=\"bold\" id=\"title\"");
    const std::string range = "range " + std::to_string(p.range) + ": " + p.range_name;
    for (const std::string& row :
         wrap_text(range, columns_in(kWidth - 2 * kSide, kSvgTextSize), 2)) {
        text_row(&svg, kSide, kSvgTextSize, row, " class=\"range\"");
    }
    draw_traces(&svg, p);
    if (p.every_cycle) draw_delay_histogram(&svg, p);
    const std::string tip =
        "<marker id=\"tip\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"7\" "
        "markerHeight=\"7\" orient=\"auto-start-reverse\"><path d=\"M0,0 L10,5 L0,10 z\" "
        "fill=\"#222\"/></marker>";
    return svg_document(kWidth, svg.y + 12.0, tip, svg.body);
}
