// The pictures' shared layout: text measure on UTF-8 read strictly (a
// broken piece counts as one replacement character), SVG pieces, axes.
#include "plot/svg_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "common/utf8.h"
#include "measure/measurement.h"

const char kSvgFontFamily[] = "DejaVu Sans Mono, Menlo, Consolas, monospace";

namespace {

// The character at text[at] and its length; a broken piece gives U+FFFD.
struct CodePoint {
    char32_t value;
    size_t length;
    bool valid;
};

CodePoint decode(const std::string& text, size_t at) {
    const Utf8Step step = utf8_step(text.data() + at, text.size() - at);
    return CodePoint{step.valid ? step.code_point : 0xFFFD, static_cast<size_t>(step.length),
                     step.valid};
}

bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

int columns_of(char32_t c) {
    return is_wide(c) ? 2 : 1;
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

}  // namespace

// ---------------------------------------------------------------------------
// Texts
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
        const size_t from = at;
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
                if (!c.valid || c.value < 0x20 || c.value == 0x7F || c.value == 0xFFFE ||
                    c.value == 0xFFFF) {
                    out += "\xEF\xBF\xBD";
                } else {
                    out.append(utf8, from, c.length);
                }
                break;
        }
    }
    return out;
}

double text_width(const std::string& utf8, double size) {
    return display_columns(utf8) * kColumnEm * size;
}

int columns_in(double width, double size) {
    return std::max(1, static_cast<int>(std::floor(width / (kColumnEm * size))));
}

TextBox text_box(double x, double baseline, double size, const std::string& utf8) {
    return TextBox{x, baseline - 0.8 * size, x + text_width(utf8, size), baseline + 0.3 * size};
}

bool boxes_meet(const TextBox& a, const TextBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

std::string format_text(const char* pattern, ...) {
    // Sized by a first pass: a capacitance of a wild calibration printed
    // with %f has hundreds of digits, and a number cut short would be a
    // wrong number.
    va_list args;
    va_start(args, pattern);
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(&text[0], text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

std::string capacitance_text(double pf) {
    if (pf < kOneDecimalFromPf) return format_text("%1.2f pF", pf);
    if (pf < kMicrofaradFromPf) return format_text("%1.1f pF", pf);
    return format_text("%1.4f uF", pf / 1000000.0);
}

CapacitanceUnit axis_unit(double largest_pf) {
    if (std::fabs(largest_pf) >= kMicrofaradFromPf) return CapacitanceUnit{1e-6, "uF"};
    return CapacitanceUnit{1.0, "pF"};
}

double round_step(double at_least) {
    if (!(at_least > 0) || !std::isfinite(at_least)) return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(at_least)));
    for (double mantissa : {1.0, 2.0, 5.0}) {
        if (mantissa * power >= at_least * (1 - 1e-12)) return mantissa * power;
    }
    return 10.0 * power;
}

int decimals_for(double step) {
    if (!(step > 0) || step >= 1.0) return 0;
    return std::min(12, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

std::string tick_label(double value, double step) {
    std::string text = format_text("%.*f", decimals_for(step), value);
    if (text.find_first_not_of("-0.") == std::string::npos) text = "0";  // no "-0"
    return text;
}

// ---------------------------------------------------------------------------
// SVG pieces
// ---------------------------------------------------------------------------

void text_at(Svg* svg, double x, double baseline, double size, const std::string& utf8,
             const std::string& extra) {
    svg->body += "<text x=\"" + format_text("%.1f", x) + "\" y=\"" + format_text("%.1f", baseline) +
                 "\" font-size=\"" + format_text("%.0f", size) + "\"" + extra + ">" +
                 xml_escape(utf8) + "</text>\n";
}

void text_row(Svg* svg, double x, double size, const std::string& utf8, const std::string& extra) {
    text_at(svg, x, svg->y + size, size, utf8, extra);
    svg->y += 1.4 * size;
}

void line(Svg* svg, double x1, double y1, double x2, double y2, const std::string& style) {
    svg->body += "<line x1=\"" + format_text("%.2f", x1) + "\" y1=\"" + format_text("%.2f", y1) +
                 "\" x2=\"" + format_text("%.2f", x2) + "\" y2=\"" + format_text("%.2f", y2) +
                 "\" " + style + "/>\n";
}

std::string svg_title(const std::string& utf8) {
    return "<title>" + xml_escape(utf8) + "</title>";
}

std::string svg_document(double width, double height, const std::string& defs,
                         const std::string& body) {
    const std::string w = format_text("%.0f", width);
    const std::string h = format_text("%.0f", std::ceil(height));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"" +
           kSvgFontFamily + "\">\n" + (defs.empty() ? "" : "<defs>" + defs + "</defs>\n") +
           "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" + body + "</svg>\n";
}

void horizontal_axis(Svg* svg, double left, double right, double lo, double hi,
                     const std::string& title, double picture_width) {
    const double top = svg->y;
    line(svg, left, top, right, top, "stroke=\"#333\"");
    const double span = hi - lo;
    const double pixels = right - left;
    if (span > 0 && std::isfinite(span) && pixels > 0) {
        // The smallest round step whose widest label fits between ticks.
        double step = round_step(span / 200);
        for (int round = 0; round < 60; ++round) {
            double widest = 0;
            for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
                widest = std::max(widest, text_width(tick_label(v, step), kSvgSmallSize));
            }
            if (step / span * pixels >= widest + 12.0) break;
            step = round_step(step * 1.5);
        }
        for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
            const double x = left + (v - lo) / span * pixels;
            line(svg, x, top, x, top + 5, "class=\"x-tick\" stroke=\"#333\"");
            const std::string label = tick_label(v, step);
            const double w = text_width(label, kSvgSmallSize);
            if (x - w / 2 < 0 || x + w / 2 > picture_width) continue;
            text_at(svg, x - w / 2, top + 8 + kSvgSmallSize, kSvgSmallSize, label,
                    " fill=\"#333\"");
        }
    }
    svg->y = top + 8 + 1.4 * kSvgSmallSize;
    const double w = text_width(title, kSvgSmallSize);
    text_row(svg, std::max(0.0, (left + right - w) / 2), kSvgSmallSize, title, " fill=\"#333\"");
}
