// The picture of a measurement, read back as XML and rendered: both traces
// and every label there, each text inside the picture and clear of every
// other with long names, a folder in the capture's name and markup
// characters in both; and the histogram on the measurement's own steps,
// each bar's edges on the resolution steps of its delays and its count the
// cycles with those delays.
#include "plot/plot_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "plot/svg_layout.h"
#include "support/svg_check.h"
#include "support/test_support.h"

namespace {

// The worked example: start bit in sample 10, end bit in sample 110, slot 0
// at a 10 ns clock; with cycles, five of them around it.
MeasurementPlot worked_plot(bool every_cycle) {
    MeasurementPlot p;
    p.capture_name = "tmp_vexo.bin";
    p.range_name = "56KΩ /0.5pF-1000pF";
    p.range = 0;
    p.start_signal = "bit 8";
    p.end_signal = "bit 12";
    p.start_mask = 0x0100;
    p.end_mask = 0x1000;
    p.clock_period = whole_ns_period(10);
    p.start_sample = 10;
    p.end_sample = 110;
    p.delay_ns = 1000.0;
    p.capacitance_pf = 9.113924050632912;
    p.changes = {{0, 0}, {10, 0x0100}, {11, 0}, {110, 0x1000}, {111, 0}};
    p.changes_overflowed = false;
    p.samples_seen = 200;
    p.every_cycle = every_cycle;
    p.stats = begin_cycle_stats();
    p.calibration.slope_ns_per_pf = 39.5;
    p.calibration.clock_period = p.clock_period;
    p.intercept_ns = 640.0;
    if (every_cycle) {
        for (int64_t delay : {100, 101, 99, 100, 102}) {
            const double ns = static_cast<double>(delay * p.clock_period.numerator);
            add_cycle(&p.stats, ns, (ns - p.intercept_ns) / p.calibration.slope_ns_per_pf);
            count_delay(&p.delay_counts, delay);
        }
        p.stats.incomplete = 1;
    }
    return p;
}

}  // namespace

TEST(PlotSvg, WellFormedWithBothTracesAndTheLabels) {
    for (bool every_cycle : {false, true}) {
        SCOPED_TRACE(every_cycle ? "with cycles" : "one measurement");
        const XmlDocument doc = read_back_svg(render_measurement_svg(worked_plot(every_cycle)));
        ASSERT_EQ(doc.problem, "");
        const XmlElement& root = doc.elements.at(0);
        EXPECT_EQ(root.name, "svg");
        EXPECT_EQ(root.attributes.at("xmlns"), "http://www.w3.org/2000/svg");

        // Both traces step: the start signal up at its edge and down again,
        // the end signal likewise.
        for (const char* id : {"start-trace", "end-trace"}) {
            const XmlElement* trace = element_by_id(doc, id);
            ASSERT_NE(trace, nullptr) << id;
            EXPECT_EQ(trace->name, "path") << id;
            const std::string& d = trace->attributes.at("d");
            EXPECT_EQ(std::count(d.begin(), d.end(), 'V'), 2) << id << ": " << d;
        }
        EXPECT_EQ(element_by_id(doc, "title")->text, "tmp_vexo.bin");
        EXPECT_TRUE(has_text(doc, "range 0: 56KΩ /0.5pF-1000pF"));
        EXPECT_TRUE(has_text(doc, "start (bit 8)"));
        EXPECT_TRUE(has_text(doc, "end (bit 12)"));
        EXPECT_EQ(element_by_id(doc, "delay-label")->text,
                  "delay 100 samples x 10 ns = 1000 ns, 9.11 pF");
        EXPECT_TRUE(has_text(doc, "time from the start edge (ns)"));
        // The delay on the time axis: its ticks run from before 0 to 1000.
        EXPECT_TRUE(has_text(doc, "0"));
        EXPECT_TRUE(has_text(doc, "1000"));

        const XmlElement* histogram = element_by_id(doc, "histogram-title");
        EXPECT_EQ(element_by_id(doc, "mean-line") != nullptr, every_cycle);
        if (!every_cycle) {
            EXPECT_EQ(histogram, nullptr);
            continue;
        }
        ASSERT_NE(histogram, nullptr);
        EXPECT_EQ(histogram->text, "capacitance of 5 cycles (1 incomplete)");
        EXPECT_TRUE(has_text(doc, "capacitance (pF)"));
        std::string legend;
        for (const std::string& t : texts_of(doc)) {
            if (t.rfind("mean ", 0) == 0 || t.find("mean + sd") != std::string::npos) legend += t;
        }
        EXPECT_NE(legend.find("mean 9.215 pF"), std::string::npos) << legend;
        int bars = 0;
        for (const XmlElement& e : doc.elements) {
            if (e.name == "rect" && e.attributes.count("class") &&
                e.attributes.at("class") == "bar")
                ++bars;
        }
        EXPECT_GE(bars, 2);
        expect_texts_inside_and_apart(doc, "worked example");
    }
}

