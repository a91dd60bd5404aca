// The pictures' checks: XML, the renderer, and each text's box by DejaVu
// Sans Mono's metrics.
#include "support/svg_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/test_support.h"

namespace {

// Columns in a monospace font, counted apart from the layout's measure:
// CJK and full-width forms take two, any other character one.
int columns(const std::string& utf8) {
    // Steps through the text by whole UTF-8 sequences, with the first byte giving the length. For
    // "a日" the letter is one byte and adds 1, then 日 (E6 97 A5) is three bytes and adds 2, so the
    // result is 3. The text must be well-formed UTF-8, since continuation bytes are not checked.
    int n = 0;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t c = lead;
        if (length == 3) {
            // Only three-byte forms are decoded, because they hold both narrow and wide
            // characters: E6 97 A5 gives 0x6000 + 0x5C0 + 0x25 = U+65E5, above the U+2E80 limit
            // and so wide. For the other lengths the length alone decides the width.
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
        // The box below takes x as the left edge, so an anchor that moved the text would make it
        // wrong. The check does not stop the loop.
        EXPECT_EQ(e.attributes.count("text-anchor"), 0u) << "placed from its left end: " << e.text;
        const double x = number_attribute(e, "x");
        const double y = number_attribute(e, "y");
        const double size = number_attribute(e, "font-size");
        // SVG's y grows downwards and names the baseline, so the rise is subtracted and the fall
        // added. "abcd" at x 10, y 100, size 10 gives left 10, top 92.4, right 10 + 0.602 * 10 * 4
        // = 34.08 and bottom 102.4.
        boxes.push_back(
            {x, y - 0.76 * size, x + 0.602 * size * columns(e.text), y + 0.24 * size, e.text});
    }
    return boxes;
}

// Runs command through the shell and returns its standard output, read to the end before pclose
// waits for the exit. status receives the raw pclose value, or -1 when the pipe cannot be opened,
// so zero is the one value that means success.
std::string command_output(const std::string& command, int* status) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return "";
    }
    std::string said;
    char buffer[256];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) said.append(buffer, got);
    *status = pclose(pipe);
    return said;
}

}  // namespace

std::string rsvg_problems(const std::string& path, const std::string& png_path) {
    int status = 0;
    // The pipe carries standard output alone, so the error stream is joined to it; otherwise the
    // renderer's complaints would be lost.
    const std::string said =
        command_output("rsvg-convert -o '" + png_path + "' '" + path + "' 2>&1", &status);
    // A silent failure must not look like the empty string that means success. Warnings from a run
    // that exits with 0 are still returned and count as problems.
    if (status != 0 && said.empty()) return "rsvg-convert failed (is librsvg2-bin installed?)";
    return said;
}

// The checks are EXPECTs, so a document with a problem is still returned, holding the elements
// read before the fault.
XmlDocument read_back_svg(const std::string& svg) {
    const XmlDocument doc = read_xml(svg);
    EXPECT_EQ(doc.problem, "") << svg;
    // Passing false leaves the working directory alone. The folder, with both picture files, goes
    // when this function returns.
    ScopedTempDir dir(false);
    write_file(dir.file("picture.svg"), svg);
    if (have_xmllint()) {
        EXPECT_EQ(xmllint_problems(dir.file("picture.svg")), "");
    }
    EXPECT_EQ(rsvg_problems(dir.file("picture.svg"), dir.file("picture.png")), "");
    return doc;
}

// The pointer leads into doc.elements, so doc must outlive it and stay unchanged; the same holds
// for the vectors of pointers below. With a repeated id the first element in document order wins.
const XmlElement* element_by_id(const XmlDocument& doc, const std::string& id) {
    for (const XmlElement& e : doc.elements) {
        const auto it = e.attributes.find("id");
        if (it != e.attributes.end() && it->second == id) return &e;
    }
    return nullptr;
}

