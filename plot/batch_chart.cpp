// The batch chart as SVG. From the top: the title, the batch's figures, a
// key of the marks, the unit; then the chart with the levels' labels in a
// column of their own on the right, pushed apart where levels lie close;
// below it the captures' numbers at a round step wide enough for them, and
// in two staggered rows the failed captures' error codes and then the
// names, each where it fits clear of the others.
#include "plot/batch_chart.h"

#include <algorithm>
#include <cmath>

#include "measure/cycle_stats.h"
#include "plot/chart_key.h"
#include "plot/svg_layout.h"

namespace {

constexpr double kWidth = 900.0;
constexpr double kSide = 20.0;
constexpr double kLeastChartHeight = 260.0;
constexpr double kLevelRow = 1.3 * kSvgSmallSize;  // a level's label row
constexpr double kLeastTickSpacing = 26.0;         // pixels between the value ticks
constexpr double kWidestLevelLabel = 250.0;
constexpr int kLeastNameColumns = 10;

bool has_value(const BatchPoint& p) {
    return p.measured && std::isfinite(p.capacitance_pf);
}

bool has_spread(const BatchPoint& p) {
    return has_value(p) && p.has_cycles && std::isfinite(p.sd_pf) && p.sd_pf > 0;
}

std::string number_text(int64_t n) {
    return format_text("%lld", static_cast<long long>(n));
}

// A figure of the batch with four significant digits and its unit.
std::string figure_text(double v, CapacitanceUnit unit) {
    const double scaled = v * unit.per_pf;
    const int magnitude = scaled != 0 && std::isfinite(scaled)
                              ? static_cast<int>(std::floor(std::log10(std::fabs(scaled))))
                              : 0;
    return format_text("%.*f", std::min(12, std::max(0, 3 - magnitude)), scaled) + " " + unit.name;
}

// A horizontal level of the chart and its label.
struct Level {
    double value;  // in the axis' unit
    std::string label;
    std::string css_class;
    const char* style;
};

// Label rows of the levels: each as near its level as the others let it,
// none above top or below bottom.
std::vector<double> spread_labels(const std::vector<double>& wanted, double top, double bottom) {
    std::vector<size_t> order(wanted.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return wanted[a] < wanted[b]; });
    std::vector<double> at(wanted.size());
    double next = top;
    for (size_t i : order) {
        at[i] = std::max(wanted[i], next);
        next = at[i] + kLevelRow;
    }
    double last = bottom;
    for (size_t k = order.size(); k-- > 0;) {
        const size_t i = order[k];
        at[i] = std::min(at[i], last);
        last = at[i] - kLevelRow;
    }
    return at;
}

// A text put in the first of rows where it meets no text already there,
// centred on x and kept inside the picture; false where it fits none.
struct TextRows {
    std::vector<double> baselines;
    std::vector<std::vector<TextBox>> placed;
};

bool place_text(Svg* svg, TextRows* rows, double x, const std::string& text,
                const std::string& extra) {
    const double w = text_width(text, kSvgSmallSize);
    const double left = std::min(std::max(x - w / 2, kSide / 2), kWidth - kSide / 2 - w);
    for (size_t r = 0; r < rows->baselines.size(); ++r) {
        const TextBox box = text_box(left, rows->baselines[r], kSvgSmallSize, text);
        const TextBox apart{box.left - 4, box.top, box.right + 4, box.bottom};
        bool free = true;
        for (const TextBox& other : rows->placed[r]) {
            if (boxes_meet(apart, other)) {
                free = false;
                break;
            }
        }
        if (!free) continue;
        rows->placed[r].push_back(box);
        text_at(svg, left, rows->baselines[r], kSvgSmallSize, text, extra);
        return true;
    }
    return false;
}

}  // namespace

std::vector<ChartLevel> chart_levels(const BinTable& table) {
    std::vector<ChartLevel> levels;
    if (table.has_nominal) levels.push_back({table.nominal_pf, "nominal"});
    for (size_t k = 0; k < table.bins.size(); ++k) {
        const std::string bin = "bin " + number_text(static_cast<int64_t>(k + 1));
        const Bin& b = table.bins[k];
        if (std::isfinite(b.low_pf)) levels.push_back({b.low_pf, bin + " low"});
        if (std::isfinite(b.high_pf)) levels.push_back({b.high_pf, bin + " high"});
    }
    return levels;
}

BatchChart begin_batch_chart(bool judged, std::vector<ChartLevel> levels) {
    return BatchChart{{}, 0, judged, std::move(levels)};
}

void add_batch_point(BatchChart* chart, BatchPoint point) {
    chart->points.push_back(std::move(point));
    chart->captures += 1;
    if (chart->points.size() > kChartCaptures) {
        chart->points.erase(chart->points.begin(),
                            chart->points.end() - static_cast<std::ptrdiff_t>(kChartCaptures));
    }
}