TEST(PlotSvg, LongNamesAndOddValuesStayInsideThePicture) {
    // 51 double-width characters: the longest name a 103-byte slot holds.
    std::string wide_name;
    for (int i = 0; i < 51; ++i) wide_name += "特";
    const std::string folder =
        "/home/operator/measurements/2024-06-07/rig-3/left bench/second shift/"
        "capacitors from the new supplier/batch 17 <retest> & \"again\"/";
    struct Case {
        const char* what;
        void (*change)(MeasurementPlot* p, const std::string& wide, const std::string& folder);
        std::string title_end;  // how the shortened title must end
    } cases[] = {
        {"long range name and a capture in a deep folder",
         [](MeasurementPlot* p, const std::string& wide, const std::string& dir) {
             p->range_name = wide;
             p->capture_name = dir + "capture_0001.bin";
         },
         "capture_0001.bin"},
        {"long ASCII range name without spaces",
         [](MeasurementPlot* p, const std::string&, const std::string&) {
             p->range_name = std::string(103, 'R');
         },
         "tmp_vexo.bin"},
        {"a Japanese folder and markup in the range name",
         [](MeasurementPlot* p, const std::string& wide, const std::string&) {
             p->capture_name = "/データ/" + wide + "/測定.bin";
             p->range_name = "<1KΩ> & \"特別\" 'x'";
             p->start_signal = "top.rig.charge_start_marker_signal";
             p->end_signal = "top.rig.discharge_end_marker_signal";
         },
         "測定.bin"},
        {"a delay of one sample at the capture's start, huge values",
         [](MeasurementPlot* p, const std::string&, const std::string&) {
             p->start_sample = 1;
             p->end_sample = 2;
             p->clock_period = whole_ns_period(2147483647);
             p->calibration.clock_period = whole_ns_period(2147483647);
             p->delay_ns = 2147483647.0;
             p->capacitance_pf = 54366671.0;
             p->changes = {{0, 0}, {1, 0x0100}, {2, 0x1100}, {3, 0}};
             p->stats = begin_cycle_stats();
             p->delay_counts = begin_delay_counts();
             for (int i = 0; i < 7; ++i) {
                 add_cycle(&p->stats, 2147483647.0, 54366671.0);
                 count_delay(&p->delay_counts, 1);
             }
             p->stats.incomplete = 123456789012;
         },
         "tmp_vexo.bin"},
    };
    for (const Case& c : cases) {
        MeasurementPlot p = worked_plot(true);
        c.change(&p, wide_name, folder);
        const XmlDocument doc = read_back_svg(render_measurement_svg(p));
        ASSERT_EQ(doc.problem, "") << c.what;
        expect_texts_inside_and_apart(doc, c.what);
        // The title keeps the start of the folder and the file's name.
        const std::string title = element_by_id(doc, "title")->text;
        EXPECT_EQ(title.substr(0, 1), p.capture_name.substr(0, 1)) << c.what;
        ASSERT_GE(title.size(), c.title_end.size()) << c.what;
        EXPECT_EQ(title.substr(title.size() - c.title_end.size()), c.title_end) << c.what;
        // The range's name is there, wrapped at a space onto rows of its
        // own where it does not fit one.
        std::string range;
        for (const XmlElement& e : doc.elements) {
            if (e.attributes.count("class") && e.attributes.at("class") == "range") {
                range += (range.empty() ? "" : " ") + e.text;
            }
        }
        EXPECT_EQ(range.rfind("range 0: " + p.range_name.substr(0, 6), 0), 0u) << c.what << range;
        EXPECT_NE(element_by_id(doc, "start-trace"), nullptr) << c.what;
        EXPECT_NE(element_by_id(doc, "end-trace"), nullptr) << c.what;
    }
}

