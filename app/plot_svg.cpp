// The measurement picture as SVG. Every text is placed from its measured
// width (a monospace font, a fixed advance per column) in rows of its own,
// so that no two texts meet and none leaves the picture, whatever the
// names and numbers are.
#include "app/plot_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "common/console.h"

namespace {

// ---------------------------------------------------------------------------
// Text measure
// ---------------------------------------------------------------------------

const char kFontFamily[] = "DejaVu Sans Mono, Menlo, Consolas, monospace";
// The advance of one column in em: DejaVu Sans Mono's is 0.602, the other
// monospace fonts' are close below; the round-up keeps a margin.
constexpr double kColumnEm = 0.62;

constexpr double kWidth = 900.0;
constexpr double kSide = 20.0;  // empty border left and right
constexpr double kTitleSize = 16.0;
constexpr double kTextSize = 13.0;
constexpr double kSmallSize = 12.0;

struct CodePoint {
    uint32_t value;
    size_t length;  // bytes
};

// The code point at text[at]; a stray byte counts as one of one byte.
CodePoint decode(const std::string& text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 1;
    if (at + length > text.size()) length = 1;
    uint32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return CodePoint{0xFFFD, 1};
        value = value << 6 | (next & 0x3Fu);
    }
    if (length == 1 && lead >= 0x80) value = 0xFFFD;
    return CodePoint{value, length};
}

