// Reading a VCD capture. The declarations are parsed token by token with
// ordinary strings: they are short. The value changes that follow can run
// to gigabytes, so they are parsed straight from the piece buffer, every
// token checked, each identifier looked up in a flat table, and the common
// lines of one token a block of 64 bytes at a time; only changes of
// the two marker signals go further, into the marker scan, as stretches of
// constant samples. A line cut between two pieces is carried over in a
// small buffer.
#include "measure/vcd_capture.h"

#include "measure/clock_period.h"
#include "measure/time_grid.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

__extension__ typedef unsigned __int128 Wide;

// Longest line the reader takes; beyond it a file is no VCD it can read,
// and memory stays bounded whatever the file holds.
constexpr size_t kMaxLineBytes = size_t{1} << 20;

// The timescale is kept in fs, a unit of timescale_fs / 10^15 s.
constexpr uint64_t kFemtosecondsPerSecond = 1000000000000000;

// Flags of one identifier in the lookup table. The role bits are the
// mask bits its level sets in the value fed to the scan.
constexpr uint8_t kDeclared = 0x80;
constexpr uint8_t kRoleBits = 0x03;

// Identifiers of one or two bytes, as exporters give them to the first
// few thousand signals, index the table directly.
constexpr size_t kShortIdSlots = 256 + 65536;

enum Mode { kHeader, kBody, kStopped };

// What the declaration being read is.
enum HeaderItem {
    kHeaderTop,       // between declarations: a keyword comes next
    kSkipToEnd,       // $comment, $date, $version and others: up to $end
    kTimescale,       // its tokens up to $end
    kScope,           // $scope TYPE NAME $end
    kUpscope,         // $upscope $end
    kVar,             // $var TYPE SIZE ID REFERENCE... $end
    kEndDefinitions,  // $enddefinitions $end
};

enum BodyItem {
    kChanges,  // time stamps, value changes, keywords
    kComment,  // inside $comment, up to $end
    kAwaitId,  // after a vector or real value: its identifier
};

// One scope of the declarations, kept once however many signals it holds:
// a deep tree of scopes times many signals would otherwise multiply.
struct Scope {
    std::string name;
    size_t parent;       // index in Reader::scope_tree, or kNoScope at the top
    size_t dotted_size;  // of its dotted name, the scopes above it included
};

constexpr size_t kNoScope = ~size_t{0};

struct Declaration {
    // As declared: its words joined by one blank, a bit select as the last
    // word joined without one ("my bus" "[7:0]" is "my bus[7:0]").
    std::string reference;
    size_t base_size;  // the reference's first bytes without the bit select
    size_t scope;      // the scope it lies in, or kNoScope
    size_t id_slot;    // index into Reader::ids
    bool single_bit;
};

struct Reader {
    VcdRequest request;
    MarkerStream* stream;
    VcdResult result;
    int mode;
    int64_t line;       // of the byte being read, from 1
    std::string carry;  // the start of a line the last piece cut

    // Declarations.
    int header_item;
    std::vector<std::string> item_tokens;
    std::vector<Scope> scope_tree;  // each scope as declared, parents first
    size_t open_scope = kNoScope;   // the innermost open scope
    bool past_first_token = false;  // a byte-order mark may come before the first
    std::vector<Declaration> declarations;
    std::vector<std::string> ids;  // each identifier once, in order of appearance
    std::unordered_map<std::string, size_t> id_slot_of;
    bool have_timescale;
    uint64_t timescale_fs;

    // Value changes.
    std::vector<uint8_t> short_ids;  // kShortIdSlots flags
    // 1 at the level byte | the identifier byte << 8 of a change the fast
    // parse passes without a stop: a level, and a declared one-byte
    // identifier of no marker.
    std::vector<uint8_t> plain_changes;
    std::unordered_map<std::string_view, uint8_t> long_ids;  // keys point into ids
    int body_item;
    bool value_token_high;  // kAwaitId: the level the value gives a single bit
    bool value_token_real;
    bool in_dump_block;
    bool have_time;
    uint64_t t0;
    uint64_t time;
    bool position_known;  // position belongs to time
    int64_t position;
    ClockPeriod period;
    int64_t fed;     // samples handed to the scan so far
    uint16_t value;  // the marker levels as the scan sees them
    bool scan_done;
};

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A token for a message: printable ASCII as it is, the rest escaped, long
// ones cut.
std::string shown(const unsigned char* b, const unsigned char* e) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char* p = b; p < e && text.size() < 40; ++p) {
        if (*p >= 0x20 && *p < 0x7f) {
            text += static_cast<char>(*p);
        } else {
            text += "\\x";
            text += kHex[*p >> 4];
            text += kHex[*p & 15];
        }
    }
    if (e - b > 40) text += "...";
    return "'" + text + "'";
}

std::string shown(const std::string& s) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
    return shown(b, b + s.size());
}

