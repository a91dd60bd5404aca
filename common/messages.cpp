// A message's English matched against the catalog's forms and put into
// Japanese: the form's fixed text must match exactly, each place takes the
// text between (at least one byte), and the Japanese form is filled with
// the same texts.
#include "common/messages.h"

#include <vector>

#include "common/platform.h"

namespace {

// How deep the texts that fill places are looked up again: a message and
// its hint, a reason inside a message, and no further.
constexpr int kLookupDepth = 3;

// The place at form[at], "{1}" to "{9}": its number, else 0.
int place_at(const char* form, size_t at) {
    if (form[at] == '{' && form[at + 1] >= '1' && form[at + 1] <= '9' && form[at + 2] == '}') {
        return form[at + 1] - '0';
    }
    return 0;
}

// Whether text from from on matches form from at on; places filled into
// filled (by number, from 1).
bool matches(const char* form, size_t at, const std::string& text, size_t from,
             std::vector<std::string>* filled) {
    if (form[at] == '\0') return from == text.size();
    const int place = place_at(form, at);
    if (place == 0) {
        return from < text.size() && text[from] == form[at] &&
               matches(form, at + 1, text, from + 1, filled);
    }
    // The shortest filling that lets the rest match. "; " joins a message
    // and its hint: only a place that ends the form may hold it, so that
    // a form of one never swallows the other.
    const bool last = form[at + 3] == '\0';
    for (size_t end = from + 1; end <= text.size(); ++end) {
        if (!last && text.compare(end - 1, 2, "; ") == 0) break;
        (*filled)[static_cast<size_t>(place)] = text.substr(from, end - from);
        if (matches(form, at + 3, text, end, filled)) return true;
    }
    return false;
}

using Convert = std::string (*)(const std::string&);

std::string as_it_is(const std::string& text);
std::string translated(const std::string& english, Convert convert, int depth);

bool joins_only(const char* form) {
    for (size_t at = 0; form[at] != '\0'; ++at) {
        if (place_at(form, at) != 0) {
            at += 2;
        } else if ((form[at] >= 'a' && form[at] <= 'z') || (form[at] >= 'A' && form[at] <= 'Z')) {
            return false;
        }
    }
    return true;
}

bool any_translated(const std::vector<std::string>& filled, int depth) {
    for (const std::string& text : filled) {
        if (!text.empty() && translated(text, as_it_is, depth - 1) != text) return true;
    }
    return false;
}

std::string as_it_is(const std::string& text) {
    return text;
}

std::string in_error_charset(const std::string& utf8) {
    return platform_error_speaks_utf8() ? utf8 : platform_utf8_to_sjis(utf8);
}

std::string translated(const std::string& english, Convert convert, int depth) {
    if (depth == 0) return english;
    for (const CatalogEntry* entry = kMessageCatalog; entry->english != nullptr; ++entry) {
        std::vector<std::string> filled(10);
        if (!matches(entry->english, 0, english, 0, &filled)) continue;
        // A form of places and punctuation alone ("{1}; {2}") only joins
        // what is Japanese already: English halves stay one English text.
        if (joins_only(entry->english) && !any_translated(filled, depth)) return english;
        std::string result;
        std::string fixed;
        const char* form = entry->japanese;
        for (size_t at = 0; form[at] != '\0';) {
            const int place = place_at(form, at);
            if (place == 0) {
                fixed += form[at++];
                continue;
            }
            result += convert(fixed);
            fixed.clear();
            result += translated(filled[static_cast<size_t>(place)], convert, depth - 1);
            at += 3;
        }
        return result + convert(fixed);
    }
    return english;
}

}  // namespace

std::string japanese_message(const std::string& english) {
    return translated(english, as_it_is, kLookupDepth);
}

std::string user_message(const std::string& english) {
    if (!platform_user_reads_japanese()) return english;
    return translated(english, in_error_charset, kLookupDepth);
}