bool is_wide(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

int columns_of(uint32_t c) {
    return is_wide(c) ? 2 : 1;
}

double text_width(const std::string& text, double size) {
    return display_columns(text) * kColumnEm * size;
}

// How many columns fit in width at size.
int columns_in(double width, double size) {
    return std::max(1, static_cast<int>(std::floor(width / (kColumnEm * size))));
}

// The first bytes of text that take at most columns.
size_t prefix_within(const std::string& text, int columns) {
    size_t at = 0;
    int used = 0;
    while (at < text.size()) {
        const CodePoint c = decode(text, at);
        if (used + columns_of(c.value) > columns) break;
        used += columns_of(c.value);
        at += c.length;
    }
    return at;
}

// The start of the last bytes of text that take at most columns.
size_t suffix_within(const std::string& text, int columns) {
    std::vector<size_t> starts;
    for (size_t at = 0; at < text.size(); at += decode(text, at).length) starts.push_back(at);
    size_t from = text.size();
    int used = 0;
    for (size_t i = starts.size(); i-- > 0;) {
        const int w = columns_of(decode(text, starts[i]).value);
        if (used + w > columns) break;
        used += w;
        from = starts[i];
    }
    return from;
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

std::string format(const char* pattern, ...) CAPMETER_PRINTF(1, 2);

std::string format(const char* pattern, ...) {
    char buffer[64];
    va_list args;
    va_start(args, pattern);
    vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

std::string format_count(int64_t value) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    return buffer;
}

// A capacitance as the report writes it.
std::string capacitance_text(double pf) {
    if (pf < 200.0) return format("%1.2f pF", pf);
    if (pf < 5000.0) return format("%1.1f pF", pf);
    return format("%1.4f uF", pf / 1000000.0);
}

// A tick value with as many decimals as the step needs.
std::string tick_label(double value, double step) {
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::string text = format("%.*f", std::min(decimals, 12), value);
    if (text.find_first_not_of("-0.") == std::string::npos) text = "0";  // no "-0"
    return text;
}

// ---------------------------------------------------------------------------
// SVG pieces
// ---------------------------------------------------------------------------

struct Svg {
    std::string body;
    double y;  // the top of the next free row
};

// A text with its left end at x and its baseline at baseline.
void text_at(Svg* svg, double x, double baseline, double size, const std::string& text,
             const char* extra = "") {
    svg->body += "<text x=\"" + format("%.1f", x) + "\" y=\"" + format("%.1f", baseline) +
                 "\" font-size=\"" + format("%.0f", size) + "\"" + extra + ">" + xml_escape(text) +
                 "</text>\n";
}

// A row of one text; the row is 1.4 times the font size high.
void text_row(Svg* svg, double x, double size, const std::string& text, const char* extra = "") {
    text_at(svg, x, svg->y + size, size, text, extra);
    svg->y += 1.4 * size;
}

void line(Svg* svg, double x1, double y1, double x2, double y2, const char* style) {
    svg->body += "<line x1=\"" + format("%.1f", x1) + "\" y1=\"" + format("%.1f", y1) + "\" x2=\"" +
                 format("%.1f", x2) + "\" y2=\"" + format("%.1f", y2) + "\" " + style + "/>\n";
}

// A horizontal axis from left to right for values lo to hi: ticks at a
// round step wide enough that the labels never meet, each label centred on
// its tick and left out where it would leave the picture.
void axis(Svg* svg, double left, double right, double lo, double hi, const std::string& title) {
    const double top = svg->y;
    line(svg, left, top, right, top, "stroke=\"#333\"");
    const double span = hi - lo;
    const double pixels = right - left;
    if (span > 0 && std::isfinite(span)) {
        double step = std::pow(10.0, std::floor(std::log10(span)) - 3);
        const double factors[3] = {1, 2, 5};
        for (int round = 0; round < 60; ++round) {
            const double candidate = step * factors[round % 3] * std::pow(10.0, round / 3);
            const double first = std::ceil(lo / candidate) * candidate;
            double widest = 0;
            int ticks = 0;
            for (double v = first; v <= hi + candidate * 1e-9 && ticks < 200; v += candidate) {
                widest = std::max(widest, text_width(tick_label(v, candidate), kSmallSize));
                ++ticks;
            }
            if (ticks < 200 && candidate / span * pixels >= widest + 12.0) {
                step = candidate;
                break;
            }
        }
        const double first = std::ceil(lo / step) * step;
        for (double v = first; v <= hi + step * 1e-9; v += step) {
            const double x = left + (v - lo) / span * pixels;
            line(svg, x, top, x, top + 5, "stroke=\"#333\"");
            const std::string label = tick_label(v, step);
            const double w = text_width(label, kSmallSize);
            if (x - w / 2 < 0 || x + w / 2 > kWidth) continue;
            text_at(svg, x - w / 2, top + 8 + kSmallSize, kSmallSize, label, " fill=\"#333\"");
        }
    }
    svg->y = top + 8 + 1.4 * kSmallSize;
    const double w = text_width(title, kSmallSize);
    text_row(svg, std::max(kSide, (left + right - w) / 2), kSmallSize, title, " fill=\"#333\"");
}

// ---------------------------------------------------------------------------
// The two traces
// ---------------------------------------------------------------------------

struct Window {
    int64_t from;  // first sample shown
    int64_t to;    // one past the last
};

Window trace_window(const MeasurementPlot& p) {
    const int64_t delay = p.end_sample - p.start_sample;
    const int64_t margin = std::max<int64_t>(3, delay / 4);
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
        "M" + format("%.2f", left) + "," + format("%.1f", level ? top : top + height);
    for (const LevelChange& c : p.changes) {
        if (c.at <= w.from || c.at >= w.to) continue;
        const bool now = (c.levels & mask) != 0;
        if (now == level) continue;
        level = now;
        path +=
            " H" + format("%.2f", x_of(c.at)) + " V" + format("%.1f", level ? top : top + height);
    }
    return path + " H" + format("%.2f", right);
}

void draw_traces(Svg* svg, const MeasurementPlot& p) {
    const std::string start_label = "start (" + p.start_signal + ")";
    const std::string end_label = "end (" + p.end_signal + ")";
    const double label_w =
        std::max(text_width(start_label, kTextSize), text_width(end_label, kTextSize));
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
    text_at(svg, kSide, first_top + height / 2 + kTextSize * 0.35, kTextSize, start_label);
    text_at(svg, kSide, second_top + height / 2 + kTextSize * 0.35, kTextSize, end_label);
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
    const std::string label =
        "delay " + format_count(delay) + " samples x " + format_count(p.clock_period_ns) +
        " ns = " + format("%1.0f", p.delay_ns) + " ns, " + capacitance_text(p.capacitance_pf);
    const std::string fitted = shorten_middle(label, columns_in(kWidth - 2 * kSide, kTextSize));
    const double lw = text_width(fitted, kTextSize);
    const double centred = (xs + xe - lw) / 2;
    const double x = std::min(std::max(centred, kSide), kWidth - kSide - lw);
    text_row(svg, x, kTextSize, fitted, " id=\"delay-label\"");
    svg->y += 4.0;

    // Time from the start edge, so that the end edge reads as the delay.
    const double ns = static_cast<double>(p.clock_period_ns);
    axis(svg, left, right, static_cast<double>(w.from - p.start_sample) * ns,
         static_cast<double>(w.to - p.start_sample) * ns, "time from the start edge (ns)");
}

// ---------------------------------------------------------------------------
// The histogram
// ---------------------------------------------------------------------------

void draw_histogram(Svg* svg, const MeasurementPlot& p) {
    const RunningStats& c = p.stats.capacitance_pf;
    const bool micro = c.mean >= 5000.0;
    const double unit = micro ? 1e-6 : 1.0;
    const char* unit_name = micro ? "uF" : "pF";
    const int decimals = micro ? 6 : 3;
    const double mean = c.mean * unit;
    const double sd = standard_deviation(c) * unit;

    const int columns = columns_in(kWidth - 2 * kSide, kTextSize);
    svg->y += 14.0;
    const std::string heading = "capacitance of " + format_count(c.count) + " cycles (" +
                                format_count(p.stats.incomplete) + " incomplete)";
    text_row(svg, kSide, kTextSize, shorten_middle(heading, columns),
             " font-weight=\"bold\" id=\"histogram-title\"");
    const std::string legend = "mean " + format("%1.*f", decimals, mean) + " " + unit_name +
                               " (solid line), sd " + format("%1.*f", decimals, sd) + " " +
                               unit_name + " (dashed lines at mean - sd and mean + sd)";
    for (const std::string& row : wrap_text(legend, columns, 3))
        text_row(svg, kSide, kTextSize, row);

    std::vector<double> values;
    values.reserve(p.capacitances.size());
    for (double v : p.capacitances) {
        if (std::isfinite(v)) values.push_back(v * unit);
    }
    if (values.empty()) {
        text_row(svg, kSide, kTextSize, "no finite capacitance to show");
        return;
    }
    const double vmin = *std::min_element(values.begin(), values.end());
    const double vmax = *std::max_element(values.begin(), values.end());
    size_t bins = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(values.size()))));
    bins = std::min<size_t>(std::max<size_t>(bins, 1), 60);
    double lo = vmin, hi = vmax;
    if (!(hi > lo)) {
        // All alike: one bar in the middle of a small range around it.
        const double half = std::fabs(vmin) > 0 ? std::fabs(vmin) * 0.01 : 1.0;
        lo = vmin - half;
        hi = vmax + half;
        bins = 1;
    }
    std::vector<int64_t> counts(bins, 0);
    const double bin_span = (hi - lo) / static_cast<double>(bins);
    for (double v : values) {
        size_t b = bins == 1 ? 0 : static_cast<size_t>((v - lo) / bin_span);
        counts[std::min(b, bins - 1)] += 1;
    }
    const int64_t tallest = *std::max_element(counts.begin(), counts.end());

    // The axis covers the bars and both sd lines.
    double axis_lo = lo, axis_hi = hi;
    if (std::isfinite(mean) && std::isfinite(sd)) {
        axis_lo = std::min(axis_lo, mean - sd);
        axis_hi = std::max(axis_hi, mean + sd);
    }
    const double pad = (axis_hi - axis_lo) * 0.03;
    axis_lo -= pad;
    axis_hi += pad;

    const std::string top_label = format_count(tallest);
    const double label_w = std::max(text_width(top_label, kSmallSize), text_width("0", kSmallSize));
    const double left = kSide + label_w + 10.0;
    const double right = kWidth - kSide - 10.0;
    const double top = svg->y + 10.0;
    const double height = 140.0;
    const double bottom = top + height;
    const auto x_of = [&](double v) {
        return left + (v - axis_lo) / (axis_hi - axis_lo) * (right - left);
    };

    text_at(svg, left - 6 - text_width(top_label, kSmallSize), top + kSmallSize * 0.35, kSmallSize,
            top_label, " fill=\"#333\"");
    text_at(svg, left - 6 - text_width("0", kSmallSize), bottom + kSmallSize * 0.35 - 6, kSmallSize,
            "0", " fill=\"#333\"");
    line(svg, left, top, left, bottom, "stroke=\"#333\"");
    for (size_t b = 0; b < bins; ++b) {
        if (counts[b] == 0) continue;
        const double x1 = x_of(lo + bin_span * static_cast<double>(b));
        const double x2 = x_of(lo + bin_span * static_cast<double>(b + 1));
        const double h = height * static_cast<double>(counts[b]) / static_cast<double>(tallest);
        svg->body += "<rect class=\"bar\" x=\"" + format("%.2f", x1) + "\" y=\"" +
                     format("%.2f", bottom - h) + "\" width=\"" +
                     format("%.2f", std::max(x2 - x1 - 1.0, 1.0)) + "\" height=\"" +
                     format("%.2f", h) + "\" fill=\"#8fb3e0\"/>\n";
    }
    if (std::isfinite(mean) && std::isfinite(sd)) {
        line(svg, x_of(mean), top - 4, x_of(mean), bottom,
             "id=\"mean-line\" stroke=\"#c0392b\" stroke-width=\"2\"");
        const char* dashed = "stroke=\"#c0392b\" stroke-width=\"1.5\" stroke-dasharray=\"5 4\"";
        line(svg, x_of(mean - sd), top - 4, x_of(mean - sd), bottom, dashed);
        line(svg, x_of(mean + sd), top - 4, x_of(mean + sd), bottom, dashed);
    }
    svg->y = bottom;
    axis(svg, left, right, axis_lo, axis_hi, std::string("capacitance (") + unit_name + ")");
}

}  // namespace

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