bool fail_at(Reader* r, int64_t line, const std::string& what) {
    r->result = VcdResult{kVcdMalformed, "line " + std::to_string(line) + ": " + what};
    r->mode = kStopped;
    return false;
}

bool fail(Reader* r, const std::string& what) {
    return fail_at(r, r->line, what);
}

bool starts_with_byte_order_mark(const unsigned char* bytes, size_t size) {
    return size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf;
}

bool token_is(const unsigned char* b, const unsigned char* e, const char* word) {
    const size_t n = strlen(word);
    return static_cast<size_t>(e - b) == n && memcmp(b, word, n) == 0;
}

// ---------------------------------------------------------------------------
// Declarations
// ---------------------------------------------------------------------------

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
    if (selected) d.reference += t.back();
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

// Per scope, whether its dotted name is where name begins (name is then
// that, a dot, and more). Parents come before their scopes in the tree, so
// one pass settles each from its parent's answer.
std::vector<bool> scopes_leading(const Reader& r, const std::string& name) {
    std::vector<bool> leading(r.scope_tree.size(), false);
    for (size_t s = 0; s < r.scope_tree.size(); ++s) {
        const Scope& scope = r.scope_tree[s];
        if (scope.dotted_size >= name.size() || name[scope.dotted_size] != '.') continue;
        const size_t at = scope.dotted_size - scope.name.size();
        if (scope.parent != kNoScope && !leading[scope.parent]) continue;
        leading[s] = name.compare(at, scope.name.size(), scope.name) == 0;
    }
    return leading;
}

