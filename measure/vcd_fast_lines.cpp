// The fast parse of the value changes of a VCD capture.
//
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
#include <cstring>

#include "measure/vcd_reader_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vcd {

namespace {

__extension__ typedef unsigned __int128 Wide;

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
    // that change and their new Level.
    const unsigned char* feed;
    uint8_t roles;
    uint8_t level;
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
                scan->level = level;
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

}  // namespace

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
            if (!marker_change(r, scan.roles, scan.level)) return nullptr;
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

}  // namespace vcd
