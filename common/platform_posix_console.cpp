// The POSIX console: standard output and standard error, the CP932 to UTF-8
// conversion a UTF-8 terminal needs, the conversions between Shift-JIS and
// UTF-8 that names and arguments go through, and the wait for one key.
//
// The key wait talks to the controlling terminal (/dev/tty) rather than to
// standard input, which carries the menu choices and may be a pipe. While it
// waits the terminal is non-canonical and silent; its settings are put back
// on every path, also when a signal ends the process during the wait.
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
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "common/platform_posix.h"
#include "common/platform_posix_internal.h"
#include "common/shift_jis.h"
#include "common/utf8.h"

// ---------------------------------------------------------------------------
// Console set-up and output
// ---------------------------------------------------------------------------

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
    if (length >= 2 && is_sjis_lead_byte(first) &&
        is_high_trail_byte(static_cast<unsigned char>(bytes[1]))) {
        return 2;
    }
    return 1;
}

// Writes converted bytes to out: into the output queue where out is
// standard output and a watch queues it.
void put_converted(FILE* out, const char* bytes, size_t length) {
    if (out == stdout && queued_output_take(bytes, length)) return;
    fwrite(bytes, 1, length, out);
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
            put_converted(out, converted, sizeof converted - dst_left);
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
            put_converted(out, converted, sizeof converted - dst_left);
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
    put_converted(out, converted, sizeof converted - dst_left);
}

bool g_convert_output = false;
// The command line under a UTF-8 locale: its messages are UTF-8 wherever
// standard error goes.
bool g_error_utf8 = false;

// Whether the locale, as the environment gives LC_CTYPE (LC_ALL over
// LC_CTYPE over LANG), speaks UTF-8. The locale is set only to read its
// character set and then put back, so nothing else in the process depends
// on it.
bool locale_speaks_utf8() {
    const char* current = setlocale(LC_CTYPE, nullptr);
    char saved[256] = "C";
    if (current != nullptr && strlen(current) < sizeof saved) strcpy(saved, current);
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "") != nullptr) utf8 = is_utf8_codeset(nl_langinfo(CODESET));
    setlocale(LC_CTYPE, saved);
    return utf8;
}

// Whether fd is a terminal whose locale speaks UTF-8.
bool terminal_speaks_utf8(int fd) {
    return isatty(fd) != 0 && locale_speaks_utf8();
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
    g_convert_output = terminal_speaks_utf8(STDOUT_FILENO) && start_utf8_conversion();
}

void platform_console_close() {
    if (g_convert_output) finish_utf8_conversion(stdout);
    g_convert_output = false;
    fflush(stdout);
}

void platform_write_output(const char* bytes, size_t length) {
    if (g_convert_output) {
        write_as_utf8(stdout, bytes, length);
    } else if (!queued_output_take(bytes, length)) {
        fwrite(bytes, 1, length, stdout);
    }
    fflush(stdout);
}

void platform_write_utf8_output(const char* bytes, size_t length) {
    platform_write_raw_output(bytes, length);
}

void platform_write_raw_output(const char* bytes, size_t length) {
    if (queued_output_take(bytes, length)) return;
    fwrite(bytes, 1, length, stdout);
    fflush(stdout);
}

void platform_write_error(const char* bytes, size_t length) {
    fwrite(bytes, 1, length, stderr);
    fflush(stderr);
}

bool platform_error_speaks_utf8() {
    return g_error_utf8 || terminal_speaks_utf8(STDERR_FILENO);
}

void platform_follow_locale_charset() {
    if (!locale_speaks_utf8()) return;
    g_error_utf8 = true;
    if (!g_convert_output) g_convert_output = start_utf8_conversion();
}

namespace {

// Converts text between two character sets with iconv; what is no character
// of from becomes U+FFFD and the conversion goes on after it.
// A bad Shift-JIS pair is one character; in UTF-8 each bad byte is one.
std::string convert_replacing(const char* to, const char* from, const std::string& text,
                              bool shift_jis) {
    iconv_t converter = iconv_open(to, from);
    if (converter == kNoConverter) return text;
    std::string result;
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    while (in_left > 0) {
        char converted[1024];
        char* dst = converted;
        size_t dst_left = sizeof converted;
        const size_t done = iconv(converter, &in, &in_left, &dst, &dst_left);
        const int error = errno;
        result.append(converted, sizeof converted - dst_left);
        if (done != static_cast<size_t>(-1) || error == E2BIG) continue;
        result.append(kReplacement, kReplacementLength);
        const size_t skipped =
            error == EILSEQ && shift_jis ? invalid_sequence_length(in, in_left) : 1;
        in += skipped;
        in_left -= skipped;
    }
    iconv_close(converter);
    return result;
}

}  // namespace

std::string platform_sjis_to_utf8(const std::string& sjis) {
    return convert_replacing("UTF-8", "CP932", sjis, true);
}

