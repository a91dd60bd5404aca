// The chart of a batch, read back as XML and rendered: the points in the
// order given at the heights of their values (read off the value axis' own
// ticks), the batch mean and its control limits at mean +- 3 sample
// standard deviations, the levels of bins at their values, parts out of
// bins drawn in another shape and colour, failed captures crossed in their
// slot with their error code, and every text inside the picture and clear
// of the others with long names, a thousand captures and pF to uF.
#include "plot/batch_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/svg_check.h"

namespace {

// The braces on p start its flags at false and its numbers at zero, so a plain point has no cycles
// and is not out of bins until a test sets those fields on it. measured(7, 9.9) is named
// part_7.bin, and the tooltip check relies on that name.
BatchPoint measured(int64_t number, double pf) {
    BatchPoint p{};
    p.number = number;
    p.name = "part_" + std::to_string(number) + ".bin";
    p.measured = true;
    p.capacitance_pf = pf;
    return p;
}

// Starts as a measured point of 0 pF so that number and name match, then clears the flag. The 0
// stays in capacitance_pf, so a loop that averages values has to look at measured first.
BatchPoint failed(int64_t number, const char* error) {
    BatchPoint p = measured(number, 0.0);
    p.measured = false;
    p.error = error;
    return p;
}

// Feeds the points one by one through add_batch_point, in the order of the vector; the tests
// compare mark i with point i on the strength of that order.
BatchChart chart_of(const std::vector<BatchPoint>& points, bool judged = false,
                    const std::vector<ChartLevel>& levels = {}) {
    BatchChart chart = begin_batch_chart(judged, levels);
    for (const BatchPoint& p : points) add_batch_point(&chart, p);
    return chart;
}

// The value axis as its ticks draw it: a value (in the axis' unit) to y.
struct ValueAxis {
    // One tick (y0, v0) and the scale. pixels_a_unit is positive when larger values stand higher.
    double y0, v0, pixels_a_unit;
    // SVG's y grows downwards, so a larger value has to give a smaller y. With y0 = 300, v0 = 10
    // and 100 pixels a unit, 12 lies at 100.
    double y_of(double v) const { return y0 - (v - v0) * pixels_a_unit; }
};

// Pairs each tick line with the label standing at its height, then lays a straight line through
// the first and last pair. The expected heights thus come from what a reader of the picture sees
// and not from the chart's own scaling. A tick without a label is left out.
ValueAxis value_axis(const XmlDocument& doc) {
    std::vector<std::pair<double, double>> ticks;  // (y, value)
    const std::vector<const XmlElement*> labels =
        elements_of_class(doc, "text", "value-tick-label");
    for (const XmlElement* tick : elements_of_class(doc, "line", "value-tick")) {
        const double y = number_attribute(*tick, "y1");
        for (const XmlElement* label : labels) {
            // A label's baseline a third of its size below its tick.
            if (std::fabs(number_attribute(*label, "y") - 0.35 * 12.0 - y) < 0.1) {
                // The label's text is the value in the axis' unit, which may be uF; callers
                // convert their pF before they ask y_of.
                ticks.push_back({y, std::stod(label->text)});
            }
        }
    }
    EXPECT_GE(ticks.size(), 2u);
    if (ticks.size() < 2) return {0, 0, 1};
    const auto& [ya, va] = ticks.front();
    // Two ticks far apart keep rounding in the drawn coordinates from weighing much in the scale.
    // Which end comes first does not matter: swapping them turns the sign of both differences.
    const auto& [yb, vb] = ticks.back();
    return {ya, va, (ya - yb) / (vb - va)};
}

// The height that stands for the value. A diamond's first point is its top, so the second, the
// right corner, is read: "M50,40 L56,46 L50,52 L44,46 Z" gives 46, as stod stops at the blank
// after the number.
double centre_y(const XmlElement& mark) {
    if (mark.name == "circle") return number_attribute(mark, "cy");
    // A diamond "Mx,top Lright,y Lx,bottom Lleft,y Z": its second point.
    const std::string& d = mark.attributes.at("d");
    const size_t l = d.find('L');
    return std::stod(d.substr(d.find(',', l) + 1));
}

// For a path this is the x of its starting point, which in a diamond is the top corner and so the
// centre. The test of the order needs no more than that it grows from slot to slot.
double centre_x(const XmlElement& mark) {
    if (mark.name == "circle") return number_attribute(mark, "cx");
    const std::string& d = mark.attributes.at("d");
    // Skips the M and stops before the comma: in "M50,40" the comma is at 3, so two characters
    // from 1 on give 50.
    return std::stod(d.substr(1, d.find(',') - 1));
}

// Divides by n - 1, so it needs at least two values; a single one would give 0 / 0. For 9.9 and
// 10.1 the squares add up to 0.02 and the result is about 0.141.
double sample_sd(const std::vector<double>& v) {
    double mean = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    double squares = 0;
    for (double x : v) squares += (x - mean) * (x - mean);
    return std::sqrt(squares / static_cast<double>(v.size() - 1));
}

// Sorted upwards in y, which is from the top of the picture down: the first entry belongs to the
// highest value. Only y1 is read, as these lines are level.
std::vector<double> ys_of_class(const XmlDocument& doc, const std::string& css_class) {
    std::vector<double> ys;
    for (const XmlElement* e : elements_of_class(doc, "line", css_class)) {
        ys.push_back(number_attribute(*e, "y1"));
    }
    std::sort(ys.begin(), ys.end());
    return ys;
}

}  // namespace