// Whether name picks d: by its reference or the reference without its bit
// select, alone or after its scopes.
bool name_picks(const Reader& r, const Declaration& d, const std::vector<bool>& leading,
                const std::string& name) {
    const auto ends_with = [&](size_t at, size_t size) {
        return name.size() == at + size && name.compare(at, size, d.reference, 0, size) == 0;
    };
    if (ends_with(0, d.reference.size()) || ends_with(0, d.base_size)) return true;
    if (d.scope == kNoScope || !leading[d.scope]) return false;
    const size_t at = r.scope_tree[d.scope].dotted_size + 1;
    return ends_with(at, d.reference.size()) || ends_with(at, d.base_size);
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
    const std::vector<bool> leading = scopes_leading(*r, pick.name);
    const Declaration* match = nullptr;
    std::string matches;
    size_t listed = 0;
    bool cut = false;
    bool ambiguous = false;
    for (const Declaration& d : r->declarations) {
        if (!name_picks(*r, d, leading, pick.name)) continue;
        if (match != nullptr && match->id_slot != d.id_slot) ambiguous = true;
        if (match == nullptr) match = &d;
        if (list_is_full(listed, matches.size())) {
            cut = true;
        } else {
            matches += (listed++ == 0 ? "" : ", ") + full_name(*r, d);
        }
    }
    if (cut) matches += " ...";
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

void build_plain_changes(Reader* r);

// The declarations are complete: the marker signals are known, and the
// lookup tables of the value changes are built.
bool end_definitions(Reader* r) {
    if (!r->have_timescale) return fail(r, "no $timescale before $enddefinitions");
    size_t start = 0, end = 0;
    if (!resolve_pick(r, r->request.start, "start marker", &start, &r->result.start_name))
        return false;
    if (!resolve_pick(r, r->request.end, "end marker", &end, &r->result.end_name)) return false;
    ScanSettings settings = r->request.scan;
    settings.start_mask = 1;
    settings.end_mask = start == end ? 1 : 2;
    r->result.start_mask = settings.start_mask;
    r->result.end_mask = settings.end_mask;
    begin_marker_stream(r->stream, settings);

    r->short_ids.assign(kShortIdSlots, 0);
    for (size_t slot = 0; slot < r->ids.size(); ++slot) {
        uint8_t flags = kDeclared;
        if (slot == start) flags |= 1;
        if (slot == end) flags |= static_cast<uint8_t>(settings.end_mask);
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

// ---------------------------------------------------------------------------
// Value changes
// ---------------------------------------------------------------------------

// Level of a scalar value: 0 not a value, 1 low, 2 high. x, z and the
// other states of a nine-valued logic read as low, as an analyzer's
// threshold would take them; weak high as high.
struct LevelTable {
    uint8_t level[256];
    uint8_t vector_digit[256];
    constexpr LevelTable() : level(), vector_digit() {
        const char* lows = "0xXzZuUwWlL-";
        for (const char* c = lows; *c != 0; ++c) level[static_cast<unsigned char>(*c)] = 1;
        level[static_cast<unsigned char>('1')] = 2;
        level[static_cast<unsigned char>('h')] = 2;
        level[static_cast<unsigned char>('H')] = 2;
        for (int c = 0; c < 256; ++c) vector_digit[c] = level[c] != 0;
    }
};
constexpr LevelTable kLevels;

void build_plain_changes(Reader* r) {
    r->plain_changes.assign(65536, 0);
    for (size_t level = 0; level < 256; ++level) {
        if (kLevels.level[level] == 0) continue;
        for (size_t id = 0; id < 256; ++id) {
            if (r->short_ids[id] == kDeclared) r->plain_changes[level | id << 8] = 1;
        }
    }
}

uint8_t id_flags(const Reader* r, const unsigned char* b, size_t n) {
    if (n == 1) return r->short_ids[b[0]];
    if (n == 2) return r->short_ids[256 + (size_t{b[0]} << 8 | b[1])];
    const auto it = r->long_ids.find(std::string_view(reinterpret_cast<const char*>(b), n));
    return it == r->long_ids.end() ? 0 : it->second;
}

bool undeclared(Reader* r, const unsigned char* b, const unsigned char* e) {
    return fail(r, "undeclared identifier " + shown(b, e));
}

// The sample position of the current time stamp; 0 before the first.
bool current_position(Reader* r, int64_t* position) {
    if (!r->have_time) {
        *position = 0;
        return true;
    }
    if (!r->position_known) {
        // A sample the scan cannot count, or one whose computation does
        // not fit, fails the capture: never a wrong sample. A time stamp
        // stands for its whole unit, as exporters round to it.
        const GridTime time = {r->time - r->t0, TimeUnit{r->timescale_fs, kFemtosecondsPerSecond},
                               kTimeSpansUnit};
        const GridSample place = sample_on_grid(time, r->period);
        if (!place.in_range) return fail(r, "time out of range");
        r->position = place.sample;
        r->position_known = true;
    }
    *position = r->position;
    return true;
}

// Hands the scan the samples before position, all at the levels so far.
void feed_until(Reader* r, int64_t position) {
    if (position <= r->fed) return;
    if (!r->scan_done) {
        r->scan_done = feed_constant_samples(r->stream, r->value, position - r->fed);
    }
    if (r->request.on_samples != nullptr) {
        r->request.on_samples(r->request.samples_context, r->value, position - r->fed);
    }
    r->fed = position;
}

// A marker signal changes to level high at the current time stamp.
bool marker_change(Reader* r, uint8_t roles, bool high) {
    int64_t position = 0;
    if (!current_position(r, &position)) return false;
    feed_until(r, position);
    if (high) {
        r->value = static_cast<uint16_t>(r->value | roles);
    } else {
        r->value = static_cast<uint16_t>(r->value & ~roles);
    }
    return true;
}

bool time_stamp(Reader* r, const unsigned char* b, const unsigned char* e) {
    if (b + 1 == e) return fail(r, "a time stamp without digits");
    uint64_t t = 0;
    for (const unsigned char* p = b + 1; p < e; ++p) {
        const unsigned d = static_cast<unsigned>(*p - '0');
        if (d > 9) return fail(r, "not a time stamp: " + shown(b, e));
        if (t > (UINT64_MAX - d) / 10) return fail(r, "time stamp beyond 64 bits");
        t = t * 10 + d;
    }
    if (!r->have_time) {
        r->have_time = true;
        r->t0 = t;
    } else if (t < r->time) {
        return fail(r, "time stamp " + std::to_string(t) + " before the previous one, " +
                           std::to_string(r->time));
    } else if (t == r->time) {
        return true;
    }
    r->time = t;
    r->position_known = false;
    return true;
}

bool body_keyword(Reader* r, const unsigned char* b, const unsigned char* e) {
    if (token_is(b, e, "$end")) {
        if (!r->in_dump_block)
            return fail(r, "$end without a $dumpvars, $dumpall, $dumpon or $dumpoff");
        r->in_dump_block = false;
        return true;
    }
    if (token_is(b, e, "$comment")) {
        r->body_item = kComment;
        return true;
    }
    if (token_is(b, e, "$dumpvars") || token_is(b, e, "$dumpall") || token_is(b, e, "$dumpon") ||
        token_is(b, e, "$dumpoff")) {
        if (r->in_dump_block) return fail(r, shown(b, e) + " inside another before its $end");
        r->in_dump_block = true;
        return true;
    }
    return fail(r, "unexpected " + shown(b, e) + " among the value changes");
}

bool body_token(Reader* r, const unsigned char* b, const unsigned char* e) {
    const unsigned char c = *b;
    if (r->body_item == kChanges) {
        if (c == '#') return time_stamp(r, b, e);
        const uint8_t level = kLevels.level[c];
        if (level != 0) {
            if (b + 1 == e) return fail(r, "a value without its identifier");
            const uint8_t flags = id_flags(r, b + 1, static_cast<size_t>(e - b - 1));
            if (flags == 0) return undeclared(r, b + 1, e);
            if ((flags & kRoleBits) == 0) return true;
            return marker_change(r, flags & kRoleBits, level == 2);
        }
        if (c == 'b' || c == 'B') {
            if (b + 1 == e) return fail(r, "a vector value without digits");
            for (const unsigned char* p = b + 1; p < e; ++p) {
                if (kLevels.vector_digit[*p] == 0)
                    return fail(r, "not a vector value: " + shown(b, e));
            }
            r->body_item = kAwaitId;
            r->value_token_high = kLevels.level[e[-1]] == 2;
            r->value_token_real = false;
            return true;
        }
        if (c == 'r' || c == 'R') {
            if (b + 1 == e) return fail(r, "a real value without digits");
            for (const unsigned char* p = b + 1; p < e; ++p) {
                if (strchr("0123456789+-.eEinfINFaA", *p) == nullptr) {
                    return fail(r, "not a real value: " + shown(b, e));
                }
            }
            r->body_item = kAwaitId;
            r->value_token_high = false;
            r->value_token_real = true;
            return true;
        }
        if (c == '$') return body_keyword(r, b, e);
        return fail(r, "not a time stamp or value change: " + shown(b, e));
    }
    if (r->body_item == kComment) {
        if (token_is(b, e, "$end")) r->body_item = kChanges;
        return true;
    }
    // kAwaitId: the identifier of a vector or real value.
    r->body_item = kChanges;
    const uint8_t flags = id_flags(r, b, static_cast<size_t>(e - b));
    if (flags == 0) return undeclared(r, b, e);
    // A marker is always a single-bit signal; some exporters write its
    // values in the vector form.
    if ((flags & kRoleBits) == 0) return true;
    if (r->value_token_real) return fail(r, "a real value for a single-bit signal");
    return marker_change(r, flags & kRoleBits, r->value_token_high);
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

// Reads tokens up to end, a line's end or a piece's: [p, end) ends with a
// line feed, which stops every token scan without a bounds check.
bool read_tokens(Reader* r, const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        const unsigned char c = *p;
        if (c <= ' ') {
            if (c == '\n') {
                ++r->line;
            } else if (!is_blank(c)) {
                const bool comment = (r->mode == kHeader && r->header_item == kSkipToEnd) ||
                                     (r->mode == kBody && r->body_item == kComment);
                if (!comment) return fail(r, "a control character " + shown(p, p + 1));
            }
            ++p;
            continue;
        }
        const unsigned char* token = p;
        while (*p > ' ') ++p;
        const bool ok = r->mode == kBody ? body_token(r, token, p) : header_token(r, token, p);
        if (!ok) return false;
    }
    return true;
}

// Nearly all of a long recording is lines of one token: a time stamp
// ("#1234567") or a level and an identifier of one or two bytes ("1!").
// Those lines are read here with the checks the token parse makes; every
// other line, and every line that fails a check, goes to the token parse,
// which reads it (and reports it) as always. The line ends are found 64
// bytes at a time, apart from the parse of the lines, so that finding the
// next line never waits for the parse of the last; the digits of a time
// stamp are checked sixteen at a time. A time stamp and the one change
// after it are read as a pair, and a run of pairs of one length, the
// bulk of a recording of one signal, needs no line ends found at all.

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kFastLines = true;
#else
constexpr bool kFastLines = false;
#endif

// Bytes the parse of a common line may read from its start: '#' and two
// words of digits.
constexpr ptrdiff_t kFastLineReach = 24;

constexpr uint64_t kEachByte = 0x0101010101010101;

uint64_t load_word(const unsigned char* p) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

// Bit i set where block[i] is a line feed, for the 64 bytes from block.
uint64_t line_feeds(const unsigned char* block) {
    uint64_t feeds = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const uint32_t found =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
        feeds |= uint64_t{found} << (16 * i);
    }
#else
    for (int i = 0; i < 8; ++i) {
        const uint64_t x = load_word(block + 8 * i) ^ ('\n' * kEachByte);
        // Bit 7 of each byte that is 0, each byte on its own; then the
        // eight bits gathered into one byte.
        const uint64_t zero =
            ~(((x & (0x7f * kEachByte)) + 0x7f * kEachByte) | x) & (0x80 * kEachByte);
        feeds |= (((zero >> 7) * 0x0102040810204080) >> 56) << (8 * i);
    }
#endif
    return feeds;
}

// A time stamp of up to 16 digits as the fast parse compares it: its
// digits as one number in base 256, the first the most significant. Two
// stamps without leading zeros compare as their numbers do (one more digit
// outweighs all the bytes of the shorter), and the number is worked out
// only when something needs it: a marker change, or the token parse.
using StampKey = Wide;

// Above every key: the stamps before it (none yet, or one too long for a
// key) are left to the token parse, which compares numbers.
constexpr StampKey kNoKey = ~StampKey{0};

#if !defined(__SSE2__)
// Bit 7 set in each byte of word that is not an ASCII digit: its high
// half is not 3, or it is once 6 is added. The carry out of a byte of 0xfa
// or more may flag a digit after it too, which changes no answer to the
// one question asked: where the first byte that is no digit lies.
uint64_t non_digits(uint64_t word) {
    const uint64_t high = 0xf0 * kEachByte;
    const uint64_t halves = (word & high) | (((word + 0x06 * kEachByte) & high) >> 4);
    const uint64_t wrong = halves ^ (0x33 * kEachByte);
    // Each byte on its own: bit 7 where it is not 0.
    return (((wrong & (0x7f * kEachByte)) + 0x7f * kEachByte) | wrong) & (0x80 * kEachByte);
}
#endif

// The key of count digits (1 to 8) at the start of word.
uint64_t word_key(uint64_t word, int count) {
    // 64 - 8 * count, as the shift takes it: count 8 shifts by 0.
    return __builtin_bswap64(word << ((-8 * count) & 63));
}

// The number that eight ASCII digits spell, the first in the lowest byte.
uint64_t eight_digits_value(uint64_t word) {
    word -= 0x30 * kEachByte;
    word = word * 10 + (word >> 8);
    const uint64_t pairs = 0x000000ff000000ff;
    return ((word & pairs) * (100 + (uint64_t{1000000} << 32)) +
            ((word >> 16) & pairs) * (1 + (uint64_t{10000} << 32))) >>
           32;
}

// The number of up to eight digits in the low bytes of part, 0 bytes
// above them read as '0'.
uint64_t key_part_value(uint64_t part) {
    return eight_digits_value(__builtin_bswap64(part | 0x30 * kEachByte));
}

uint64_t key_value(StampKey key) {
    return key_part_value(static_cast<uint64_t>(key >> 64)) * 100000000 +
           key_part_value(static_cast<uint64_t>(key));
}

// The key of a time the token parse has read; kNoKey for one of more than
// 16 digits, which no key can stand for.
StampKey key_of(uint64_t time) {
    if (time >= 10000000000000000) return kNoKey;
    StampKey key = 0;
    int shift = 0;
    do {
        key |= static_cast<StampKey>('0' + time % 10) << shift;
        shift += 8;
        time /= 10;
    } while (time != 0);
    return key;
}

// The key of the time stamp '#' and count digits at s (1 to 16, checked
// to be digits, the first not 0), kFastLineReach bytes readable from s.
StampKey stamp_key(const unsigned char* s, int count) {
    const int n = count;
    if (__builtin_expect(n <= 8, 1)) return word_key(load_word(s + 1), n);
    return static_cast<StampKey>(word_key(load_word(s + 1), 8)) << (8 * (n - 8)) |
           word_key(load_word(s + 9), n - 8);
}

// How many ASCII digits begin the 16 bytes from p (0 to 16, all
// readable), counted only when the first is 1 to 9: leading zeros would
// break the comparison of keys. With the line's end known, one comparison
// then checks that a time stamp's line holds nothing but its digits.
size_t digit_run(const unsigned char* p) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // The digits taken moved to the lowest signed bytes, so that one signed
    // comparison finds them: '1' to '9' in the first byte, '0' to '9' after.
    const char first = static_cast<char>(0x80 - '1');
    const char other = static_cast<char>(0x80 - '0');
    const __m128i moved =
        _mm_add_epi8(bytes, _mm_setr_epi8(first, other, other, other, other, other, other, other,
                                          other, other, other, other, other, other, other, other));
    const char nine = static_cast<char>(0x80 + 9);
    const char ten = static_cast<char>(0x80 + 10);
    const __m128i digits =
        _mm_cmplt_epi8(moved, _mm_setr_epi8(nine, ten, ten, ten, ten, ten, ten, ten, ten, ten, ten,
                                            ten, ten, ten, ten, ten));
    // Bit 16 stops the count after 16 digits.
    return static_cast<size_t>(__builtin_ctz(~static_cast<uint32_t>(_mm_movemask_epi8(digits))));
#else
    if (p[0] < '1' || p[0] > '9') return 0;
    const uint64_t first = non_digits(load_word(p));
    if (first != 0) return static_cast<size_t>(__builtin_ctzll(first)) / 8;
    const uint64_t second = non_digits(load_word(p + 8));
    return second != 0 ? 8 + static_cast<size_t>(__builtin_ctzll(second)) / 8 : 16;
#endif
}

// The set bits of word. Without a processor option the builtin is a call
// into the compiler's library; this stays in registers.
int bit_count(uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555;
    word = (word & 0x3333333333333333) + ((word >> 2) & 0x3333333333333333);
    word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0f;
    return static_cast<int>((word * kEachByte) >> 56);
}

// Reads from line on the pairs of a time stamp of count digits (1 to 8)
// and a change of one signal that needs no stop ("#1234\n1!\n"), with the
// checks of run_common_lines, as long as each pair is one, key (of the
// stamp before) grows, and 64 + kFastLineReach bytes or more lie after the
// pair. Returns the pairs read and leaves key at the last stamp's. While
// the stamps keep their length, as they do for long stretches, every pair
// is count + 5 bytes long: the next pair's place is known before this
// one's bytes are read, and no line feed needs finding.
size_t run_pairs(const unsigned char* line, size_t count, uint64_t* key, const uint8_t* plain,
                 const unsigned char* end) {
    const size_t stride = count + 5;
    const ptrdiff_t room = static_cast<ptrdiff_t>(stride) + 64 + kFastLineReach;
    if (end - line < room) return 0;
    const unsigned char* last = end - room;
    uint64_t k = *key;
    const unsigned char* s = line;
    while (s <= last) {
        if (s[0] != '#' || digit_run(s + 1) != count || s[count + 1] != '\n') break;
        const uint64_t next = word_key(load_word(s + 1), static_cast<int>(count));
        if (next < k) break;
        const unsigned char* v = s + count + 2;
        if (v[2] != '\n' || plain[v[0] | size_t{v[1]} << 8] == 0) break;
        k = next;
        s += stride;
    }
    *key = k;
    return static_cast<size_t>(s - line) / stride;
}

// Where the parse of the common lines stands. Its loop makes no call, so
// that all of this stays in registers while it runs; the line count is
// made from the line feeds of each block, as an increment on every line
// would chain each line to the one before.
struct FastScan {
    const unsigned char* line;   // where the next line begins
    const unsigned char* block;  // the block being read
    uint64_t block_feeds;        // its line feeds
    uint64_t feeds;              // those not yet passed
    int64_t block_line;          // the number of the line holding its first byte
    StampKey key;                // of the current time stamp, or kNoKey
    uint64_t key_time;           // the time key was made from or stored as
    // After a stop: the line's end, and for a marker change the signals
    // that change and their new level.
    const unsigned char* feed;
    uint8_t roles;
    bool high;
};

// Why run_common_lines stopped.
enum FastStop {
    kBlocksDone,    // fewer than a block and kFastLineReach bytes are left
    kLineLeft,      // a line for the token parse
    kMarkerChange,  // a marker signal changes
};

// Reads common lines from scan->line on until a line it does not take, a
// marker change, or the end of its blocks.
int run_common_lines(FastScan* scan, const uint8_t* ids, const uint8_t* plain,
                     const unsigned char* end) {
    const unsigned char* line = scan->line;
    const unsigned char* block = scan->block;
    uint64_t block_feeds = scan->block_feeds;
    uint64_t feeds = scan->feeds;
    int64_t block_line = scan->block_line;
    StampKey key = scan->key;
    int stop = kBlocksDone;
    const unsigned char* feed = nullptr;
    for (;;) {
        if (feeds == 0) {
            block_line += bit_count(block_feeds);
            block += 64;
            if (end - block < 64 + kFastLineReach) break;
            block_feeds = line_feeds(block);
            feeds = block_feeds;
            continue;
        }
        feed = block + static_cast<size_t>(__builtin_ctzll(feeds));
        feeds &= feeds - 1;
        const unsigned char* s = line;
        if (s[0] == '#') {
            // The digits must reach the line's end, or a carriage return
            // just before it. The stamp "#0", taken by the token parse,
            // is the one without leading zeros that stops here.
            const size_t count = digit_run(s + 1);
            const unsigned char* after = s + 1 + count;
            if (count == 0 || (after != feed && (after + 1 != feed || *after != '\r'))) {
                stop = kLineLeft;
                break;
            }
            const StampKey next = stamp_key(s, static_cast<int>(count));
            // Every key lies below kNoKey: the first time stamp, and those
            // after one too long for a key, are left.
            if (next < key) {
                stop = kLineLeft;
                break;
            }
            key = next;
            // Most often a change of one signal with a one-byte identifier
            // follows ("1!"): read here with the same checks, it needs no
            // pass through the loop of its own. A change of a marker, or
            // a line ending past this block, takes that pass.
            const unsigned char* v = feed + 1;
            // The next line feed of this block, if any, is the one at v[2]:
            // neither v[0] (a level) nor v[1] (a declared identifier) is one.
            if (v[2] == '\n' && feeds != 0 && plain[v[0] | size_t{v[1]} << 8] != 0) {
                feeds &= feeds - 1;
                line = v + 3;
                if (count <= 8) {
                    uint64_t low = static_cast<uint64_t>(key);
                    const size_t pairs = run_pairs(line, count, &low, plain, end);
                    if (pairs != 0) {
                        // The line at line, then two for each pair; the
                        // blocks go on from the line after them.
                        block_line +=
                            bit_count(block_feeds & ~feeds) + 2 * static_cast<int64_t>(pairs);
                        line += pairs * (count + 5);
                        key = low;
                        block = line;
                        block_feeds = line_feeds(block);
                        feeds = block_feeds;
                    }
                }
                continue;
            }
        } else {
            // feed[-1] is the line's last byte, or the line feed before it:
            // never before the buffer (fast_lines sees to that).
            const ptrdiff_t length = feed - s - (feed[-1] == '\r');
            const uint8_t level = kLevels.level[s[0]];
            // Identifiers hold no blank or control byte: a lookup of one
            // finds no declared signal, and the token parse reads the line.
            uint8_t flags = 0;
            if (length == 2) {
                flags = ids[s[1]];
            } else if (length == 3) {
                flags = ids[256 + (size_t{s[1]} << 8 | s[2])];
            }
            if (level == 0 || flags == 0) {
                stop = kLineLeft;
                break;
            }
            if ((flags & kRoleBits) != 0) {
                scan->roles = flags & kRoleBits;
                scan->high = level == 2;
                stop = kMarkerChange;
                break;
            }
        }
        line = feed + 1;
    }
    scan->line = line;
    scan->block = block;
    scan->block_feeds = block_feeds;
    scan->feeds = feeds;
    scan->block_line = block_line;
    scan->key = key;
    scan->feed = feed;
    return stop;
}

// The key's time into the reader, worked out if the key has changed.
void store_key(FastScan* scan, Reader* r) {
    if (scan->key == kNoKey) return;
    scan->key_time = key_value(scan->key);
    if (scan->key_time != r->time) {
        r->time = scan->key_time;
        r->position_known = false;
    }
}

// The key of the reader's time, made again if the token parse changed it.
void load_key(const Reader* r, FastScan* scan) {
    if (!r->have_time) {
        scan->key = kNoKey;
    } else if (scan->key == kNoKey || r->time != scan->key_time) {
        scan->key = key_of(r->time);
    }
    scan->key_time = r->time;
}

// Reads the lines from p on, 64 bytes at a time, as long as the value
// changes go on and the lines of a block lie kFastLineReach bytes or more
// before end. Returns where it stopped (p when it read nothing), or nullptr
// when the reader has stopped.
const unsigned char* fast_lines(Reader* r, const unsigned char* p, const unsigned char* end) {
    // An empty line first: the byte before it may be no part of the buffer.
    if (*p == '\n' || end - p < 64 + kFastLineReach) return p;
    FastScan scan = {};
    scan.line = p;
    scan.block = p;
    scan.block_feeds = line_feeds(p);
    scan.feeds = scan.block_feeds;
    scan.block_line = r->line;
    scan.key = kNoKey;
    load_key(r, &scan);
    const uint8_t* ids = r->short_ids.data();
    const uint8_t* plain = r->plain_changes.data();
    for (;;) {
        const int stop = run_common_lines(&scan, ids, plain, end);
        if (stop == kBlocksDone) break;
        // The stopping line's number: the line feeds before it in its block.
        const int at = static_cast<int>(scan.feed - scan.block);
        r->line = scan.block_line + bit_count(scan.block_feeds & ((uint64_t{1} << at) - 1));
        store_key(&scan, r);
        if (stop == kMarkerChange) {
            if (!marker_change(r, scan.roles, scan.high)) return nullptr;
        } else {
            if (!read_tokens(r, scan.line, scan.feed + 1)) return nullptr;
            if (r->mode != kBody || r->body_item != kChanges) return scan.feed + 1;
            load_key(r, &scan);
        }
        scan.line = scan.feed + 1;
    }
    r->line = scan.block_line;
    store_key(&scan, r);
    return scan.line;
}

// Reads whole lines: [p, end) ends with a line feed.
bool read_lines(Reader* r, const unsigned char* p, const unsigned char* end) {
    if (!kFastLines || r->request.tokens_only) return read_tokens(r, p, end);
    while (p < end) {
        if (r->mode == kBody && r->body_item == kChanges) {
            const unsigned char* after = fast_lines(r, p, end);
            if (after == nullptr) return false;
            if (after != p) {
                p = after;
                continue;
            }
        }
        const unsigned char* feed =
            static_cast<const unsigned char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!read_tokens(r, p, feed + 1)) return false;
        p = feed + 1;
    }
    return true;
}

