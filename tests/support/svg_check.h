// What the tests of the pictures check in every SVG they read back: that it
// is well-formed (by the tests' own XML reader and by xmllint), that a real
// renderer (rsvg-convert) draws it without a complaint, and that every text
// lies inside the picture and clear of every other, measured by the font's
// real advance rather than the layout's own measure.
#pragma once

#include <string>
#include <vector>

#include "support/xml_check.h"

// svg read back as XML, failing the test where the reader, xmllint or
// rsvg-convert finds fault with it.
XmlDocument read_back_svg(const std::string& svg);

// What rsvg-convert says of the picture in path, rendering it to PNG at
// png_path: empty when it drew it without a word.
std::string rsvg_problems(const std::string& path, const std::string& png_path);

const XmlElement* element_by_id(const XmlDocument& doc, const std::string& id);

// Elements named name whose class attribute holds class_name among its words.
std::vector<const XmlElement*> elements_of_class(const XmlDocument& doc, const std::string& name,
                                                 const std::string& class_name);

std::vector<std::string> texts_of(const XmlDocument& doc);
bool has_text(const XmlDocument& doc, const std::string& text);

// A number attribute of e.
double number_attribute(const XmlElement& e, const std::string& name);

// The title (tooltip) of e, an element of doc: the title element that
// follows it as its first child, or "".
std::string title_of(const XmlDocument& doc, const XmlElement* e);

// The marks of a batch chart's captures in document order: a point, a part
// out of bins, or the cross of a failed capture.
std::vector<const XmlElement*> chart_marks(const XmlDocument& doc);

// Every text inside the picture and none touching another.
void expect_texts_inside_and_apart(const XmlDocument& doc, const std::string& what);