TEST(BatchChart, PointsInOrderAtTheirValuesWithTheControlLimits) {
    struct Case {
        const char* what;
        std::vector<BatchPoint> points;
        const char* unit;
    };
    // Each point gets the same spread of 0.5 pF, so the first, at 101.5, must have a bar from 101
    // to 102. The fields are set in a loop because measured() leaves them off.
    std::vector<BatchPoint> spread_cycles = {measured(1, 101.5), measured(2, 99.25),
                                             measured(3, 100.0), measured(4, 100.75)};
    for (BatchPoint& p : spread_cycles) {
        p.has_cycles = true;
        p.cycles = 50;
        p.sd_pf = 0.5;
    }
    const Case cases[] = {
        {"five parts",
         {measured(1, 9.9), measured(2, 10.1), measured(3, 10.0), measured(4, 10.4),
          measured(5, 9.7)},
         "pF"},
        {"the cycles' means with their spread", spread_cycles, "pF"},
        {"failed captures among them",
         {measured(1, 47.0), failed(2, "markers-missing"), measured(3, 47.5),
          failed(4, "capture-unreadable"), measured(5, 46.8)},
         "pF"},
        {"values from pF to uF on one axis",
         {measured(1, 150.0), measured(2, 4700.0), measured(3, 330000.0), measured(4, 1e6)},
         "uF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XmlDocument doc = read_back_svg(render_batch_svg(chart_of(c.points)));
        // Stops here when the picture cannot be read, since the lookups below dereference the
        // elements they find.
        ASSERT_EQ(doc.problem, "");
        expect_texts_inside_and_apart(doc, c.what);
        const ValueAxis axis = value_axis(doc);
        // Points hold pF while the axis may be labelled in uF: 330000 pF has to be looked up as
        // 0.33.
        const double per_unit = std::string(c.unit) == "uF" ? 1e-6 : 1.0;
        EXPECT_NE(element_by_id(doc, "value-label")->text.find(std::string("(") + c.unit + ")"),
                  std::string::npos);

        // Each capture in its slot, left to right in the order given; a
        // measured one at its value with its name and value in its tooltip,
        // a failed one crossed and named by its error code.
        const std::vector<const XmlElement*> marks = chart_marks(doc);
        // One mark for each point, failed ones included. The loop indexes c.points by mark, so the
        // sizes must agree before it runs.
        ASSERT_EQ(marks.size(), c.points.size());
        std::vector<double> values;
        for (size_t i = 0; i < marks.size(); ++i) {
            const BatchPoint& p = c.points[i];
            const std::string tip = title_of(doc, marks[i]);
            // rfind from position 0 can match at the start alone, so this asks whether the tooltip
            // begins with, say, "#2 part_2.bin: ".
            EXPECT_EQ(tip.rfind("#" + std::to_string(p.number) + " " + p.name + ": ", 0), 0u)
                << tip;
            if (i > 0) {
                EXPECT_GT(centre_x(*marks[i]), centre_x(*marks[i - 1]));
            }
            EXPECT_TRUE(has_text(doc, std::to_string(p.number))) << "its number on the axis";
            if (!p.measured) {
                EXPECT_EQ(marks[i]->attributes.at("class"), "failed");
                EXPECT_NE(tip.find(p.error), std::string::npos) << tip;
                EXPECT_TRUE(has_text(doc, p.error));
                // A failed capture must not reach values: its 0 pF would pull the mean of 47.0,
                // 47.5 and 46.8 from 47.1 down to 28.26.
                continue;
            }
            values.push_back(p.capacitance_pf);
            EXPECT_NEAR(centre_y(*marks[i]), axis.y_of(p.capacitance_pf * per_unit), 0.05) << tip;
            EXPECT_TRUE(has_text(doc, p.name));
        }

        // The spread of each capture's cycles: a bar from mean - sd to
        // mean + sd through its point.
        const std::vector<const XmlElement*> spreads = elements_of_class(doc, "line", "spread");
        // Walks the bars alongside the points that have cycles, as a point without them has no
        // bar. The comparison after the loop catches bars left over.
        size_t with_spread = 0;
        for (const BatchPoint& p : c.points) {
            if (!p.has_cycles) continue;
            ASSERT_LT(with_spread, spreads.size());
            const XmlElement& s = *spreads[with_spread++];
            EXPECT_NEAR(number_attribute(s, "y1"),
                        axis.y_of((p.capacitance_pf - p.sd_pf) * per_unit), 0.05);
            EXPECT_NEAR(number_attribute(s, "y2"),
                        axis.y_of((p.capacitance_pf + p.sd_pf) * per_unit), 0.05);
        }
        EXPECT_EQ(with_spread, spreads.size());

        // The batch's mean and its control limits, n - 1.
        double mean = 0;
        for (double v : values) mean += v;
        mean /= static_cast<double>(values.size());
        // For the five parts the mean is 10.02 and the squares add up to 0.268, so sd is about
        // 0.259 and the limits lie near 9.24 and 10.80.
        const double sd = sample_sd(values);
        const std::vector<double> mean_y = ys_of_class(doc, "batch-mean");
        const std::vector<double> limits_y = ys_of_class(doc, "control-limit");
        ASSERT_EQ(mean_y.size(), 1u);
        ASSERT_EQ(limits_y.size(), 2u);
        EXPECT_NEAR(mean_y[0], axis.y_of(mean * per_unit), 0.05);
        // Index 0 is the upper limit, because ys_of_class lists the smaller y first.
        EXPECT_NEAR(limits_y[0], axis.y_of((mean + 3 * sd) * per_unit), 0.05);
        EXPECT_NEAR(limits_y[1], axis.y_of((mean - 3 * sd) * per_unit), 0.05);
    }
}

TEST(BatchChart, BinsLevelsAndPartsOutOfBins) {
    // 10 pF +- 2 % and +- 5 %: the nominal and four limits; two parts out.
    const std::vector<ChartLevel> levels = {{10.0, "nominal"},
                                            {9.8, "bin 1 low"},
                                            {10.2, "bin 1 high"},
                                            {9.5, "bin 2 low"},
                                            {10.5, "bin 2 high"}};
    std::vector<BatchPoint> points = {measured(1, 10.05), measured(2, 10.7), measured(3, 9.6),
                                      measured(4, 9.2), measured(5, 10.0)};
    for (BatchPoint& p : points) {
        // The test does the judging here and the chart is handed the result: 10.7 and 9.2 fall
        // outside the wider bin, the other three inside it.
        p.out_of_bins = p.capacitance_pf < 9.5 || p.capacitance_pf > 10.5;
        p.verdict = p.out_of_bins ? "out of bins" : "in a bin";
    }
    const XmlDocument doc = read_back_svg(render_batch_svg(chart_of(points, true, levels)));
    ASSERT_EQ(doc.problem, "");
    expect_texts_inside_and_apart(doc, "bins");
    const ValueAxis axis = value_axis(doc);

    const std::vector<double> nominal = ys_of_class(doc, "nominal");
    ASSERT_EQ(nominal.size(), 1u);
    EXPECT_NEAR(nominal[0], axis.y_of(10.0), 0.05);
    const std::vector<double> limits = ys_of_class(doc, "bin-limit");
    ASSERT_EQ(limits.size(), 4u);
    const double want[] = {10.5, 10.2, 9.8, 9.5};  // top down
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(limits[i], axis.y_of(want[i]), 0.05) << want[i];
    for (const char* label : {"nominal 10 pF", "bin 1 low 9.8 pF", "bin 2 high 10.5 pF"}) {
        EXPECT_TRUE(has_text(doc, label)) << label;
    }

    // Out of bins: another shape (a path, not a circle) and another colour.
    const std::vector<const XmlElement*> marks = chart_marks(doc);
    ASSERT_EQ(marks.size(), points.size());
    // Each ends up with the fill of the last mark of its kind, here points 5 and 4, so the
    // comparison below is between those two.
    std::string in_colour, out_colour;
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i]->name, points[i].out_of_bins ? "path" : "circle") << i;
        EXPECT_EQ(marks[i]->attributes.at("class"),
                  points[i].out_of_bins ? "point out-of-bins" : "point");
        (points[i].out_of_bins ? out_colour : in_colour) = marks[i]->attributes.at("fill");
        EXPECT_NEAR(centre_y(*marks[i]), axis.y_of(points[i].capacitance_pf), 0.05) << i;
        EXPECT_NE(title_of(doc, marks[i]).find(points[i].verdict), std::string::npos);
    }
    EXPECT_NE(in_colour, out_colour);
}