int display_columns(const std::string& utf8) {
    int columns = 0;
    for (size_t at = 0; at < utf8.size();) {
        const CodePoint c = decode(utf8, at);
        columns += columns_of(c.value);
        at += c.length;
    }
    return columns;
}

std::string shorten_middle(const std::string& utf8, int columns) {
    if (display_columns(utf8) <= columns) return utf8;
    const std::string ellipsis = "\xE2\x80\xA6";  // one column
    if (columns < 1) return "";
    const int room = columns - 1;
    const int head = room / 2;
    const std::string front = utf8.substr(0, prefix_within(utf8, head));
    return front + ellipsis + utf8.substr(suffix_within(utf8, room - display_columns(front)));
}

std::vector<std::string> wrap_text(const std::string& utf8, int columns, int max_lines) {
    std::vector<std::string> lines;
    std::string rest = utf8;
    while (!rest.empty() && static_cast<int>(lines.size()) < max_lines) {
        if (display_columns(rest) <= columns) {
            lines.push_back(rest);
            rest.clear();
            break;
        }
        if (static_cast<int>(lines.size()) == max_lines - 1) {
            lines.push_back(shorten_middle(rest, columns));
            rest.clear();
            break;
        }
        size_t cut = prefix_within(rest, columns);
        const size_t space = rest.rfind(' ', cut);
        if (space != std::string::npos && space > 0 && rest[cut] != ' ') cut = space;
        if (cut == 0) cut = decode(rest, 0).length;
        lines.push_back(rest.substr(0, cut));
        rest = rest.substr(cut);
        const size_t next = rest.find_first_not_of(' ');
        rest = next == std::string::npos ? "" : rest.substr(next);
    }
    return lines;
}

