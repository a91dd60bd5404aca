// The names of a VCD capture's signals as the command line gives them: a
// bit select in one canonical form, and the signal a name or a number
// picks (its full dotted name, the end of it at a dot, with or without its
// select), or the reason none or several do, with the signals declared.
#include <string>
#include <utility>
#include <vector>

#include "measure/vcd_reader_internal.h"

namespace vcd {

// A bit select in one canonical form: no blanks, and "[4:4]" as "[4]",
// so that every way of writing one bit's select names it alike.
std::string canonical_select(const std::string& select) {
    std::string text;
    for (char c : select) {
        if (c != ' ' && c != '\t') text += c;
    }
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.size() >= 2 &&
        text.compare(1, colon - 1, text, colon + 1, text.size() - colon - 2) == 0) {
        text = text.substr(0, colon) + "]";
    }
    return text;
}

// Where a name's bit select begins, as the last bracketed part at its end
// after something else ("done_v[4:4]", "x [4]"); npos where it has none.
size_t select_at(const std::string& name) {
    if (name.empty() || name.back() != ']') return std::string::npos;
    const size_t open = name.rfind('[');
    if (open == std::string::npos || open == 0) return std::string::npos;
    return open;
}

// A word of a reference that selects bits: "[3]", "[7:0]".
bool is_bit_select(const std::string& word) {
    return word.size() >= 2 && word.front() == '[' && word.back() == ']';
}

namespace {

// A declaration's full name: its scopes from the top, dotted, then its
// reference. Made only to be shown, never kept for every declaration.
std::string full_name(const Reader& r, const Declaration& d) {
    if (d.scope == kNoScope) return d.reference;
    std::string name(r.scope_tree[d.scope].dotted_size, '.');
    for (size_t s = d.scope; s != kNoScope; s = r.scope_tree[s].parent) {
        const Scope& scope = r.scope_tree[s];
        name.replace(scope.dotted_size - scope.name.size(), scope.name.size(), scope.name);
    }
    return name + "." + d.reference;
}

// A list of names in a message stops after this many names or bytes, so
// that it stays readable, and small, whatever the file declares.
bool list_is_full(size_t names, size_t bytes) {
    return names >= 64 || bytes >= (16 << 10);
}

// The declared names for a message: the single-bit signals with the
// numbers that pick them, then the others.
std::string declared_names(const Reader& r) {
    std::string single, other;
    int64_t bit = 0;
    size_t listed = 0;
    for (const Declaration& d : r.declarations) {
        if (list_is_full(listed, single.size() + other.size())) {
            single += " ...";
            break;
        }
        ++listed;
        if (d.single_bit) {
            single += (bit > 0 ? ", " : " ") + std::to_string(bit) + " " + full_name(r, d);
            ++bit;
        } else {
            other += (other.empty() ? " " : ", ") + full_name(r, d);
        }
    }
    std::string text = "single-bit signals:" + (single.empty() ? std::string(" none") : single);
    if (!other.empty()) text += "; not single-bit:" + other;
    return text;
}

bool signal_not_found(Reader* r, const std::string& what) {
    r->result =
        VcdResult{kVcdSignalNotFound, what + "; the capture declares " + declared_names(*r)};
    r->mode = kStopped;
    return false;
}

// One reading of a marker's name: the dotted name of the signal, and the
// bit select it gives (canonical), if any.
struct NameReading {
    std::string base;
    std::string select;  // empty: any select, or none
};

// A name read whole, and where it ends in a bit select, read as a name
// and that select ("x [4:4]" is "x" and "[4]"): whichever picks a signal.
std::vector<NameReading> name_readings(const std::string& name) {
    std::vector<NameReading> readings = {{name, ""}};
    const size_t open = select_at(name);
    if (open == std::string::npos) return readings;
    size_t base_end = open;
    while (base_end > 0 && (name[base_end - 1] == ' ' || name[base_end - 1] == '\t')) --base_end;
    if (base_end > 0) {
        readings.push_back({name.substr(0, base_end), canonical_select(name.substr(open))});
    }
    return readings;
}

enum NameMatch { kNoMatch, kTailMatch, kFullMatch };

// Whether dotted, a name's scopes without its signal, is the end of the
// dotted name of scope s at a dot (kTailMatch), or all of it (kFullMatch).
int scopes_end_with(const Reader& r, size_t s, const std::string& dotted, size_t end) {
    while (s != kNoScope) {
        const Scope& scope = r.scope_tree[s];
        const size_t n = scope.name.size();
        if (n > end || dotted.compare(end - n, n, scope.name) != 0) return kNoMatch;
        end -= n;
        if (end == 0) return scope.parent == kNoScope ? kFullMatch : kTailMatch;
        if (dotted[end - 1] != '.') return kNoMatch;
        --end;
        s = scope.parent;
    }
    return kNoMatch;
}

// How reading picks d: its base is the end of d's dotted name (its
// scopes, then its reference without the bit select) at a dot, or all of
// it; a select given must be d's.
int reading_picks(const Reader& r, const Declaration& d, const NameReading& reading) {
    if (!reading.select.empty()) {
        if (d.base_size == d.reference.size()) return kNoMatch;
        if (canonical_select(d.reference.substr(d.base_size)) != reading.select) return kNoMatch;
    }
    const std::string& name = reading.base;
    const size_t base = d.base_size;
    if (name.size() < base || name.compare(name.size() - base, base, d.reference, 0, base) != 0) {
        return kNoMatch;
    }
    if (name.size() == base) return d.scope == kNoScope ? kFullMatch : kTailMatch;
    const size_t scopes_end = name.size() - base;
    if (name[scopes_end - 1] != '.' || scopes_end == 1) return kNoMatch;
    return scopes_end_with(r, d.scope, name, scopes_end - 1);
}

int name_picks(const Reader& r, const Declaration& d, const std::vector<NameReading>& readings) {
    int best = kNoMatch;
    for (const NameReading& reading : readings) {
        const int match = reading_picks(r, d, reading);
        if (match > best) best = match;
    }
    return best;
}

// The signals a name picks, of the best match any gives: a full name
// before the ends of dotted names.
struct Picked {
    const Declaration* first = nullptr;
    bool ambiguous = false;
    size_t listed = 0;
    std::string names;  // for the message of an ambiguous name
    bool cut = false;
};

void add_picked(const Reader& r, const Declaration& d, Picked* picked) {
    if (picked->first != nullptr && picked->first->id_slot != d.id_slot) picked->ambiguous = true;
    if (picked->first == nullptr) picked->first = &d;
    if (list_is_full(picked->listed, picked->names.size())) {
        picked->cut = true;
    } else {
        picked->names += (picked->listed++ == 0 ? "" : ", ") + full_name(r, d);
    }
}

}  // namespace