// Turns options into bins and bins into levels. The nominal comes first, then low and high bin by
// bin; an unbounded side has no height and gives no level, so three bins with two open sides give
// four.
TEST(BatchChart, LevelsOfATableOfBins) {
    struct Case {
        const char* what;
        BinOptions options;
        std::vector<std::pair<double, std::string>> levels;
    };
    BinOptions tolerances = no_bin_options();
    tolerances.has_nominal = tolerances.has_tolerance = true;
    tolerances.nominal = "10pF";
    tolerances.tolerance = "2%,-5%:+10%";
    BinOptions limits = no_bin_options();
    limits.has_limits = true;
    limits.limits = ":1nF,2nF:3nF,4nF:";
    const Case cases[] = {
        {"a nominal with two tolerances",
         tolerances,
         {{10.0, "nominal"},
          {9.8, "bin 1 low"},
          {10.2, "bin 1 high"},
          {9.5, "bin 2 low"},
          {11.0, "bin 2 high"}}},
        {"limits with unbounded sides",
         limits,
         {{1000.0, "bin 1 high"},
          {2000.0, "bin 2 low"},
          {3000.0, "bin 2 high"},
          {4000.0, "bin 3 low"}}},
    };
    for (const Case& c : cases) {
        BinTable table;
        ASSERT_EQ(make_bins(c.options, &table), "") << c.what;
        const std::vector<ChartLevel> levels = chart_levels(table);
        ASSERT_EQ(levels.size(), c.levels.size()) << c.what;
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_NEAR(levels[i].pf, c.levels[i].first, 1e-9) << c.what;
            EXPECT_EQ(levels[i].label, c.levels[i].second) << c.what;
        }
    }
}

