// The byte-order mark, UTF-8 detection and names from UTF-8 files.
#include "settings/text_encoding.h"

#include <cstring>
#include <string>

#include "common/console.h"
#include "common/platform.h"
#include "common/utf8.h"

const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

namespace {

constexpr size_t kByteOrderMarkLength = sizeof kUtf8ByteOrderMark - 1;

// A UTF-8 character has at most three bytes after its first.
constexpr size_t kMaxFollowingBytes = 3;

// The scan reads the file in blocks of this size; the first bytes of a
// character cut by a block's end wait in front of the next block.
constexpr size_t kScanBlock = 4096;

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How far a stretch of text is whole UTF-8 characters.
struct Utf8Scan {
    size_t whole;       // bytes of whole characters from the start
    bool ill_formed;    // a piece that is no character
    bool beyond_ascii;  // a character of more than one byte among them
};

// Steps through bytes; when more_follows, a character cut by the end is
// left for the next stretch rather than counted ill-formed.
Utf8Scan scan_utf8(const char* bytes, size_t available, bool more_follows) {
    Utf8Scan scan{0, false, false};
    while (scan.whole < available) {
        const Utf8Step step = utf8_step(bytes + scan.whole, available - scan.whole);
        if (!step.valid) {
            scan.ill_formed = !(step.cut_short && more_follows);
            break;
        }
        if (step.length > 1) scan.beyond_ascii = true;
        scan.whole += static_cast<size_t>(step.length);
    }
    return scan;
}

}  // namespace

bool skip_byte_order_mark(FILE* file) {
    char head[kByteOrderMarkLength];
    if (fread(head, 1, sizeof head, file) == sizeof head &&
        memcmp(head, kUtf8ByteOrderMark, sizeof head) == 0) {
        return true;
    }
    // Back to the start by rewind rather than a saved position: on Windows
    // a text stream miscounts a position taken inside its buffer when the
    // lines end in LF alone. rewind also clears the end-of-file mark of a
    // file shorter than the mark.
    rewind(file);
    return false;
}

bool rest_is_utf8_text(FILE* file) {
    char buffer[kMaxFollowingBytes + kScanBlock];
    size_t carried = 0;
    bool beyond_ascii = false;
    for (;;) {
        const size_t got = fread(buffer + carried, 1, kScanBlock, file);
        const bool at_end = got < kScanBlock;
        if (at_end && ferror(file)) return false;
        const size_t available = carried + got;
        const Utf8Scan scan = scan_utf8(buffer, available, !at_end);
        if (scan.ill_formed) return false;
        beyond_ascii = beyond_ascii || scan.beyond_ascii;
        carried = available - scan.whole;
        memmove(buffer, buffer + scan.whole, carried);
        if (at_end) return carried == 0 && beyond_ascii;
    }
}

bool is_utf8_text(const std::string& bytes) {
    const Utf8Scan scan = scan_utf8(bytes.data(), bytes.size(), false);
    return !scan.ill_formed && scan.beyond_ascii;
}

bool is_valid_utf8(const std::string& bytes) {
    return !scan_utf8(bytes.data(), bytes.size(), false).ill_formed;
}

void utf8_name_to_sjis(char* dst, const char* name) {
    size_t begin = 0;
    while (begin < kMaxFollowingBytes && is_continuation_byte(name[begin])) ++begin;
    const size_t length = strlen(name);
    size_t end = begin;
    while (end < length) {
        const Utf8Step step = utf8_step(name + end, length - end);
        if (step.cut_short) break;
        end += static_cast<size_t>(step.length);
    }
    const std::string sjis = platform_utf8_to_sjis(std::string(name + begin, end - begin));
    // Never longer than the UTF-8 it comes from; the bound only keeps dst
    // safe whatever name holds.
    const size_t kept = sjis.size() < kLineBufferSize ? sjis.size() : kLineBufferSize - 1;
    memcpy(dst, sjis.data(), kept);
    dst[kept] = '\0';
}