std::string xml_escape(const std::string& utf8) {
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        const CodePoint c = decode(utf8, at);
        const std::string bytes = utf8.substr(at, c.length);
        at += c.length;
        switch (c.value) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // XML allows no other control character, nor a byte that
                // is no UTF-8, nor the two noncharacters at the plane's end.
                if (c.value < 0x20 || c.value == 0x7F || c.value == 0xFFFE || c.value == 0xFFFF ||
                    (c.value == 0xFFFD && bytes != "\xEF\xBF\xBD")) {
                    out += "\xEF\xBF\xBD";
                } else {
                    out += bytes;
                }
                break;
        }
    }
    return out;
}

std::string render_measurement_svg(const MeasurementPlot& p) {
    Svg svg{"", 12.0};
    const int title_columns = columns_in(kWidth - 2 * kSide, kTitleSize);
    text_row(&svg, kSide, kTitleSize, shorten_middle(p.capture_name, title_columns),
             " font-weight=\"bold\" id=\"title\"");
    const std::string range = "range " + std::to_string(p.range) + ": " + p.range_name;
    for (const std::string& row : wrap_text(range, columns_in(kWidth - 2 * kSide, kTextSize), 2)) {
        text_row(&svg, kSide, kTextSize, row, " class=\"range\"");
    }
    draw_traces(&svg, p);
    if (p.every_cycle) draw_histogram(&svg, p);
    const double height = std::ceil(svg.y + 12.0);

    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        format("%.0f", kWidth) + "\" height=\"" + format("%.0f", height) + "\" viewBox=\"0 0 " +
        format("%.0f", kWidth) + " " + format("%.0f", height) + "\" font-family=\"" + kFontFamily +
        "\">\n"
        "<defs><marker id=\"tip\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"7\" "
        "markerHeight=\"7\" orient=\"auto-start-reverse\"><path d=\"M0,0 L10,5 L0,10 z\" "
        "fill=\"#222\"/></marker></defs>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    return out + svg.body + "</svg>\n";
}
