// The batch chart's marks and key as SVG.
#include "plot/chart_key.h"

namespace {

const char* const kSeriesColours[8] = {"#1f5fbf", "#2e8b57", "#8e44ad", "#b8860b",
                                       "#17a2b8", "#c2185b", "#5d6d7e", "#6b8e23"};

std::string point_text(double x, double y) {
    return format_text("%.2f,%.2f", x, y);
}

}  // namespace

std::string diamond(double x, double y, double s) {
    return "M" + point_text(x, y - s) + " L" + point_text(x + s, y) + " L" + point_text(x, y + s) +
           " L" + point_text(x - s, y) + " Z";
}

std::string cross(double x, double y, double s) {
    return "M" + point_text(x - s, y - s) + " L" + point_text(x + s, y + s) + " M" +
           point_text(x - s, y + s) + " L" + point_text(x + s, y - s);
}

const char* series_colour(int k) {
    return kSeriesColours[k % 8];
}

std::string series_mark(int k, double x, double y, double r, const std::string& extra,
                        const std::string& body) {
    const std::string fill = std::string(" fill=\"") + series_colour(k) + "\"";
    // Shapes step on after each round of colours, so that no two of the
    // first sixteen series share both.
    const int shape = (k + k / 8) % 4;
    if (shape == 0) {
        return "<circle " + extra + " cx=\"" + format_text("%.2f", x) + "\" cy=\"" +
               format_text("%.2f", y) + "\" r=\"" + format_text("%.2f", r) + "\"" + fill + ">" +
               body + "</circle>\n";
    }
    std::string d;
    const double s = r * 1.15;
    if (shape == 1) {
        d = "M" + point_text(x - s, y - s) + " L" + point_text(x + s, y - s) + " L" +
            point_text(x + s, y + s) + " L" + point_text(x - s, y + s) + " Z";
    } else {
        const double tip = shape == 2 ? -1.3 * s : 1.3 * s;  // up, or down
        d = "M" + point_text(x, y + tip) + " L" + point_text(x + 1.2 * s, y - tip * 0.7) + " L" +
            point_text(x - 1.2 * s, y - tip * 0.7) + " Z";
    }
    return "<path " + extra + " d=\"" + d + "\"" + fill + ">" + body + "</path>\n";
}

void draw_chart_key(Svg* svg, const ChartKey& key, double width, double side) {
    struct Item {
        std::string mark;  // an SVG shape around (0, 0), moved into place
        std::string text;
    };
    std::vector<Item> items;
    const std::string dot = std::string("<circle r=\"3.5\" fill=\"") + kPointColour + "\"/>";
    if (key.series.size() > 1) {
        for (size_t k = 0; k < key.series.size(); ++k) {
            items.push_back(
                {series_mark(static_cast<int>(k), 0, 0, 3.5, "", ""), "channel " + key.series[k]});
        }
    } else {
        items.push_back({dot, key.judged ? "in a bin" : key.parts ? "a part" : "a capture"});
    }
    if (key.judged) {
        items.push_back(
            {std::string("<path d=\"") + diamond(0, 0, 5) + "\" fill=\"" + kOutColour + "\"/>",
             "out of bins"});
    }
    if (key.any_cycles) {
        items.push_back({std::string("<line x1=\"0\" y1=\"-6\" x2=\"0\" y2=\"6\" stroke=\"") +
                             kPointColour + "\"/>" + dot,
                         "±1 sd of its cycles"});
    }
    if (key.any_failed) {
        items.push_back({std::string("<path d=\"") + cross(0, 0, 4) + "\" stroke=\"" +
                             kFailedColour + "\" stroke-width=\"1.5\" fill=\"none\"/>",
                         "failed, with its error code"});
    }
    const std::string level_mark = "<line x1=\"-8\" y1=\"0\" x2=\"8\" y2=\"0\" ";
    items.push_back({level_mark + kMeanStyle + "/>", "batch mean"});
    items.push_back({level_mark + kControlStyle + "/>", "mean ±3 sd"});
    if (key.nominal) items.push_back({level_mark + kNominalStyle + "/>", "nominal"});
    if (key.limits) items.push_back({level_mark + kLevelStyle + "/>", "bin limits"});

    double x = side;
    double baseline = svg->y + kSvgSmallSize;
    for (const Item& item : items) {
        const double w = 22.0 + text_width(item.text, kSvgSmallSize);
        if (x > side && x + w > width - side) {
            x = side;
            baseline += 1.5 * kSvgSmallSize;
        }
        svg->body += "<g class=\"key\" transform=\"translate(" +
                     format_text("%.1f,%.1f", x + 8.0, baseline - 0.35 * kSvgSmallSize) + ")\">" +
                     item.mark + "</g>\n";
        text_at(svg, x + 20.0, baseline, kSvgSmallSize, item.text, " fill=\"#333\"");
        x += w + 18.0;
    }
    svg->y = baseline + 0.6 * kSvgSmallSize;
}