std::string render_batch_svg(const BatchChart& chart) {
    const std::vector<BatchPoint>& points = chart.points;
    RunningStats batch = begin_running_stats();
    bool any_cycles = false, any_failed = false;
    int64_t out = 0;
    for (const BatchPoint& p : points) {
        if (has_value(p)) add_value(&batch, p.capacitance_pf);
        any_cycles = any_cycles || (p.measured && p.has_cycles);
        any_failed = any_failed || !has_value(p);
        if (has_value(p) && p.out_of_bins) ++out;
    }
    const double sd = standard_deviation(batch);
    const bool control = batch.count >= 2 && std::isfinite(batch.mean) && std::isfinite(sd);

    // The range: every value with its spread, the control limits, the levels.
    double lo = INFINITY, hi = -INFINITY;
    const auto cover = [&](double v) {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    for (const BatchPoint& p : points) {
        if (!has_value(p)) continue;
        cover(p.capacitance_pf);
        if (has_spread(p)) {
            cover(p.capacitance_pf - p.sd_pf);
            cover(p.capacitance_pf + p.sd_pf);
        }
    }
    if (control) {
        cover(batch.mean - 3 * sd);
        cover(batch.mean + 3 * sd);
    }
    for (const ChartLevel& l : chart.levels) cover(l.pf);
    if (!(lo <= hi)) {
        lo = 0.0;
        hi = 1.0;
    }
    const CapacitanceUnit unit = axis_unit(std::max(std::fabs(lo), std::fabs(hi)));
    lo *= unit.per_pf;
    hi *= unit.per_pf;
    if (!(hi > lo)) {
        const double half = std::fabs(lo) > 0 ? std::fabs(lo) * 0.01 : 1.0;
        lo -= half;
        hi += half;
    }
    const double pad = (hi - lo) * 0.05;
    lo -= pad;
    hi += pad;

    Svg svg{"", 12.0};
    const int title_columns = columns_in(kWidth - 2 * kSide, kSvgTitleSize);
    const int64_t first = points.empty() ? 0 : points.front().number;
    const int64_t last = points.empty() ? 0 : points.back().number;
    // With series a capture is several points, numbered as one.
    const bool series = chart.series.size() > 1;
    int64_t captures = chart.captures;
    if (series) {
        captures = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if (i == 0 || points[i].number != points[i - 1].number) ++captures;
        }
    }
    std::string title = (any_cycles ? "mean capacitance of the cycles of " : "capacitance of ") +
                        number_text(captures) +
                        (chart.parts_of.empty() ? " captures" : " parts of " + chart.parts_of);
    if (!series && static_cast<int64_t>(points.size()) < chart.captures) {
        title += ", the last " + number_text(static_cast<int64_t>(points.size())) + " (" +
                 number_text(first) + " to " + number_text(last) + ")";
    }
    text_row(&svg, kSide, kSvgTitleSize, shorten_middle(title, title_columns),
             " font-weight=\"bold\" id=\"chart-title\"");
    std::string summary;
    if (batch.count == 0) {
        summary = "no capture measured";
    } else {
        summary = "batch mean " + figure_text(batch.mean, unit);
        summary += control ? ", sd " + figure_text(sd, unit) + " (n - 1) over " +
                                 number_text(batch.count) +
                                 " measured; control limits at the mean ±3 sd"
                           : " of one capture measured: no control limits";
    }
    const int64_t failed = std::count_if(points.begin(), points.end(),
                                         [](const BatchPoint& p) { return !has_value(p); });
    if (failed > 0) summary += "; " + number_text(failed) + " failed";
    if (chart.judged) summary += "; " + number_text(out) + " out of bins";
    for (const std::string& row :
         wrap_text(summary, columns_in(kWidth - 2 * kSide, kSvgTextSize), 3)) {
        text_row(&svg, kSide, kSvgTextSize, row, " class=\"summary\"");
    }
    svg.y += 4.0;
    ChartKey key = {chart.judged, !chart.parts_of.empty(), any_cycles, any_failed, false, false,
                    chart.series};
    for (const ChartLevel& l : chart.levels)
        (l.label == "nominal" ? key.nominal : key.limits) = true;
    draw_chart_key(&svg, key, kWidth, kSide);

    // The levels, their labels measured for the column on the right.
    std::vector<Level> levels;
    const int level_decimals = decimals_for((hi - lo) / 100.0);
    const auto value_text = [&](double v) {
        return format_text("%.*f", level_decimals, v) + " " + unit.name;
    };
    if (batch.count >= 1 && std::isfinite(batch.mean)) {
        levels.push_back({batch.mean * unit.per_pf, "mean " + value_text(batch.mean * unit.per_pf),
                          "batch-mean", kMeanStyle});
    }
    if (control) {
        const double up = (batch.mean + 3 * sd) * unit.per_pf;
        const double down = (batch.mean - 3 * sd) * unit.per_pf;
        levels.push_back({up, "+3 sd " + value_text(up), "control-limit", kControlStyle});
        levels.push_back({down, "-3 sd " + value_text(down), "control-limit", kControlStyle});
    }
    for (const ChartLevel& l : chart.levels) {
        if (!std::isfinite(l.pf)) continue;
        const double v = l.pf * unit.per_pf;
        const bool nominal = l.label == "nominal";
        // A limit as exactly as it was given, not rounded to the axis.
        levels.push_back({v, l.label + " " + format_text("%.6g ", v) + unit.name,
                          nominal ? "nominal" : "bin-limit",
                          nominal ? kNominalStyle : kLevelStyle});
    }
    double label_w = 0;
    for (Level& l : levels) {
        l.label = shorten_middle(l.label, columns_in(kWidestLevelLabel, kSvgSmallSize));
        label_w = std::max(label_w, text_width(l.label, kSvgSmallSize));
    }

    // Value ticks at a round step, far enough apart for their labels.
    const double height =
        std::max(kLeastChartHeight, static_cast<double>(levels.size() + 1) * kLevelRow);
    const double step = round_step((hi - lo) * kLeastTickSpacing / height);
    double tick_w = 0;
    for (double v = std::ceil(lo / step) * step; v <= hi; v += step) {
        tick_w = std::max(tick_w, text_width(tick_label(v, step), kSvgSmallSize));
    }
    const double left = kSide + tick_w + 10.0;
    const double right = kWidth - kSide - (label_w > 0 ? label_w + 14.0 : 0.0);
    text_row(&svg, kSide, kSvgSmallSize,
             (any_cycles ? "capacitance, the mean of each capture's cycles (" : "capacitance (") +
                 std::string(unit.name) + ")",
             " id=\"value-label\" fill=\"#333\"");
    const double top = svg.y + 10.0;
    const double bottom = top + height;
    const auto y_of = [&](double v) { return bottom - (v - lo) / (hi - lo) * height; };

    line(&svg, left, top, left, bottom, "stroke=\"#333\"");
    for (double v = std::ceil(lo / step) * step; v <= hi; v += step) {
        const std::string label = tick_label(v, step);
        line(&svg, left - 4, y_of(v), right, y_of(v), "class=\"value-tick\" stroke=\"#e4e4e4\"");
        text_at(&svg, left - 6 - text_width(label, kSvgSmallSize), y_of(v) + 0.35 * kSvgSmallSize,
                kSvgSmallSize, label, " class=\"value-tick-label\" fill=\"#333\"");
    }

    std::vector<double> wanted;
    for (const Level& l : levels) {
        line(&svg, left, y_of(l.value), right, y_of(l.value),
             "class=\"" + l.css_class + "\" " + l.style);
        wanted.push_back(y_of(l.value));
    }
    const std::vector<double> rows = spread_labels(wanted, top, bottom);
    for (size_t i = 0; i < levels.size(); ++i) {
        line(&svg, right, wanted[i], right + 6.0, rows[i], "stroke=\"#999\"");
        text_at(&svg, right + 8.0, rows[i] + 0.35 * kSvgSmallSize, kSvgSmallSize, levels[i].label,
                " class=\"level-label\" fill=\"#333\"");
    }

    // The captures, one slot each: with series, a capture's parts share it.
    std::vector<size_t> column(points.size(), 0);
    for (size_t i = 1; i < points.size(); ++i) {
        const bool same = series && points[i].number == points[i - 1].number;
        column[i] = column[i - 1] + (same ? 0 : 1);
    }
    const double n = points.empty() ? 1.0 : static_cast<double>(column.back() + 1);
    const double slot = (right - left) / n;
    const auto x_of = [&](size_t i) {
        return left + (static_cast<double>(column[i]) + 0.5) * slot;
    };
    const auto repeats = [&](size_t i) { return i > 0 && column[i] == column[i - 1]; };
    const double r = std::min(4.0, std::max(1.2, slot * 0.35));
    for (size_t i = 0; i < points.size(); ++i) {
        const BatchPoint& p = points[i];
        const double x = x_of(i);
        std::string tip = "#" + number_text(p.number) + " " + p.name;
        if (series) tip += " (channel " + chart.series[static_cast<size_t>(p.series)] + ")";
        tip += ": ";
        if (!has_value(p)) {
            tip += p.measured ? "no finite capacitance" : p.error;
            const double s = std::max(2.0, r);
            svg.body += "<path class=\"failed\" d=\"" + cross(x, bottom - s - 2.0, s) +
                        "\" stroke=\"" + kFailedColour + "\" stroke-width=\"1.5\" fill=\"none\">" +
                        svg_title(tip) + "</path>\n";
            continue;
        }
        tip += capacitance_text(p.capacitance_pf);
        if (p.has_cycles) {
            tip += " (mean of " + number_text(p.cycles) + (p.cycles == 1 ? " cycle" : " cycles") +
                   ", sd " +
                   (std::isfinite(p.sd_pf) ? capacitance_text(p.sd_pf) : std::string("-")) + ")";
        }
        if (!p.verdict.empty()) tip += ", " + p.verdict;
        const double y = y_of(p.capacitance_pf * unit.per_pf);
        const char* colour = series ? series_colour(p.series) : kPointColour;
        if (has_spread(p)) {
            const double y1 = y_of((p.capacitance_pf - p.sd_pf) * unit.per_pf);
            const double y2 = y_of((p.capacitance_pf + p.sd_pf) * unit.per_pf);
            line(&svg, x, y1, x, y2,
                 std::string("class=\"spread\" stroke=\"") + colour + "\" stroke-width=\"1\"");
        }
        if (series) {
            // Out of bins: the series' mark ringed in the colour of out.
            const std::string ring =
                std::string(" stroke=\"") + kOutColour + "\" stroke-width=\"2\"";
            svg.body += series_mark(p.series, x, y, r,
                                    p.out_of_bins ? "class=\"point out-of-bins\"" + ring
                                                  : std::string("class=\"point\""),
                                    svg_title(tip));
        } else if (p.out_of_bins) {
            svg.body += "<path class=\"point out-of-bins\" d=\"" + diamond(x, y, r * 1.4) +
                        "\" fill=\"" + kOutColour + "\">" + svg_title(tip) + "</path>\n";
        } else {
            svg.body += "<circle class=\"point\" cx=\"" + format_text("%.2f", x) + "\" cy=\"" +
                        format_text("%.2f", y) + "\" r=\"" + format_text("%.2f", r) + "\" fill=\"" +
                        kPointColour + "\">" + svg_title(tip) + "</circle>\n";
        }
    }

    // The axis of the captures: their numbers at a round step, then the
    // error codes and the names where they fit.
    line(&svg, left, bottom, right, bottom, "stroke=\"#333\"");
    const double number_w = text_width(number_text(std::max<int64_t>(last, 1)), kSvgSmallSize);
    const int64_t every = static_cast<int64_t>(round_step(std::max(1.0, (number_w + 8.0) / slot)));
    TextRows numbers{{bottom + 8.0 + kSvgSmallSize}, {{}}};
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].number % every != 0 || repeats(i)) continue;
        line(&svg, x_of(i), bottom, x_of(i), bottom + 4.0,
             "class=\"capture-tick\" stroke=\"#333\"");
        place_text(&svg, &numbers, x_of(i), number_text(points[i].number),
                   " class=\"capture-number\" fill=\"#333\"");
    }
    const double first_row = bottom + 8.0 + 2.4 * kSvgSmallSize;
    TextRows words{{first_row, first_row + 1.3 * kSvgSmallSize}, {{}, {}}};
    for (size_t i = 0; i < points.size(); ++i) {
        if (has_value(points[i]) || repeats(i)) continue;
        const std::string code = points[i].measured ? "not finite" : points[i].error;
        place_text(&svg, &words, x_of(i), code,
                   std::string(" class=\"error-code\" fill=\"") + kFailedColour + "\"");
    }
    // A name shortened below a few columns tells nothing: the tooltip has it.
    const int name_columns = columns_in(2.0 * slot - 8.0, kSvgSmallSize);
    for (size_t i = 0; i < points.size(); ++i) {
        const std::string& name = points[i].name;
        if (!has_value(points[i]) || repeats(i)) continue;
        if (display_columns(name) > name_columns && name_columns < kLeastNameColumns) continue;
        place_text(&svg, &words, x_of(i), shorten_middle(name, name_columns),
                   " class=\"capture-name\" fill=\"#555\"");
    }
    svg.y = first_row + 1.3 * kSvgSmallSize + 0.3 * kSvgSmallSize;
    const std::string axis_title =
        chart.parts_of.empty() ? "capture, in the order measured" : "part, by its channel";
    text_at(&svg, (left + right - text_width(axis_title, kSvgSmallSize)) / 2,
            svg.y + 6.0 + kSvgSmallSize, kSvgSmallSize, axis_title, " fill=\"#333\"");
    svg.y += 6.0 + 1.4 * kSvgSmallSize;
    return svg_document(kWidth, svg.y + 10.0, "", svg.body);
}
