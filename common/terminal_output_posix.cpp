// Console set-up and output on Linux and other POSIX systems.
//
// The texts and the files are Shift-JIS everywhere, so one cap_tbl.txt serves
// Windows and Linux alike. A Windows console shows those bytes as they are;
// a Linux terminal mostly speaks UTF-8 and would show garbage. So when
// standard output is a terminal whose locale says UTF-8, every byte goes
// through iconv from CP932 to UTF-8 on its way out. A pipe, a file or a
// terminal of any other character set gets the Shift-JIS bytes unchanged, so
// what scripts see never depends on the terminal.
//
// Only the character set is taken from the environment, and only to decide
// this once: the process itself stays in the C locale, so numbers always
// print and parse with a full stop whatever LC_NUMERIC or LC_ALL say.
#include "common/terminal_output_posix.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "common/platform.h"

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
constexpr char kReplacement[] = "\xEF\xBF\xBD";
constexpr size_t kReplacementLength = sizeof kReplacement - 1;

// Input is converted in pieces of this size after whatever waited from the
// last write.
constexpr size_t kPieceSize = 512;
constexpr size_t kMaxPending = 1;  // a CP932 character is at most two bytes

iconv_t g_converter = kNoConverter;
char g_pending[kMaxPending];
size_t g_pending_length = 0;

bool is_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_high_trail_byte(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xFC;
}

// How many bytes one U+FFFD stands for where iconv stopped at bytes. A lead
// byte whose trail byte has the form of one but no character behind it (an
// unassigned pair) is one bad character. Any other byte goes alone: in
// particular an ASCII byte after a lead byte is read again on its own, so a
// stray lead byte before a line feed never eats the line feed.
size_t invalid_sequence_length(const char* bytes, size_t length) {
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
    if (length >= 2 && is_lead_byte(first) &&
        is_high_trail_byte(static_cast<unsigned char>(bytes[1]))) {
        return 2;
    }
    return 1;
}

// Converts length bytes (at most kPieceSize + kMaxPending) to out. An
// incomplete character at the end is left in g_pending, unless at_end, where
// it shows as U+FFFD.
void convert_piece(FILE* out, char* bytes, size_t length, bool at_end) {
    // Each input byte gives at most three output bytes (U+FFFD, or half of a
    // character of at most three bytes), so one buffer holds the result.
    char converted[(kPieceSize + kMaxPending) * 3];
    char* in = bytes;
    size_t in_left = length;
    char* dst = converted;
    size_t dst_left = sizeof converted;
    g_pending_length = 0;
    while (in_left > 0) {
        if (iconv(g_converter, &in, &in_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
        const int error = errno;  // before anything else can change it
        if (error == E2BIG) {
            fwrite(converted, 1, sizeof converted - dst_left, out);
            dst = converted;
            dst_left = sizeof converted;
            continue;
        }
        if (error == EINVAL && !at_end && in_left <= kMaxPending) {
            memcpy(g_pending, in, in_left);
            g_pending_length = in_left;
            break;
        }
        // EILSEQ, or the end of output with half a character: show the
        // replacement and go on after the bad bytes.
        if (dst_left < kReplacementLength) {
            fwrite(converted, 1, sizeof converted - dst_left, out);
            dst = converted;
            dst_left = sizeof converted;
        }
        memcpy(dst, kReplacement, kReplacementLength);
        dst += kReplacementLength;
        dst_left -= kReplacementLength;
        const size_t skipped = error == EILSEQ ? invalid_sequence_length(in, in_left) : 1;
        in += skipped;
        in_left -= skipped;
    }
    fwrite(converted, 1, sizeof converted - dst_left, out);
}

bool g_convert_output = false;

// Whether standard output is a terminal whose locale, as the environment
// gives LC_CTYPE, speaks UTF-8. The locale is set only to read its character
// set and then put back, so nothing else in the process depends on it.
bool terminal_speaks_utf8() {
    if (isatty(STDOUT_FILENO) == 0) return false;
    const char* current = setlocale(LC_CTYPE, nullptr);
    char saved[256] = "C";
    if (current != nullptr && strlen(current) < sizeof saved) strcpy(saved, current);
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "") != nullptr) utf8 = is_utf8_codeset(nl_langinfo(CODESET));
    setlocale(LC_CTYPE, saved);
    return utf8;
}

}  // namespace

bool is_utf8_codeset(const char* codeset) {
    return codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

bool start_utf8_conversion() {
    if (g_converter == kNoConverter) g_converter = iconv_open("UTF-8", "CP932");
    g_pending_length = 0;
    return g_converter != kNoConverter;
}

void write_as_utf8(FILE* out, const char* bytes, size_t length) {
    char piece[kMaxPending + kPieceSize];
    while (length > 0) {
        const size_t waiting = g_pending_length;
        memcpy(piece, g_pending, waiting);
        const size_t taken = length < kPieceSize ? length : kPieceSize;
        memcpy(piece + waiting, bytes, taken);
        convert_piece(out, piece, waiting + taken, false);
        bytes += taken;
        length -= taken;
    }
}

void finish_utf8_conversion(FILE* out) {
    if (g_converter == kNoConverter) return;
    if (g_pending_length > 0) {
        char piece[kMaxPending];
        const size_t waiting = g_pending_length;
        memcpy(piece, g_pending, waiting);
        convert_piece(out, piece, waiting, true);
    }
    iconv_close(g_converter);
    g_converter = kNoConverter;
    g_pending_length = 0;
}

void platform_console_open() {
    g_convert_output = terminal_speaks_utf8() && start_utf8_conversion();
}

void platform_console_close() {
    if (g_convert_output) finish_utf8_conversion(stdout);
    g_convert_output = false;
    fflush(stdout);
}

void platform_write_output(const char* bytes, size_t length) {
    if (g_convert_output) {
        write_as_utf8(stdout, bytes, length);
    } else {
        fwrite(bytes, 1, length, stdout);
    }
    fflush(stdout);
}
