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
