#include "common/name_pattern.h"

#include <cstddef>

namespace {

char folded(char c, bool ignore_case) {
    return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Matches the set at pattern[at] ('[' there) against c. Returns the index
// after the set's ']', or 0 when the set has no end (then '[' is a plain
// character).
size_t match_set(const std::string& pattern, size_t at, char c, bool ignore_case, bool* hit) {
    size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    bool first = true;
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        const char low = pattern[i];
        char high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            i += 2;
        }
        const unsigned char x = static_cast<unsigned char>(folded(c, ignore_case));
        if (x >= static_cast<unsigned char>(folded(low, ignore_case)) &&
            x <= static_cast<unsigned char>(folded(high, ignore_case))) {
            found = true;
        }
        ++i;
    }
    if (i >= pattern.size()) return 0;
    *hit = found != negated;
    return i + 1;
}

}  // namespace

bool name_matches(const std::string& pattern, const std::string& name, bool ignore_case) {
    // As in a shell, a leading dot (a hidden file) is matched only by a dot
    // written first in the pattern, never by `*`, `?` or a set.
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
    // Iterative with one point to come back to: the last `*` seen takes one
    // more character each time the rest fails, so the work stays bounded by
    // the product of the lengths, never exponential.
    size_t p = 0;
    size_t n = 0;
    size_t star_p = std::string::npos;
    size_t star_n = 0;
    while (n < name.size()) {
        bool advanced = false;
        if (p < pattern.size()) {
            const char c = pattern[p];
            if (c == '*') {
                star_p = ++p;
                star_n = n;
                continue;
            }
            if (c == '?') {
                ++p;
                ++n;
                advanced = true;
            } else if (c == '[') {
                bool hit = false;
                const size_t after = match_set(pattern, p, name[n], ignore_case, &hit);
                if (after != 0) {
                    if (hit) {
                        p = after;
                        ++n;
                        advanced = true;
                    }
                } else if (name[n] == '[') {
                    ++p;
                    ++n;
                    advanced = true;
                }
            } else {
                if (folded(c, ignore_case) == folded(name[n], ignore_case)) {
                    ++p;
                    ++n;
                    advanced = true;
                }
            }
        }
        if (advanced) continue;
        if (star_p == std::string::npos) return false;
        p = star_p;
        n = ++star_n;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool names_equal(const std::string& a, const std::string& b, bool ignore_case) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (folded(a[i], ignore_case) != folded(b[i], ignore_case)) return false;
    }
    return true;
}