namespace {

// Cycles as (delay in samples, how many).
using Spread = std::vector<std::pair<int64_t, int64_t>>;

// The worked example's trace with the cycles of spread through a line of
// intercept_ns and slope at the given clock.
MeasurementPlot plot_of_spread(const Spread& spread, int64_t period_ns, double intercept_ns,
                               double slope) {
    MeasurementPlot p = worked_plot(true);
    p.clock_period = whole_ns_period(period_ns);
    p.calibration.slope_ns_per_pf = slope;
    p.calibration.clock_period = p.clock_period;
    p.intercept_ns = intercept_ns;
    p.stats = begin_cycle_stats();
    p.delay_counts = begin_delay_counts();
    for (const auto& [delay, cycles] : spread) {
        const double ns = static_cast<double>(delay * period_ns);
        for (int64_t i = 0; i < cycles; ++i) {
            add_cycle(&p.stats, ns, (ns - intercept_ns) / slope);
            count_delay(&p.delay_counts, delay);
        }
    }
    return p;
}

// A bell of cycles over delays from..to.
Spread bell(int64_t from, int64_t to, int64_t peak) {
    Spread s;
    const double middle = static_cast<double>(from + to) / 2;
    const double width = static_cast<double>(to - from + 1) / 4;
    for (int64_t d = from; d <= to; ++d) {
        const double z = (static_cast<double>(d) - middle) / width;
        s.push_back(
            {d, 1 + static_cast<int64_t>(static_cast<double>(peak) * std::exp(-z * z / 2))});
    }
    return s;
}

// What a bar's tooltip says: its delays, its capacitances and its cycles.
struct BarTitle {
    int64_t first = -1, last = -1, cycles = -1;
    double low = 0, high = 0;
};

BarTitle parse_bar_title(const std::string& title) {
    BarTitle t;
    long long a = 0, b = 0, n = 0;
    double low = 0, high = 0;
    char unit[8];
    if (sscanf(title.c_str(), "delays %lld to %lld samples: %lf to %lf %7s %lld cycle", &a, &b,
               &low, &high, unit, &n) == 6) {
        t = {a, b, n, low, high};
    } else if (sscanf(title.c_str(), "delay %lld samples: %lf to %lf %7s %lld cycle", &a, &low,
                      &high, unit, &n) == 5) {
        t = {a, a, n, low, high};
    }
    return t;
}

}  // namespace

