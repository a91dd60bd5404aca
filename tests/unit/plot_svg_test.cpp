// The picture of a measurement, read back as XML: well-formed (by the
// tests' own reader and by xmllint where it runs), both traces and every
// label there, and each text inside the picture and clear of every other,
// measured here by the font's real advance rather than the layout's own
// measure, with long names, a folder in the capture's name and markup
// characters in both.
#include "app/plot_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/xml_check.h"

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
    p.clock_period_ns = 10;
    p.start_sample = 10;
    p.end_sample = 110;
    p.delay_ns = 1000.0;
    p.capacitance_pf = 9.113924050632912;
    p.changes = {{0, 0}, {10, 0x0100}, {11, 0}, {110, 0x1000}, {111, 0}};
    p.changes_overflowed = false;
    p.samples_seen = 200;
    p.every_cycle = every_cycle;
    p.stats = begin_cycle_stats();
    if (every_cycle) {
        for (double pf : {9.11, 9.37, 8.86, 9.11, 9.62}) {
            add_cycle(&p.stats, pf * 39.5 + 640.0, pf);
            p.capacitances.push_back(pf);
        }
        p.stats.incomplete = 1;
    }
    return p;
}

XmlDocument read_back(const std::string& svg) {
    const XmlDocument doc = read_xml(svg);
    EXPECT_EQ(doc.problem, "") << svg;
    if (have_xmllint()) {
        ScopedTempDir dir(false);
        write_file(dir.file("plot.svg"), svg);
        EXPECT_EQ(xmllint_problems(dir.file("plot.svg")), "");
    }
    return doc;
}

const XmlElement* by_id(const XmlDocument& doc, const std::string& id) {
    for (const XmlElement& e : doc.elements) {
        const auto it = e.attributes.find("id");
        if (it != e.attributes.end() && it->second == id) return &e;
    }
    return nullptr;
}

std::vector<std::string> texts_of(const XmlDocument& doc) {
    std::vector<std::string> texts;
    for (const XmlElement& e : doc.elements) {
        if (e.name == "text") texts.push_back(e.text);
    }
    return texts;
}

bool has_text(const XmlDocument& doc, const std::string& text) {
    const std::vector<std::string> texts = texts_of(doc);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Columns in a monospace font, counted apart from the layout's measure:
// CJK and full-width forms take two, any other character one.
int columns(const std::string& utf8) {
    int n = 0;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t c = lead;
        if (length == 3) {
            c = (lead & 0x0Fu) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
                (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
        }
        n += (length == 3 && c >= 0x2E80) || length == 4 ? 2 : 1;
        i += length;
    }
    return n;
}

struct Box {
    double left, top, right, bottom;
    std::string text;
};

// Where each text is drawn: DejaVu Sans Mono advances 0.602 em a column,
// rises 0.76 em above the baseline and falls 0.24 below it.
std::vector<Box> text_boxes(const XmlDocument& doc) {
    std::vector<Box> boxes;
    for (const XmlElement& e : doc.elements) {
        if (e.name != "text") continue;
        EXPECT_EQ(e.attributes.count("text-anchor"), 0u) << "placed from its left end: " << e.text;
        const double x = std::stod(e.attributes.at("x"));
        const double y = std::stod(e.attributes.at("y"));
        const double size = std::stod(e.attributes.at("font-size"));
        boxes.push_back(
            {x, y - 0.76 * size, x + 0.602 * size * columns(e.text), y + 0.24 * size, e.text});
    }
    return boxes;
}

// Every text inside the picture and none touching another.
void expect_texts_inside_and_apart(const XmlDocument& doc, const std::string& what) {
    ASSERT_FALSE(doc.elements.empty()) << what;
    const XmlElement& root = doc.elements[0];
    const double width = std::stod(root.attributes.at("width"));
    const double height = std::stod(root.attributes.at("height"));
    const std::vector<Box> boxes = text_boxes(doc);
    for (const Box& b : boxes) {
        EXPECT_GE(b.left, 0.0) << what << ": " << b.text;
        EXPECT_LE(b.right, width) << what << ": " << b.text;
        EXPECT_GE(b.top, 0.0) << what << ": " << b.text;
        EXPECT_LE(b.bottom, height) << what << ": " << b.text;
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& a = boxes[i];
            const Box& b = boxes[j];
            const bool apart =
                a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
            EXPECT_TRUE(apart) << what << ": \"" << a.text << "\" meets \"" << b.text << "\"";
        }
    }
}

}  // namespace

TEST(PlotSvg, WellFormedWithBothTracesAndTheLabels) {
    for (bool every_cycle : {false, true}) {
        SCOPED_TRACE(every_cycle ? "with cycles" : "one measurement");
        const XmlDocument doc = read_back(render_measurement_svg(worked_plot(every_cycle)));
        ASSERT_EQ(doc.problem, "");
        const XmlElement& root = doc.elements.at(0);
        EXPECT_EQ(root.name, "svg");
        EXPECT_EQ(root.attributes.at("xmlns"), "http://www.w3.org/2000/svg");

        // Both traces step: the start signal up at its edge and down again,
        // the end signal likewise.
        for (const char* id : {"start-trace", "end-trace"}) {
            const XmlElement* trace = by_id(doc, id);
            ASSERT_NE(trace, nullptr) << id;
            EXPECT_EQ(trace->name, "path") << id;
            const std::string& d = trace->attributes.at("d");
            EXPECT_EQ(std::count(d.begin(), d.end(), 'V'), 2) << id << ": " << d;
        }
        EXPECT_EQ(by_id(doc, "title")->text, "tmp_vexo.bin");
        EXPECT_TRUE(has_text(doc, "range 0: 56KΩ /0.5pF-1000pF"));
        EXPECT_TRUE(has_text(doc, "start (bit 8)"));
        EXPECT_TRUE(has_text(doc, "end (bit 12)"));
        EXPECT_EQ(by_id(doc, "delay-label")->text, "delay 100 samples x 10 ns = 1000 ns, 9.11 pF");
        EXPECT_TRUE(has_text(doc, "time from the start edge (ns)"));
        // The delay on the time axis: its ticks run from before 0 to 1000.
        EXPECT_TRUE(has_text(doc, "0"));
        EXPECT_TRUE(has_text(doc, "1000"));

        const XmlElement* histogram = by_id(doc, "histogram-title");
        EXPECT_EQ(by_id(doc, "mean-line") != nullptr, every_cycle);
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
        EXPECT_NE(legend.find("mean 9.214 pF"), std::string::npos) << legend;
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
             p->clock_period_ns = 2147483647;
             p->delay_ns = 2147483647.0;
             p->capacitance_pf = 54366671.0;
             p->changes = {{0, 0}, {1, 0x0100}, {2, 0x1100}, {3, 0}};
             p->capacitances.assign(7, 54366671.0);
             p->stats = begin_cycle_stats();
             for (double v : p->capacitances) add_cycle(&p->stats, 2147483647.0, v);
             p->stats.incomplete = 123456789012;
         },
         "tmp_vexo.bin"},
    };
    for (const Case& c : cases) {
        MeasurementPlot p = worked_plot(true);
        c.change(&p, wide_name, folder);
        const XmlDocument doc = read_back(render_measurement_svg(p));
        ASSERT_EQ(doc.problem, "") << c.what;
        expect_texts_inside_and_apart(doc, c.what);
        // The title keeps the start of the folder and the file's name.
        const std::string title = by_id(doc, "title")->text;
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
        EXPECT_NE(by_id(doc, "start-trace"), nullptr) << c.what;
        EXPECT_NE(by_id(doc, "end-trace"), nullptr) << c.what;
    }
}