// Takes the next piece; true once the reader has stopped (a failure), so
// that the read ends there.
bool take_piece(void* context, const unsigned char* bytes, size_t length) {
    Reader* r = static_cast<Reader*>(context);
    if (r->mode == kStopped) return true;
    const unsigned char* p = bytes;
    const unsigned char* end = bytes + length;
    if (!r->carry.empty()) {
        const unsigned char* feed =
            static_cast<const unsigned char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const unsigned char* upto = feed == nullptr ? end : feed + 1;
        if (r->carry.size() + static_cast<size_t>(upto - p) > kMaxLineBytes) {
            fail(r, "a line longer than 1 MiB");
            return true;
        }
        r->carry.append(reinterpret_cast<const char*>(p), static_cast<size_t>(upto - p));
        p = upto;
        if (feed == nullptr) return false;
        const unsigned char* line = reinterpret_cast<const unsigned char*>(r->carry.data());
        if (!read_lines(r, line, line + r->carry.size())) return true;
        r->carry.clear();
    }
    const unsigned char* last = p;
    for (const unsigned char* q = end; q > p; --q) {
        if (q[-1] == '\n') {
            last = q;
            break;
        }
    }
    if (!read_lines(r, p, last)) return true;
    if (static_cast<size_t>(end - last) > kMaxLineBytes) {
        fail(r, "a line longer than 1 MiB");
        return true;
    }
    r->carry.assign(reinterpret_cast<const char*>(last), static_cast<size_t>(end - last));
    return false;
}

