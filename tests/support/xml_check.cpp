// The tests' XML reader: enough of XML 1.0 for a document to be told
// well-formed or not, without a DTD.
#include "support/xml_check.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A recursive descent parser over one string. at_ is the next unread byte and never passes the
// end, which keeps the compare calls at at_ within range. Parsing functions return false after
// recording a problem through fail, and their callers return at once.
class Reader {
   public:
    explicit Reader(const std::string& text) : s_(text) {}

    XmlDocument read() {
        XmlDocument doc;
        // fail and element reach the result through doc_, which points at this local and so is
        // good only while read runs.
        doc_ = &doc;
        // The declaration is accepted at byte 0 alone. Further on, "<?" is taken for an element
        // and refused as a bad name, as are a DOCTYPE and a CDATA section.
        if (s_.compare(0, 5, "<?xml") == 0) {
            const size_t end = s_.find("?>");
            if (end == std::string::npos) return fail("an unclosed declaration");
            at_ = end + 2;
        }
        skip_misc();
        if (!element()) return doc;
        skip_misc();
        if (doc.problem.empty() && at_ != s_.size()) fail("content after the root element");
        return doc;
    }

   private:
    XmlDocument fail(const std::string& what) {
        // The first problem is kept, so errors met later while backing out cannot hide the cause.
        // As problem is never empty after this call, the form fail(...).problem.empty() used below
        // is a short way to record a problem and return false.
        if (doc_->problem.empty()) {
            doc_->problem = what + " at byte " + std::to_string(at_);
        }
        return *doc_;
    }

