// The VCD reader's own parts, shared by its pieces and by nothing else:
// the state of one reading, the tables the declarations leave for the
// value changes, and the calls from one piece into another.
//
// The declarations are parsed token by token with ordinary strings: they
// are short. The value changes that follow can run to gigabytes, so they
// are parsed straight from the piece buffer, every token checked, each
// identifier looked up in a flat table, and the common lines of one token
// a block of 64 bytes at a time; only changes of the two marker signals go
// further, into the marker scan, as stretches of constant samples. The
// pieces:
//   vcd_reader.cpp       the file in pieces, its lines and their tokens,
//                        the messages, and the interface of vcd_capture.h
//   vcd_header.cpp       the declarations: timescale, scope tree, signals,
//                        and the marker signals picked among them
//   vcd_changes.cpp      the value changes, token by token
//   vcd_fast_lines.cpp   the common lines of the value changes, 64 bytes
//                        at a time
//   vcd_sample_grid.cpp  the time stamps onto the sample grid, and the
//                        stretches of samples the scan is handed
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "measure/clock_period.h"
#include "measure/marker_stream.h"
#include "measure/vcd_capture.h"

namespace vcd {

// Flags of one identifier in the lookup table. The role bits are the
// number (from 1) of the marker signal it is, whose bit in the value fed
// to the scan Reader::role_masks gives; 0 for a signal of no marker.
constexpr uint8_t kDeclared = 0x80;
constexpr uint8_t kRoleBits = 0x3F;

// The most marker signals one reading tracks: a start and an end for each
// of the most parts.
constexpr int kMaxMarkerSignals = 2 * kMaxParts;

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

// One reading of a capture, from its first piece to its end.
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
    uint8_t value_token_level;  // kAwaitId: the Level the value gives a single bit
    bool value_token_real;
    bool in_dump_block;
    bool have_time;
    uint64_t t0;
    uint64_t time;
    bool position_known;  // position belongs to time
    int64_t position;
    ClockPeriod period;
    int64_t fed;                                 // samples handed to the scan so far
    uint32_t value;                              // the marker levels as the scan sees them
    uint32_t role_masks[kMaxMarkerSignals + 1];  // by role number; [0] none
    // The role bits whose idle level is high (active-low markers): where
    // an unknown level puts them.
    uint32_t idle_high;
    bool scan_done;
};

// Level of a scalar value: 0 not a value, then kLow, kHigh or kUnknown.
// Weak low and weak high read as low and high; x, z and the other states
// of a nine-valued logic that give no level read as unknown, which a
// marker takes as its idle level (low for an active-high marker, high for
// an active-low one), as it is no edge of the marker.
enum Level : uint8_t { kNoLevel = 0, kLow = 1, kHigh = 2, kUnknown = 3 };
struct LevelTable {
    uint8_t level[256];
    uint8_t vector_digit[256];
    constexpr LevelTable() : level(), vector_digit() {
        const char* lows = "0lL";
        const char* unknowns = "xXzZuUwW-";
        for (const char* c = lows; *c != 0; ++c) level[static_cast<unsigned char>(*c)] = kLow;
        for (const char* c = unknowns; *c != 0; ++c) {
            level[static_cast<unsigned char>(*c)] = kUnknown;
        }
        level[static_cast<unsigned char>('1')] = kHigh;
        level[static_cast<unsigned char>('h')] = kHigh;
        level[static_cast<unsigned char>('H')] = kHigh;
        for (int c = 0; c < 256; ++c) vector_digit[c] = level[c] != 0;
    }
};
inline constexpr LevelTable kLevels;

// The fast parse of the common lines reads words of bytes in the order of
// a little-endian processor; elsewhere every line goes to the token parse.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kFastLines = true;
#else
constexpr bool kFastLines = false;
#endif

// ---------------------------------------------------------------------------
// vcd_reader.cpp: messages and token tests every piece uses, and the
// token parse the fast parse hands lines to
// ---------------------------------------------------------------------------

// A token for a message: printable ASCII as it is, the rest escaped, long
// ones cut.
std::string shown(const unsigned char* b, const unsigned char* e);
std::string shown(const std::string& s);

// Stops the reader at a malformed line (of line, or of the byte being
// read); false, for the caller to return.
bool fail_at(Reader* r, int64_t line, const std::string& what);
bool fail(Reader* r, const std::string& what);

bool starts_with_byte_order_mark(const unsigned char* bytes, size_t size);

bool token_is(const unsigned char* b, const unsigned char* e, const char* word);

// Reads tokens up to end, a line's end or a piece's: [p, end) ends with a
// line feed. false once the reader has stopped.
bool read_tokens(Reader* r, const unsigned char* p, const unsigned char* end);

// ---------------------------------------------------------------------------
// vcd_header.cpp
// ---------------------------------------------------------------------------

// One token [b, e) of the declarations; at $enddefinitions the marker
// signals are resolved, the scan begun and the reader moved to the value
// changes.
bool header_token(Reader* r, const unsigned char* b, const unsigned char* e);

// ---------------------------------------------------------------------------
// vcd_changes.cpp
// ---------------------------------------------------------------------------

// The table of changes the fast parse passes without a stop, made from
// short_ids once the markers are known.
void build_plain_changes(Reader* r);

// One token [b, e) of the value changes.
bool body_token(Reader* r, const unsigned char* b, const unsigned char* e);

// ---------------------------------------------------------------------------
// vcd_fast_lines.cpp
// ---------------------------------------------------------------------------

// Reads the common lines from p on, 64 bytes at a time, while the value
// changes go on; returns where it stopped (p when it read nothing), or
// nullptr when the reader has stopped.
const unsigned char* fast_lines(Reader* r, const unsigned char* p, const unsigned char* end);

// ---------------------------------------------------------------------------
// vcd_sample_grid.cpp
// ---------------------------------------------------------------------------

// The sample position of the current time stamp; 0 before the first.
// false, with the reader stopped, where the time lies off the grid.
bool current_position(Reader* r, int64_t* position);

// Hands the scan the samples before position, all at the levels so far.
void feed_until(Reader* r, int64_t position);

// A marker signal of role (a role number) changes to level (a Level) at
// the current time stamp.
bool marker_change(Reader* r, uint8_t role, uint8_t level);

// Bit selects as a name may write them: one canonical form ("[4:4]" as
// "[4]", no blanks), where a name's select begins (its size where it has
// none), and whether a word is a select of its own.
std::string canonical_select(const std::string& select);
size_t select_at(const std::string& name);
bool is_bit_select(const std::string& word);

// The signal pick names, by name or number, for role ("start marker"):
// its identifier slot and full name; false, with the failure told, where
// none or several do.
bool resolve_pick(Reader* r, const VcdSignalPick& pick, const char* role, size_t* slot,
                  std::string* picked_name);

}  // namespace vcd