TEST(BatchChart, LongBatchesKeepTheirTextsApart) {
    // The name mixes a long path, characters of several bytes and the <, > and & that must be
    // escaped for the document to stay well-formed. The cases keep a pointer into this string, so
    // it has to outlive them.
    const std::string long_name =
        "/home/operator/measurements/2024-06-07/rig-3/left bench/second shift/特別な部品/"
        "capacitor <retest> & \"again\" 0001.bin";
    struct Case {
        const char* what;
        int count;
        double low_pf, high_pf;  // values spread from low to high
        int fail_every;          // every so many fails; 0 none
        const char* name;        // "" for part_N.bin
    };
    const Case cases[] = {
        {"three captures with long names", 3, 10.0, 12.0, 0, long_name.c_str()},
        {"a thousand captures, some failed", 1000, 95.0, 105.0, 17, ""},
        {"a thousand from pF to uF, long names", 1000, 1.0, 2e6, 5, long_name.c_str()},
        {"one capture: no control limits", 1, 10.0, 10.0, 0, ""},
        {"every capture failed", 40, 0.0, 0.0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BatchPoint> points;
        for (int i = 1; i <= c.count; ++i) {
            // Scatters the values instead of letting them climb. 37 shares no factor with 1000, so
            // each remainder from 0 to 999 turns up once and t covers 0 to 1; three captures get
            // 0.5, 1 and 0, that is 11, 12 and 10 pF. A single capture would divide by zero, hence
            // the 0.
            const double t =
                c.count > 1 ? static_cast<double>((i * 37) % c.count) / (c.count - 1) : 0;
            // Testing fail_every > 0 first avoids a remainder by zero. With 17, 58 of the thousand
            // fail; with 1, each one does.
            BatchPoint p = c.fail_every > 0 && i % c.fail_every == 0
                               ? failed(i, "markers-missing")
                               : measured(i, c.low_pf + t * (c.high_pf - c.low_pf));
            if (*c.name != '\0') p.name = c.name;
            points.push_back(p);
        }
        const XmlDocument doc = read_back_svg(render_batch_svg(chart_of(points)));
        ASSERT_EQ(doc.problem, "");
        expect_texts_inside_and_apart(doc, c.what);
        EXPECT_EQ(chart_marks(doc).size(), points.size());
        const size_t measured_count = std::count_if(points.begin(), points.end(),
                                                    [](const BatchPoint& p) { return p.measured; });
        // A sample deviation needs two values, so a single capture, or a batch with nothing
        // measured, must show no control limits at all.
        EXPECT_EQ(ys_of_class(doc, "control-limit").size(), measured_count >= 2 ? 2u : 0u);
    }
}

TEST(BatchChart, ShowsTheLastThousandOfALongerRun) {
    BatchChart chart = begin_batch_chart(false, {});
    // The chart keeps the newest points and drops the oldest: of 1234, the first one kept is 1234
    // - 1000 + 1 = 235. The title still has to give the full count.
    for (int i = 1; i <= 1234; ++i) add_batch_point(&chart, measured(i, 10.0 + i % 10 * 0.01));
    ASSERT_EQ(chart.points.size(), kChartCaptures);
    EXPECT_EQ(chart.points.front().number, 235);
    EXPECT_EQ(chart.points.back().number, 1234);
    const XmlDocument doc = read_back_svg(render_batch_svg(chart));
    ASSERT_EQ(doc.problem, "");
    EXPECT_EQ(element_by_id(doc, "chart-title")->text,
              "capacitance of 1234 captures, the last 1000 (235 to 1234)");
    EXPECT_EQ(chart_marks(doc).size(), kChartCaptures);
}