    bool more() const { return at_ < s_.size(); }
    bool is_space(char c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skip_space() {
        while (more() && is_space(s_[at_])) ++at_;
    }
    // Space and comments, as may stand around the root.
    void skip_misc() {
        for (;;) {
            skip_space();
            if (s_.compare(at_, 4, "<!--") != 0) return;
            // The search begins after the opening mark, so the dashes in "<!-->" cannot serve as
            // its end as well.
            const size_t end = s_.find("-->", at_ + 4);
            if (end == std::string::npos) {
                fail("an unclosed comment");
                // Moving to the end stops the parse. If the root is still to come, element() then
                // fails too, but the comment's problem stays the one reported.
                at_ = s_.size();
                return;
            }
            at_ = end + 3;
        }
    }

    static bool name_start(char c) {
        // Bytes from 0x80 up pass as name characters, so UTF-8 names are accepted byte by byte
        // without being decoded.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
               (static_cast<unsigned char>(c) >= 0x80);
    }
    static bool name_char(char c) {
        return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    bool name(std::string* out) {
        if (!more() || !name_start(s_[at_])) return false;
        const size_t from = at_;
        while (more() && name_char(s_[at_])) ++at_;
        *out = s_.substr(from, at_ - from);
        return true;
    }

    // An entity or character reference at '&', appended to out.
    bool reference(std::string* out) {
        const size_t end = s_.find(';', at_);
        // The limit keeps a stray '&' from pairing with a distant semicolon. The longest code
        // point in hexadecimal, "&#x10FFFF;", has its semicolon 9 bytes on and fits.
        if (end == std::string::npos || end - at_ > 12) return false;
        const std::string ref = s_.substr(at_ + 1, end - at_ - 1);
        if (ref == "amp") {
            *out += '&';
        } else if (ref == "lt") {
            *out += '<';
        } else if (ref == "gt") {
            *out += '>';
        } else if (ref == "quot") {
            *out += '"';
        } else if (ref == "apos") {
            *out += '\'';
        } else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string digits = ref.substr(hex ? 2 : 1);
            // Digits must be present and fit the base, so "&#;" and "&#x;" are refused, and so is
            // "&#1F;", where F is not decimal. The value is not checked against a range.
            if (digits.empty() ||
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                    std::string::npos) {
                return false;
            }
            *out += '?';  // the character itself matters to no test
        } else {
            return false;
        }
        at_ = end + 1;
        return true;
    }

    // Character data up to the next '<'.
    bool char_data(std::string* out) {
        while (more() && s_[at_] != '<') {
            if (s_[at_] == '&') {
                if (!reference(out)) return fail("a bad reference").problem.empty();
                continue;
            }
            // XML forbids this sequence in plain text, even where no CDATA section is open.
            if (s_.compare(at_, 3, "]]>") == 0) return fail("]]> in text").problem.empty();
            if (static_cast<unsigned char>(s_[at_]) < 0x20 && !is_space(s_[at_])) {
                return fail("a control character").problem.empty();
            }
            *out += s_[at_++];
        }
        return true;
    }

    // Reads one element with all its content, calling itself for children. It starts at '<' and on
    // success leaves at_ just past the end tag or the "/>".
    bool element() {
        if (!more() || s_[at_] != '<') return fail("no element").problem.empty();
        ++at_;
        XmlElement e;
        if (!name(&e.name)) return fail("a bad element name").problem.empty();
        for (;;) {
            const size_t before = at_;
            skip_space();
            if (!more()) return fail("an unclosed tag").problem.empty();
            if (s_.compare(at_, 2, "/>") == 0) {
                at_ += 2;
                doc_->elements.push_back(e);
                return true;
            }
            if (s_[at_] == '>') {
                ++at_;
                break;
            }
            // Tested after both tag endings, so <a> and <a/> need no space, while a="1"b="2" is
            // refused at b.
            if (at_ == before) return fail("no space before an attribute").problem.empty();
            std::string key;
            if (!name(&key)) return fail("a bad attribute name").problem.empty();
            skip_space();
            if (!more() || s_[at_] != '=') return fail("an attribute without =").problem.empty();
            ++at_;
            skip_space();
            if (!more() || (s_[at_] != '"' && s_[at_] != '\'')) {
                return fail("an unquoted attribute").problem.empty();
            }
            const char quote = s_[at_++];
            std::string value;
            while (more() && s_[at_] != quote) {
                if (s_[at_] == '<') return fail("< in an attribute").problem.empty();
                if (s_[at_] == '&') {
                    if (!reference(&value)) return fail("a bad reference").problem.empty();
                    continue;
                }
                value += s_[at_++];
            }
            if (!more()) return fail("an unclosed attribute").problem.empty();
            ++at_;
            // emplace does not replace an existing key, so its false result reveals a repeated
            // attribute.
            if (!e.attributes.emplace(key, value).second) {
                return fail("attribute " + key + " twice").problem.empty();
            }
        }
        // The element is stored before its content is read, which gives document order with
        // parents first. It is reached by index afterwards, because children added to the vector
        // may move its storage and would invalidate a reference.
        const size_t index = doc_->elements.size();
        doc_->elements.push_back(e);
        for (;;) {
            std::string text;
            if (!char_data(&text)) return false;
            // Text around comments and children is joined on the element that directly holds it:
            // <a>x<b>y</b>z</a> gives "xz" for a and "y" for b.
            doc_->elements[index].text += text;
            if (!more()) return fail("element " + e.name + " not closed").problem.empty();
            if (s_.compare(at_, 4, "<!--") == 0) {
                const size_t end = s_.find("-->", at_ + 4);
                if (end == std::string::npos) return fail("an unclosed comment").problem.empty();
                at_ = end + 3;
                continue;
            }
            if (s_.compare(at_, 2, "</") == 0) {
                at_ += 2;
                std::string closing;
                // An end tag must match the innermost open element, so <a><b></a> fails with "</a>
                // closes <b>".
                if (!name(&closing) || closing != e.name) {
                    return fail("</" + closing + "> closes <" + e.name + ">").problem.empty();
                }
                skip_space();
                if (!more() || s_[at_] != '>') return fail("a bad end tag").problem.empty();
                ++at_;
                return true;
            }
            // What remains here starts with '<' and is neither a comment nor an end tag, so it has
            // to be a child.
            if (!element()) return false;
        }
    }

    // Held by reference, so the text must outlive the reader.
    const std::string& s_;
    size_t at_ = 0;
    XmlDocument* doc_ = nullptr;
};

}  // namespace

XmlDocument read_xml(const std::string& text) {
    return Reader(text).read();
}

#ifdef _WIN32

// With false here, read_back_svg leaves out its xmllint check. The function below returns a
// non-empty text, so calling it regardless counts as a problem.
bool have_xmllint() {
    return false;
}

std::string xmllint_problems(const std::string&) {
    return "no xmllint here";
}

#else

bool have_xmllint() {
    // Zero means that the shell ran and xmllint exited with success; a missing program gives a
    // non-zero status. Its output is thrown away.
    return system("xmllint --version >/dev/null 2>&1") == 0;
}

std::string xmllint_problems(const std::string& path) {
    // --noout suppresses the copy of the document, so that a well-formed file gives an empty
    // result, and the error stream is joined in because xmllint reports there.
    const std::string command = "xmllint --noout '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "xmllint did not start";
    std::string said;
    char buffer[256];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) said.append(buffer, got);
    const int status = pclose(pipe);
    // Gives a silent failure some words, since callers take an empty string for success.
    if (status != 0 && said.empty()) said = "xmllint failed";
    return said;
}

#endif
