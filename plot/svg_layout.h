// What the pictures share: texts measured in a monospace font and fitted to
// a width, SVG written piece by piece, round axis steps, and capacitances
// in the unit the report chooses. Every text is placed from its measured
// width, so that a picture can keep each text inside it and clear of the
// others whatever the names and numbers are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/console.h"

// Columns text takes in a monospace font: 2 for a wide East Asian
// character, 1 for any other (a byte that is no UTF-8 too).
int display_columns(const std::string& utf8);

// text cut to at most columns (by display_columns), its middle replaced by
// an ellipsis, so that both the folder's beginning and the file's name
// stay in sight.
std::string shorten_middle(const std::string& utf8, int columns);

// text broken into lines of at most columns, at spaces where it can be,
// at most max_lines of them, the last shortened where the rest does not fit.
std::vector<std::string> wrap_text(const std::string& utf8, int columns, int max_lines);

// text with XML's special characters written as entities and control
// characters replaced, fit for an SVG text element or attribute.
std::string xml_escape(const std::string& utf8);

// The font every picture is drawn in, and the advance of one column in em:
// DejaVu Sans Mono's is 0.602, the other monospace fonts' are close below;
// the round-up keeps a margin.
extern const char kSvgFontFamily[];
constexpr double kColumnEm = 0.62;

constexpr double kSvgTitleSize = 16.0;
constexpr double kSvgTextSize = 13.0;
constexpr double kSvgSmallSize = 12.0;

// The width text takes at font size size.
double text_width(const std::string& utf8, double size);

// How many columns fit in width at size (at least 1).
int columns_in(double width, double size);

// printf into a text (numbers, attribute values), however long it comes out.
std::string format_text(const char* pattern, ...) CAPMETER_PRINTF(1, 2);

// A capacitance as the report writes it: pF with two decimals, with one
// from kOneDecimalFromPf, in uF with four from kMicrofaradFromPf.
std::string capacitance_text(double pf);

// The unit of an axis, chosen as the report would for its largest value.
struct CapacitanceUnit {
    double per_pf;  // values in this unit for 1 pF
    const char* name;
};
CapacitanceUnit axis_unit(double largest_pf);

// The smallest round step (1, 2 or 5 times a power of ten) of at least
// at_least (a positive number).
double round_step(double at_least);

// A tick's value with as many decimals as its step needs; never "-0".
std::string tick_label(double value, double step);

// Decimals that tell values step apart.
int decimals_for(double step);

// An SVG picture in the making: its elements, and the top of the next
// free row as the layout goes down the picture.
struct Svg {
    std::string body;
    double y;
};

// A text with its left end at x and its baseline at baseline; extra holds
// further attributes, each with a blank before it.
void text_at(Svg* svg, double x, double baseline, double size, const std::string& utf8,
             const std::string& extra = "");

// A row of one text at x; the row is 1.4 times the font size high.
void text_row(Svg* svg, double x, double size, const std::string& utf8,
              const std::string& extra = "");

void line(Svg* svg, double x1, double y1, double x2, double y2, const std::string& style);

// A title element: the tooltip of the shape it sits in.
std::string svg_title(const std::string& utf8);

// The whole document of width by height around body, with defs.
std::string svg_document(double width, double height, const std::string& defs,
                         const std::string& body);

// A horizontal axis at the current row from left to right for values lo to
// hi: ticks at a round step wide enough that the labels never meet, each
// label centred on its tick and left out where it would leave 0 to
// picture_width, then title centred below.
void horizontal_axis(Svg* svg, double left, double right, double lo, double hi,
                     const std::string& title, double picture_width);

// A text's box on the picture, by the layout's measure.
struct TextBox {
    double left, top, right, bottom;
};

// The box of a text at x and baseline in font size size.
TextBox text_box(double x, double baseline, double size, const std::string& utf8);

bool boxes_meet(const TextBox& a, const TextBox& b);