// The identifier slot of a marker signal, or false with the failure set.
bool resolve_pick(Reader* r, const VcdSignalPick& pick, const char* role, size_t* slot,
                  std::string* picked_name) {
    if (pick.name.empty()) {
        int64_t bit = 0;
        for (const Declaration& d : r->declarations) {
            if (!d.single_bit) continue;
            if (bit++ == pick.bit) {
                *slot = d.id_slot;
                *picked_name = full_name(*r, d);
                return true;
            }
        }
        return signal_not_found(r, std::string("no single-bit signal number ") +
                                       std::to_string(pick.bit) + " for the " + role);
    }
    const std::vector<NameReading> readings = name_readings(pick.name);
    Picked full, tail;
    for (const Declaration& d : r->declarations) {
        const int match = name_picks(*r, d, readings);
        if (match == kFullMatch) add_picked(*r, d, &full);
        if (match == kTailMatch) add_picked(*r, d, &tail);
    }
    Picked& picked = full.first != nullptr ? full : tail;
    const Declaration* match = picked.first;
    std::string matches = picked.names;
    if (picked.cut) matches += " ...";
    const bool ambiguous = picked.ambiguous;
    const std::string name = shown(pick.name);
    if (match == nullptr)
        return signal_not_found(r, "no signal named " + name + " for the " + role);
    if (ambiguous) {
        return signal_not_found(r, "the name " + name + " is declared more than once (" + matches +
                                       "): give the full name for the " + role);
    }
    if (!match->single_bit) {
        return signal_not_found(
            r, "the " + std::string(role) + " signal " + name + " is not a single-bit signal");
    }
    *slot = match->id_slot;
    *picked_name = full_name(*r, *match);
    return true;
}

}  // namespace vcd
