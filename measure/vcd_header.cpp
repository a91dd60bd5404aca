// The declarations of a VCD capture, up to $enddefinitions: the
// timescale, the tree of scopes (each scope kept once, however many
// signals it holds), the signals with their identifiers, and at the end
// the two marker signals picked by name or number, and the identifier
// tables the value changes are looked up in. A signal not found is told
// with the signals the file declares.
#include <string>
#include <utility>
#include <vector>

#include "measure/vcd_reader_internal.h"

namespace vcd {

namespace {

bool parse_timescale(Reader* r) {
    std::string text;
    for (const std::string& t : r->item_tokens) text += t;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const std::string number = text.substr(0, digits);
    const std::string unit = text.substr(digits);
    uint64_t factor = 0;
    if (number == "1") factor = 1;
    if (number == "10") factor = 10;
    if (number == "100") factor = 100;
    uint64_t unit_fs = 0;
    if (unit == "s") unit_fs = 1000000000000000;
    if (unit == "ms") unit_fs = 1000000000000;
    if (unit == "us") unit_fs = 1000000000;
    if (unit == "ns") unit_fs = 1000000;
    if (unit == "ps") unit_fs = 1000;
    if (unit == "fs") unit_fs = 1;
    if (factor == 0 || unit_fs == 0) {
        return fail(r,
                    "$timescale " + shown(text) + " is not 1, 10 or 100 of s, ms, us, ns, ps, fs");
    }
    r->timescale_fs = factor * unit_fs;
    r->have_timescale = true;
    return true;
}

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

bool parse_var(Reader* r) {
    const std::vector<std::string>& t = r->item_tokens;
    if (t.size() < 4) return fail(r, "$var needs a type, a size, an identifier and a name");
    uint64_t width = 0;
    for (char c : t[1]) {
        if (c < '0' || c > '9' || width > 1000000000) {
            return fail(r, "$var size " + shown(t[1]) + " is not a number");
        }
        width = width * 10 + static_cast<uint64_t>(c - '0');
    }
    if (width == 0) return fail(r, "$var size 0");
    Declaration d;
    // Exporters write names with blanks as several words (sigrok's channel
    // names): the words are one name.
    const bool selected = t.size() > 4 && is_bit_select(t.back());
    const size_t words_end = selected ? t.size() - 1 : t.size();
    for (size_t i = 3; i < words_end; ++i) {
        if (i > 3) d.reference += ' ';
        d.reference += t[i];
    }
    d.base_size = d.reference.size();
    if (selected) {
        d.reference += t.back();
    } else {
        // A select written in the name's own token, as GHDL writes one
        // bit of a vector ("done_v[4:4]").
        const size_t open = select_at(d.reference);
        if (open != std::string::npos) d.base_size = open;
    }
    d.scope = r->open_scope;
    const bool real = t[0] == "real" || t[0] == "realtime" || t[0] == "real_parameter";
    d.single_bit = width == 1 && !real;
    const auto found = r->id_slot_of.find(t[2]);
    if (found != r->id_slot_of.end()) {
        d.id_slot = found->second;
    } else {
        d.id_slot = r->ids.size();
        r->ids.push_back(t[2]);
        r->id_slot_of.emplace(t[2], d.id_slot);
    }
    r->declarations.push_back(std::move(d));
    return true;
}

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

// The role number of the signal in slot among the marker signals picked
// so far (slots[role - 1]), a new one where it is not among them.
uint8_t role_of(std::vector<size_t>* slots, size_t slot) {
    for (size_t k = 0; k < slots->size(); ++k) {
        if ((*slots)[k] == slot) return static_cast<uint8_t>(k + 1);
    }
    slots->push_back(slot);
    return static_cast<uint8_t>(slots->size());
}

// Several parts: each marker signal resolved and given a bit of its own
// (one signal picked twice shares it), and the scan of all parts begun.
bool begin_parts(Reader* r, std::vector<size_t>* slots) {
    const std::vector<MarkerPair>& parts = r->request.parts;
    PartMarkers markers[kMaxParts] = {};
    std::string ignored;
    for (size_t p = 0; p < parts.size() && p < kMaxParts; ++p) {
        size_t start = 0, end = 0;
        if (!resolve_pick(r, parts[p].start, "start marker", &start, &ignored)) return false;
        if (!resolve_pick(r, parts[p].end, "end marker", &end, &ignored)) return false;
        const uint8_t start_role = role_of(slots, start);
        const uint8_t end_role = role_of(slots, end);
        markers[p] = PartMarkers{r->role_masks[start_role], r->role_masks[end_role],
                                 parts[p].start.active_low, parts[p].end.active_low};
    }
    // Before its first change a signal's level is unknown: its idle level.
    r->idle_high = 0;
    for (size_t p = 0; p < parts.size() && p < kMaxParts; ++p) {
        if (markers[p].start_low) r->idle_high |= markers[p].start_mask;
        if (markers[p].end_low && markers[p].end_mask != markers[p].start_mask) {
            r->idle_high |= markers[p].end_mask;
        }
    }
    PartScanSettings settings = r->request.part_stream->settings;
    settings.sample_bytes = 2;
    for (int p = 0; p < settings.parts; ++p) settings.marker[p] = markers[p];
    begin_part_stream(r->request.part_stream, settings);
    return true;
}

// The declarations are complete: the marker signals are known, and the
// lookup tables of the value changes are built.
bool end_definitions(Reader* r) {
    if (!r->have_timescale) return fail(r, "no $timescale before $enddefinitions");
    for (int role = 0; role <= kMaxMarkerSignals; ++role) {
        r->role_masks[role] = role == 0 ? 0 : uint32_t{1} << (role - 1);
    }
    std::vector<size_t> slots;  // the marker signals' identifier slots, by role
    if (!r->request.parts.empty()) {
        if (!begin_parts(r, &slots)) return false;
    } else {
        size_t start = 0, end = 0;
        if (!resolve_pick(r, r->request.start, "start marker", &start, &r->result.start_name))
            return false;
        if (!resolve_pick(r, r->request.end, "end marker", &end, &r->result.end_name)) return false;
        ScanSettings settings = r->request.scan;
        settings.start_mask = static_cast<uint16_t>(r->role_masks[role_of(&slots, start)]);
        settings.end_mask = static_cast<uint16_t>(r->role_masks[role_of(&slots, end)]);
        r->result.start_mask = settings.start_mask;
        r->result.end_mask = settings.end_mask;
        begin_marker_stream(r->stream, settings);
        // Before its first change a signal's level is unknown: its idle level.
        r->idle_high =
            (settings.start_low ? settings.start_mask : 0u) |
            (settings.end_mask != settings.start_mask && settings.end_low ? settings.end_mask : 0u);
    }
    r->value = r->idle_high;

    r->short_ids.assign(kShortIdSlots, 0);
    for (size_t slot = 0; slot < r->ids.size(); ++slot) {
        uint8_t flags = kDeclared;
        for (size_t k = 0; k < slots.size(); ++k) {
            if (slots[k] == slot) flags |= static_cast<uint8_t>(k + 1);
        }
        const std::string& id = r->ids[slot];
        const unsigned char* b = reinterpret_cast<const unsigned char*>(id.data());
        if (id.size() == 1) {
            r->short_ids[b[0]] = flags;
        } else if (id.size() == 2) {
            r->short_ids[256 + (size_t{b[0]} << 8 | b[1])] = flags;
        } else {
            r->long_ids.emplace(std::string_view(id), flags);
        }
    }
    build_plain_changes(r);
    r->id_slot_of.clear();
    r->period = r->request.clock_period;
    r->mode = kBody;
    return true;
}

void enter_scope(Reader* r, std::string name) {
    const size_t parent = r->open_scope;
    const size_t dotted =
        parent == kNoScope ? name.size() : r->scope_tree[parent].dotted_size + 1 + name.size();
    r->open_scope = r->scope_tree.size();
    r->scope_tree.push_back(Scope{std::move(name), parent, dotted});
}

bool finish_item(Reader* r) {
    const int item = r->header_item;
    r->header_item = kHeaderTop;
    switch (item) {
        case kTimescale:
            return parse_timescale(r);
        case kScope:
            if (r->item_tokens.size() != 2) return fail(r, "$scope needs a type and a name");
            enter_scope(r, std::move(r->item_tokens[1]));
            return true;
        case kUpscope:
            if (!r->item_tokens.empty()) return fail(r, "$upscope takes nothing before $end");
            if (r->open_scope == kNoScope) return fail(r, "$upscope without a $scope");
            r->open_scope = r->scope_tree[r->open_scope].parent;
            return true;
        case kVar:
            return parse_var(r);
        case kEndDefinitions:
            return end_definitions(r);
        default:
            return true;
    }
}

}  // namespace

bool header_token(Reader* r, const unsigned char* b, const unsigned char* e) {
    if (!r->past_first_token) {
        // Editors on Windows start a UTF-8 file with a byte-order mark.
        r->past_first_token = true;
        if (starts_with_byte_order_mark(b, static_cast<size_t>(e - b))) {
            b += 3;
            if (b == e) return true;
        }
    }
    if (r->header_item == kHeaderTop) {
        if (*b != '$') {
            if (*b == '#') return fail(r, "a time stamp before $enddefinitions");
            return fail(r, "a declaration keyword expected, not " + shown(b, e));
        }
        const std::string word(reinterpret_cast<const char*>(b), static_cast<size_t>(e - b));
        r->item_tokens.clear();
        if (word == "$end") return fail(r, "$end without a declaration");
        if (word == "$timescale") {
            r->header_item = kTimescale;
        } else if (word == "$scope") {
            r->header_item = kScope;
        } else if (word == "$upscope") {
            r->header_item = kUpscope;
        } else if (word == "$var") {
            r->header_item = kVar;
        } else if (word == "$enddefinitions") {
            r->header_item = kEndDefinitions;
        } else {
            // $comment, $date, $version and the keywords of extensions.
            r->header_item = kSkipToEnd;
        }
        return true;
    }
    if (token_is(b, e, "$end")) return finish_item(r);
    if (r->header_item == kSkipToEnd) return true;
    // Identifiers may begin with '$'; other items hold no keyword.
    if (*b == '$' && r->header_item != kVar) return fail(r, "$end expected before " + shown(b, e));
    if (r->item_tokens.size() >= 64) return fail(r, "a declaration of too many words");
    r->item_tokens.emplace_back(reinterpret_cast<const char*>(b), static_cast<size_t>(e - b));
    return true;
}

}  // namespace vcd