std::string platform_argument_utf8(int, char**, const std::string& argument) {
    // From UTF-8 to UTF-8: iconv checks every sequence on the way.
    return convert_replacing("UTF-8", "UTF-8", argument, false);
}

// ---------------------------------------------------------------------------
// Key wait
// ---------------------------------------------------------------------------

namespace {

ssize_t read_retrying(int fd, unsigned char* bytes, size_t size) {
    ssize_t got;
    do {
        got = read(fd, bytes, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// An arrow or a function key sends an escape sequence, and a non-ASCII
// character several bytes, all at once: what follows such a first byte
// within a moment belongs to the same key. After a plain key nothing is
// discarded, so a choice typed right after it is kept.
void discard_rest_of_key(int fd, unsigned char first) {
    const unsigned char kEscape = 0x1B;
    if (first != kEscape && first < 0x80) return;
    struct pollfd ready = {fd, POLLIN, 0};
    unsigned char rest[64];
    while (poll(&ready, 1, 30) > 0 && (ready.revents & POLLIN) != 0) {
        if (read_retrying(fd, rest, sizeof rest) <= 0) break;
    }
}

}  // namespace

void platform_wait_for_key() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;  // no terminal: nobody to wait for
    struct termios saved;
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return;
    }
    struct termios key_mode = saved;
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    restore_terminal_on_signals(fd, saved, key_mode);

    if (tcsetattr(fd, TCSANOW, &key_mode) == 0) {
        unsigned char key;
        if (read_retrying(fd, &key, 1) == 1) discard_rest_of_key(fd, key);
    }

    tcsetattr(fd, TCSANOW, &saved);
    stop_restoring_terminal();
    close(fd);
}

// ---------------------------------------------------------------------------
// Text conversion
// ---------------------------------------------------------------------------

namespace {

// Converters of their own, opened at the first use and kept: the console's
// keeps a half character between writes.
iconv_t g_to_cp932 = kNoConverter;
iconv_t g_from_cp932 = kNoConverter;

// Runs all of in through converter into out (out_size bytes); false unless
// every byte converts.
bool convert_whole(iconv_t converter, const char* in, size_t length, char* out, size_t out_size,
                   size_t* out_length) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    size_t src_left = length;
    char* dst = out;
    size_t dst_left = out_size;
    if (iconv(converter, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ||
        src_left != 0) {
        return false;
    }
    *out_length = out_size - dst_left;
    return true;
}

// Appends the CP932 bytes of one character, given as UTF-8, to out. False
// when iconv has none, and when its bytes read back as another character:
// glibc writes YEN SIGN as 0x5C (the backslash), OVERLINE as 0x7E and EM
// DASH as the bytes of HORIZONTAL BAR, where Windows finds no form for them.
bool append_cp932(const char* utf8, size_t length, std::string* out) {
    char sjis[8];
    size_t sjis_length = 0;
    char back[8];
    size_t back_length = 0;
    if (!convert_whole(g_to_cp932, utf8, length, sjis, sizeof sjis, &sjis_length) ||
        !convert_whole(g_from_cp932, sjis, sjis_length, back, sizeof back, &back_length) ||
        back_length != length || memcmp(back, utf8, length) != 0) {
        return false;
    }
    out->append(sjis, sjis_length);
    return true;
}

}  // namespace

std::string platform_utf8_to_sjis(const std::string& utf8) {
    if (g_to_cp932 == kNoConverter) g_to_cp932 = iconv_open("CP932", "UTF-8");
    if (g_from_cp932 == kNoConverter) g_from_cp932 = iconv_open("UTF-8", "CP932");
    // Without CP932 in iconv only ASCII has a known form.
    const bool can_convert = g_to_cp932 != kNoConverter && g_from_cp932 != kNoConverter;
    std::string sjis;
    sjis.reserve(utf8.size());
    size_t position = 0;
    while (position < utf8.size()) {
        const Utf8Step step = utf8_step(utf8.data() + position, utf8.size() - position);
        position += static_cast<size_t>(step.length);
        if (!step.valid) {
            sjis += '?';
            continue;
        }
        const char32_t form = sjis_lookup_form(step.code_point);
        if (form < 0x80) {
            sjis += static_cast<char>(form);
            continue;
        }
        char bytes[4];
        const int length = encode_utf8(form, bytes);
        if (!can_convert || !append_cp932(bytes, static_cast<size_t>(length), &sjis)) sjis += '?';
    }
    return sjis;
}

bool platform_user_reads_japanese() {
    // The first of these that is set and not empty decides, as it does for
    // the C library's LC_MESSAGES.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value != nullptr && value[0] != '\0') return strncmp(value, "ja", 2) == 0;
    }
    return false;
}

bool platform_output_is_terminal() {
    return isatty(STDOUT_FILENO) != 0;
}