TEST(PlotSvg, HistogramBarsStandOnTheMeasurementsSteps) {
    struct Case {
        const char* what;
        Spread spread;
        int64_t period_ns;
        double intercept_ns, slope;
        int64_t delays_a_bar;
        const char* unit;
    };
    const Case cases[] = {
        {"five delays", {{99, 1}, {100, 2}, {101, 1}, {102, 1}}, 10, 640.0, 39.5, 1, "pF"},
        {"a gap between delays",
         {{200, 30}, {201, 4}, {205, 9}, {206, 1}},
         10,
         640.0,
         39.5,
         1,
         "pF"},
        {"60 delays: one bar each", bell(1000, 1059, 500), 10, 640.0, 39.5, 1, "pF"},
        {"61 delays: bars of two", bell(1000, 1060, 500), 10, 640.0, 39.5, 2, "pF"},
        {"1000 delays: bars of 17", bell(5000, 5999, 80), 10, 640.0, 39.5, 17, "pF"},
        {"a wide spread merged in the table",
         {{10, 5}, {150000, 3}, {70000, 8}},
         1,
         0.0,
         40.0,
         2500,
         "pF"},
        {"microfarads on a slow clock", bell(40, 70, 900), 1000, 500.0, 0.004, 1, "uF"},
        {"a line that falls with the delay", bell(300, 320, 50), 10, 9000.0, -2.0, 1, "pF"},
        {"a wild calibration: capacitances of a hundred and fifty digits", bell(40, 50, 20), 10,
         0.0, 1e-150, 1, "uF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MeasurementPlot p = plot_of_spread(c.spread, c.period_ns, c.intercept_ns, c.slope);
        const XmlDocument doc = read_back_svg(render_measurement_svg(p));
        ASSERT_EQ(doc.problem, "");
        expect_texts_inside_and_apart(doc, c.what);
        EXPECT_TRUE(has_text(doc, std::string("capacitance (") + c.unit + ")"));
        EXPECT_TRUE(has_text(doc, "cycles"));

        // Where a capacitance lies across: from the mean and sd lines,
        // which stand at the cycles' own statistics.
        const double per_unit = std::string(c.unit) == "uF" ? 1e-6 : 1.0;
        const double mean = p.stats.capacitance_pf.mean * per_unit;
        const double sd = standard_deviation(p.stats.capacitance_pf) * per_unit;
        const double x_mean = number_attribute(*element_by_id(doc, "mean-line"), "x1");
        const double x_low = number_attribute(*element_by_id(doc, "sd-low-line"), "x1");
        const double x_high = number_attribute(*element_by_id(doc, "sd-high-line"), "x1");
        const double px = (x_high - x_low) / (2 * sd);
        EXPECT_NEAR(x_mean, (x_low + x_high) / 2, 0.02);
        const auto x_of_delay = [&](double samples) {
            const double pf =
                (samples * static_cast<double>(c.period_ns) - c.intercept_ns) / c.slope;
            return x_mean + (pf * per_unit - mean) * px;
        };

        std::map<int64_t, int64_t> want;
        for (const auto& [delay, cycles] : c.spread) want[delay] += cycles;
        int64_t counted = 0;
        double height_a_cycle = -1;
        for (const XmlElement* bar : elements_of_class(doc, "rect", "bar")) {
            const std::string title = title_of(doc, bar);
            const BarTitle t = parse_bar_title(title);
            ASSERT_GE(t.cycles, 1) << title;
            EXPECT_EQ(t.last - t.first + 1, c.delays_a_bar) << title;
            int64_t in_bar = 0;
            for (auto it = want.lower_bound(t.first); it != want.end() && it->first <= t.last;
                 ++it) {
                in_bar += it->second;
            }
            EXPECT_EQ(t.cycles, in_bar) << title;
            counted += t.cycles;
            // Its capacitances those of its edges, every digit there.
            const double step = static_cast<double>(c.period_ns) / std::fabs(c.slope) * per_unit;
            const auto pf_at = [&](double samples) {
                return (samples * static_cast<double>(c.period_ns) - c.intercept_ns) / c.slope *
                       per_unit;
            };
            const double edge_a = pf_at(static_cast<double>(t.first) - 0.5);
            const double edge_z = pf_at(static_cast<double>(t.last) + 0.5);
            EXPECT_NEAR(t.low, std::min(edge_a, edge_z), 0.1 * step) << title;
            EXPECT_NEAR(t.high, std::max(edge_a, edge_z), 0.1 * step) << title;
            // The edges half a sample beyond its delays, at most a pixel
            // short of the next bar.
            const double x = number_attribute(*bar, "x");
            const double right = x + number_attribute(*bar, "width");
            const double a = x_of_delay(static_cast<double>(t.first) - 0.5);
            const double z = x_of_delay(static_cast<double>(t.last) + 0.5);
            EXPECT_NEAR(x, std::min(a, z), 0.05) << title;
            EXPECT_LE(right, std::max(a, z) + 0.05) << title;
            EXPECT_GE(right, std::max(a, z) - 1.05) << title;
            // Heights in proportion to the counts, on one baseline.
            const double h = number_attribute(*bar, "height");
            const double per_cycle = h / static_cast<double>(t.cycles);
            if (height_a_cycle < 0) height_a_cycle = per_cycle;
            EXPECT_NEAR(per_cycle, height_a_cycle, 0.01) << title;
        }
        EXPECT_EQ(counted, p.stats.capacitance_pf.count);

        // The count axis from 0 in round steps of 1, 2 or 5 x 10^k, up to
        // at least the tallest bar.
        std::vector<double> ticks;
        for (const XmlElement* label : elements_of_class(doc, "text", "count-tick")) {
            ticks.push_back(std::stod(label->text));
        }
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_EQ(ticks[0], 0.0);
        const double step = ticks[1] - ticks[0];
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                    std::fabs(mantissa - 5) < 1e-9)
            << step;
        for (size_t i = 1; i < ticks.size(); ++i) EXPECT_DOUBLE_EQ(ticks[i] - ticks[i - 1], step);
        int64_t tallest = 0;
        for (const XmlElement* bar : elements_of_class(doc, "rect", "bar")) {
            tallest = std::max(tallest, parse_bar_title(title_of(doc, bar)).cycles);
        }
        EXPECT_GE(ticks.back(), static_cast<double>(tallest));
        EXPECT_LT(ticks[ticks.size() - 2], static_cast<double>(tallest));
    }
}