void begin_reader(Reader* r, const VcdRequest& request, MarkerStream* stream) {
    r->request = request;
    r->stream = stream;
    r->result = VcdResult{kVcdRead, ""};
    r->mode = kHeader;
    r->line = 1;
    r->carry.reserve(4096);
    // Until the declarations name the markers, the scan is one with none.
    ScanSettings settings = request.scan;
    settings.start_mask = 1;
    settings.end_mask = 2;
    begin_marker_stream(stream, settings);
}

// The file has ended: its last line, what may still be open, and the
// stretch up to the last time stamp, which is itself a sample.
VcdResult finish_reader(Reader* r) {
    if (r->mode != kStopped && !r->carry.empty()) {
        r->carry.push_back('\n');
        const unsigned char* line = reinterpret_cast<const unsigned char*>(r->carry.data());
        if (read_lines(r, line, line + r->carry.size())) r->carry.clear();
    }
    if (r->mode == kStopped) return r->result;
    const int64_t last_line = r->line > 1 ? r->line - 1 : 1;
    if (r->mode == kHeader) {
        fail_at(r, last_line, "the file ends before $enddefinitions");
    } else if (r->body_item == kComment) {
        fail_at(r, last_line, "the file ends inside a $comment");
    } else if (r->body_item == kAwaitId) {
        fail_at(r, last_line, "the file ends before the identifier of a value");
    } else if (r->in_dump_block) {
        fail_at(r, last_line, "the file ends before the $end of a dump block");
    } else if (!r->have_time) {
        fail_at(r, last_line, "no time stamp after $enddefinitions");
    } else {
        int64_t position = 0;
        if (current_position(r, &position)) feed_until(r, position + 1);
    }
    return r->result;
}

}  // namespace