std::vector<const XmlElement*> elements_of_class(const XmlDocument& doc, const std::string& name,
                                                 const std::string& class_name) {
    std::vector<const XmlElement*> found;
    for (const XmlElement& e : doc.elements) {
        const auto it = e.attributes.find("class");
        if (e.name != name || it == e.attributes.end()) continue;
        // The class is split at white space and compared word by word, so "part" is found in "bar
        // part" but not in "parts". The break keeps an element that repeats the word from being
        // listed twice.
        std::istringstream words(it->second);
        std::string word;
        while (words >> word) {
            if (word == class_name) {
                found.push_back(&e);
                break;
            }
        }
    }
    return found;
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

double number_attribute(const XmlElement& e, const std::string& name) {
    const auto it = e.attributes.find(name);
    if (it == e.attributes.end()) {
        // The failure is recorded without stopping the caller, which carries on with 0.
        ADD_FAILURE() << "<" << e.name << "> has no " << name;
        return 0.0;
    }
    return std::stod(it->second);
}

std::string title_of(const XmlDocument& doc, const XmlElement* e) {
    // e must point into doc.elements itself, not at a copy, because its index comes from pointer
    // subtraction. The reader stores an element before its children, so a first child sits at the
    // next index.
    const size_t at = static_cast<size_t>(e - doc.elements.data());
    if (at + 1 < doc.elements.size() && doc.elements[at + 1].name == "title") {
        return doc.elements[at + 1].text;
    }
    return "";
}

std::vector<const XmlElement*> chart_marks(const XmlDocument& doc) {
    std::vector<const XmlElement*> marks;
    for (const XmlElement& e : doc.elements) {
        const auto c = e.attributes.find("class");
        if (c == e.attributes.end()) continue;
        // rfind with position 0 tests the start of the string alone, so this accepts a class that
        // begins with "point", further words included, while "failed" must be the whole attribute.
        if (c->second.rfind("point", 0) == 0 || c->second == "failed") marks.push_back(&e);
    }
    return marks;
}

void expect_texts_inside_and_apart(const XmlDocument& doc, const std::string& what) {
    // ASSERT leaves the function here, which guards the access to elements[0]. That entry is the
    // root, as the reader stores parents first.
    ASSERT_FALSE(doc.elements.empty()) << what;
    const XmlElement& root = doc.elements[0];
    const double width = number_attribute(root, "width");
    const double height = number_attribute(root, "height");
    const std::vector<Box> boxes = text_boxes(doc);
    for (const Box& b : boxes) {
        EXPECT_GE(b.left, 0.0) << what << ": " << b.text;
        EXPECT_LE(b.right, width) << what << ": " << b.text;
        EXPECT_GE(b.top, 0.0) << what << ": " << b.text;
        EXPECT_LE(b.bottom, height) << what << ": " << b.text;
    }
    // Sorted by left edge, so that only texts that overlap across are
    // compared: a chart of a thousand captures has thousands of texts.
    std::vector<const Box*> order;
    for (const Box& b : boxes) order.push_back(&b);
    std::sort(order.begin(), order.end(),
              [](const Box* a, const Box* b) { return a->left < b->left; });
    // The inner loop stops at the first text that starts at or beyond the right edge of text i,
    // since later ones start no further left. With spans 0-30, 20-50 and 40-60, the first is
    // compared with the second alone, and the second with the third.
    for (size_t i = 0; i < order.size(); ++i) {
        for (size_t j = i + 1; j < order.size() && order[j]->left < order[i]->right; ++j) {
            const Box& a = *order[i];
            const Box& b = *order[j];
            // Edges that just touch count as apart, vertically here and horizontally in the loop
            // condition.
            const bool apart = a.bottom <= b.top || b.bottom <= a.top;
            EXPECT_TRUE(apart) << what << ": \"" << a.text << "\" meets \"" << b.text << "\"";
        }
    }
}