// Text for the picture: markup written as entities, and whatever XML cannot
// carry (control characters, bytes that are no UTF-8: overlong forms,
// surrogates, a cut character, stray continuation bytes, the plane's two
// noncharacters) one replacement character for each broken piece, so that a
// name of any bytes still gives a picture every XML reader takes.
TEST(PlotSvg, TextIsEscapedIntoWellFormedXml) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* what;
        std::string text, want;
    };
    const Case cases[] = {
        {"markup", "<a & \"b\" 'c'>", "&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;"},
        {"Japanese and the replacement character itself", "測定\xEF\xBF\xBD.bin",
         "測定\xEF\xBF\xBD.bin"},
        {"control characters", std::string("a\x01\tb\x7F", 5), "a" + r + r + "b" + r},
        {"an overlong slash", "x\xC0\xAFy", "x" + r + r + "y"},
        {"a surrogate", "x\xED\xA0\x80y", "x" + r + r + r + "y"},
        {"a character cut at the end", "x\xE6\xB8", "x" + r},
        {"a stray continuation byte", "x\x80y", "x" + r + "y"},
        {"a Shift-JIS name", "\x91\xAA\x92\xE8.bin", r + r + r + r + ".bin"},
        {"noncharacters", "x\xEF\xBF\xBE\xEF\xBF\xBF", "x" + r + r},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml_escape(c.text), c.want) << c.what;
        const XmlDocument doc = read_xml("<t>" + xml_escape(c.text) + "</t>");
        EXPECT_EQ(doc.problem, "") << c.what;
    }
    // A whole picture of such a name passes xmllint and the renderer.
    MeasurementPlot p = worked_plot(true);
    p.capture_name = "\xC0\xAF\xED\xA0\x80\x91\xAA.bin";
    EXPECT_EQ(read_back_svg(render_measurement_svg(p)).problem, "");
}