// The reader of one capture, for the capture-source interface.
struct VcdReader {
    Reader reader;
};

VcdReader* begin_vcd_reader(const VcdRequest& request, MarkerStream* stream) {
    VcdReader* vcd = new VcdReader{};
    begin_reader(&vcd->reader, request, stream);
    return vcd;
}

bool feed_vcd_reader(VcdReader* vcd, const unsigned char* bytes, size_t length) {
    return take_piece(&vcd->reader, bytes, length);
}

VcdResult finish_vcd_reader(VcdReader* vcd, bool read_through) {
    Reader* r = &vcd->reader;
    VcdResult result;
    if (read_through) {
        result = finish_reader(r);
    } else {
        result = r->mode == kStopped ? r->result : VcdResult{kVcdReadFailed, ""};
    }
    delete vcd;
    return result;
}

VcdResult read_vcd_bytes(const unsigned char* bytes, size_t size, size_t piece_bytes,
                         const VcdRequest& request, MarkerStream* stream) {
    VcdReader* vcd = begin_vcd_reader(request, stream);
    if (piece_bytes == 0) piece_bytes = 1;
    for (size_t at = 0; at < size; at += piece_bytes) {
        const size_t length = size - at < piece_bytes ? size - at : piece_bytes;
        if (feed_vcd_reader(vcd, bytes + at, length)) break;
    }
    return finish_vcd_reader(vcd, size > 0);
}

bool has_vcd_name(const std::string& name) {
    if (name.size() < 4) return false;
    const std::string tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'v' && (tail[2] | 0x20) == 'c' &&
           (tail[3] | 0x20) == 'd';
}

bool looks_like_vcd(const unsigned char* bytes, size_t size) {
    size_t at = starts_with_byte_order_mark(bytes, size) ? 3 : 0;
    while (at < size &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) {
        ++at;
    }
    static const char* const kOpeningKeywords[] = {"$date",    "$version", "$timescale",
                                                   "$comment", "$scope",   "$var"};
    for (const char* keyword : kOpeningKeywords) {
        const size_t n = strlen(keyword);
        if (size - at < n || memcmp(bytes + at, keyword, n) != 0) continue;
        // The keyword whole: a blank after it, or the bytes end there.
        if (size - at == n || is_blank(bytes[at + n])) return true;
    }
    return false;
}
