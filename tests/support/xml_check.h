// A small XML reader for the tests of the picture: it checks that a
// document is well-formed (one root, tags that nest and match, quoted
// attributes that appear once, known entities only, no stray markup) and
// hands back its elements, so that a test can look at what was drawn where
// without trusting the code that drew it.
#pragma once

#include <map>
#include <string>
#include <vector>

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;  // values with entities resolved
    std::string text;                               // character data directly inside
};

struct XmlDocument {
    std::string problem;               // empty when well-formed
    std::vector<XmlElement> elements;  // in document order, the root first
};

XmlDocument read_xml(const std::string& text);

// Whether xmllint runs here.
bool have_xmllint();

// xmllint --noout on path: empty when it is content, else what it says.
std::string xmllint_problems(const std::string& path);
