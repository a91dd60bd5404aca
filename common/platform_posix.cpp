// The platform layer on Linux and other POSIX systems.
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
#include "common/platform_posix.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/platform.h"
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
    } else {
        fwrite(bytes, 1, length, stdout);
    }
    fflush(stdout);
}

void platform_write_utf8_output(const char* bytes, size_t length) {
    platform_write_raw_output(bytes, length);
}

void platform_write_raw_output(const char* bytes, size_t length) {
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

// What a signal handler needs to put the terminal back, and to set it up
// again after a stop. Written before the handlers are installed and cleared
// after they are removed.
volatile sig_atomic_t g_tty_fd = -1;
struct termios g_saved_termios;
struct termios g_key_termios;

// Signals that end the process by default, and the stop key's signal. One
// that the caller has chosen to ignore (nohup, a trap) stays ignored.
constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr size_t kWatchedCount = sizeof kWatchedSignals / sizeof kWatchedSignals[0];
struct sigaction g_previous_actions[kWatchedCount];
bool g_installed[kWatchedCount];

void restore_terminal() {
    const int fd = g_tty_fd;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &g_saved_termios);
}

// Restores the terminal, then lets the signal end the process as it would
// have without us.
void restore_and_reraise(int signal_number) {
    restore_terminal();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Ctrl-Z while waiting: the shell gets its terminal back as it was, and
// after fg the wait goes on as one silent key again.
void restore_and_stop(int signal_number) {
    const int saved_errno = errno;
    restore_terminal();
    struct sigaction ours;
    sigaction(signal_number, nullptr, &ours);
    signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // blocked while its handler runs
    raise(signal_number);                           // stops here until continued
    sigaction(signal_number, &ours, nullptr);
    const int fd = g_tty_fd;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &g_key_termios);
    errno = saved_errno;
}

void install_restoring_handlers() {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kWatchedCount; ++i) {
        g_installed[i] = false;
        if (sigaction(kWatchedSignals[i], nullptr, &g_previous_actions[i]) != 0 ||
            g_previous_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        action.sa_handler = kWatchedSignals[i] == SIGTSTP ? restore_and_stop : restore_and_reraise;
        g_installed[i] = sigaction(kWatchedSignals[i], &action, nullptr) == 0;
    }
}

void remove_restoring_handlers() {
    for (size_t i = 0; i < kWatchedCount; ++i) {
        if (g_installed[i]) sigaction(kWatchedSignals[i], &g_previous_actions[i], nullptr);
    }
}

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
    g_saved_termios = saved;
    g_key_termios = key_mode;
    g_tty_fd = fd;
    install_restoring_handlers();

    if (tcsetattr(fd, TCSANOW, &key_mode) == 0) {
        unsigned char key;
        if (read_retrying(fd, &key, 1) == 1) discard_rest_of_key(fd, key);
    }

    tcsetattr(fd, TCSANOW, &saved);
    remove_restoring_handlers();
    g_tty_fd = -1;
    close(fd);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

namespace {

// Why a file could not be opened for reading.
enum class OpenProblem {
    kNone,
    kMissing,
    kFolder,
    kEmpty,
    kDenied,
    kNotRegular,
    kNoMemory,
    kOther
};

FILE* open_regular(const char* name, const char* mode, bool check_empty, OpenProblem* problem,
                   int* error) {
    // Non-blocking only for the open itself, so that a FIFO is seen and
    // refused instead of waited on; a regular file reads as usual after.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    *error = errno;
    if (fd < 0) {
        switch (*error) {
            case ENOENT:
            case ENOTDIR:
                *problem = OpenProblem::kMissing;
                break;
            case EACCES:
            case EPERM:
                *problem = OpenProblem::kDenied;
                break;
            case ENOMEM:
                *problem = OpenProblem::kNoMemory;
                break;
            case ENXIO:  // a socket, or a device with nothing behind it
                *problem = OpenProblem::kNotRegular;
                break;
            default:
                *problem = OpenProblem::kOther;
                break;
        }
        return nullptr;
    }
    struct stat info;
    int flags = -1;
    if (fstat(fd, &info) != 0) {
        *error = errno;
        *problem = OpenProblem::kOther;
    } else if (S_ISDIR(info.st_mode)) {
        *problem = OpenProblem::kFolder;
    } else if (!S_ISREG(info.st_mode)) {
        *problem = OpenProblem::kNotRegular;
    } else if (check_empty && info.st_size == 0) {
        *problem = OpenProblem::kEmpty;
    } else if ((flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = errno;
        *problem = OpenProblem::kOther;
    } else {
        FILE* file = fdopen(fd, mode);
        if (file != nullptr) {
            *problem = OpenProblem::kNone;
            return file;
        }
        *error = errno;
        *problem = *error == ENOMEM ? OpenProblem::kNoMemory : OpenProblem::kOther;
    }
    close(fd);
    return nullptr;
}

}  // namespace

FILE* platform_open_regular_file(const char* name, const char* mode) {
    OpenProblem problem;
    int error;
    return open_regular(name, mode, false, &problem, &error);
}

FILE* platform_open_regular_file_why(const char* name, const char* mode, bool check_empty,
                                     std::string* reason) {
    OpenProblem problem;
    int error;
    FILE* file = open_regular(name, mode, check_empty, &problem, &error);
    switch (problem) {
        case OpenProblem::kNone:
            break;
        case OpenProblem::kMissing:
            *reason = "no such file";
            break;
        case OpenProblem::kFolder:
            *reason = "is a folder";
            break;
        case OpenProblem::kEmpty:
            *reason = "is empty";
            break;
        case OpenProblem::kDenied:
            *reason = "permission denied";
            break;
        case OpenProblem::kNotRegular:
            *reason = "not a regular file";
            break;
        case OpenProblem::kNoMemory:
            throw std::bad_alloc();
        case OpenProblem::kOther:
            *reason = std::string("read error: ") + strerror(error);
            break;
    }
    return file;
}

namespace {

// The folder part of path ("." for a bare name) and its last part.
std::string folder_of(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

std::string last_part_of(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The file that path finally names: each symlink followed, a dangling one
// too (its target is then the missing file to make). Empty, with errno set,
// when the chain cannot be followed (a loop, a folder that cannot be read).
std::string final_target(const std::string& path) {
    constexpr int kMaxLinks = 40;  // as the kernel allows
    std::string current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) return errno == ENOENT ? current : std::string();
        if (!S_ISLNK(info.st_mode)) return current;
        std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
        const ssize_t got = readlink(current.c_str(), &target[0], target.size());
        if (got < 0) return std::string();
        if (static_cast<size_t>(got) >= target.size()) continue;  // grew meanwhile: read again
        target.resize(static_cast<size_t>(got));
        if (target.empty()) {
            errno = ENOENT;
            return std::string();
        }
        if (target[0] != '/' && current.find('/') != std::string::npos) {
            target = folder_of(current) + "/" + target;
        }
        current = target;
    }
    errno = ELOOP;
    return std::string();
}

bool write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t done = write(fd, bytes, length);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        bytes += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

// Makes a new file with a name of its own in folder, holding content with
// the permission bits mode (and the owner of like, where this user may
// give it), flushed to disk. Its name in *made; false with errno set (and
// nothing left behind) on any failure.
bool write_new_file(const std::string& folder, const std::string& name, const std::string& content,
                    mode_t mode, const struct stat* like, std::string* made) {
    // A hidden name that tells whose it is; cut short so that the name
    // stays within the system's limit.
    std::string pattern = folder + "/." + name.substr(0, 200) + ".XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) return false;
    if (like != nullptr && (like->st_uid != geteuid() || like->st_gid != getegid())) {
        // Only root may give a file away; anyone else keeps it as theirs.
        const int ignored = fchown(fd, like->st_uid, like->st_gid);
        (void)ignored;
    }
    if (fchmod(fd, mode) != 0 || !write_all(fd, content.data(), content.size()) || fsync(fd) != 0) {
        const int error = errno;
        close(fd);
        unlink(pattern.c_str());
        errno = error;
        return false;
    }
    if (close(fd) != 0) {
        const int error = errno;
        unlink(pattern.c_str());
        errno = error;
        return false;
    }
    *made = pattern;
    return true;
}

// The whole of a file, for a backup where no hard link can be made.
bool read_whole(const std::string& path, std::string* content) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        if (got == 0) break;
        content->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// Keeps the file target, as it is now, as backup: a hard link to it made
// under a fresh name and renamed over backup, or where the file system has
// no hard links, a copy written as any other file.
bool keep_backup(const std::string& target, const struct stat& info, const std::string& backup) {
    const std::string folder = folder_of(target);
    const std::string name = last_part_of(target);
    std::string fresh;
    if (!write_new_file(folder, name, std::string(), 0600, nullptr, &fresh)) return false;
    unlink(fresh.c_str());
    if (link(target.c_str(), fresh.c_str()) != 0) {
        std::string old;
        if (!read_whole(target, &old) ||
            !write_new_file(folder, name, old, info.st_mode & 07777, &info, &fresh)) {
            return false;
        }
    }
    if (rename(fresh.c_str(), backup.c_str()) != 0) {
        const int error = errno;
        unlink(fresh.c_str());
        errno = error;
        return false;
    }
    return true;
}

// Flushes a folder's entries, so that a rename in it survives a crash.
void flush_folder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

std::string platform_final_target(const char* path) {
    const std::string target = final_target(path);
    return target.empty() ? std::string(path) : target;
}

bool platform_replace_file(const char* path, const std::string& content, const char* backup_suffix,
                           std::string* reason) {
    const std::string target = final_target(path);
    if (target.empty()) {
        *reason = strerror(errno);
        return false;
    }
    struct stat info;
    const bool exists = stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        *reason = S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file";
        return false;
    }
    mode_t mode;
    if (exists) {
        mode = info.st_mode & 0777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const std::string folder = folder_of(target);
    std::string made;
    if (!write_new_file(folder, last_part_of(target), content, mode, exists ? &info : nullptr,
                        &made)) {
        *reason = strerror(errno);
        return false;
    }
    if ((exists && backup_suffix != nullptr &&
         !keep_backup(target, info, target + backup_suffix)) ||
        rename(made.c_str(), target.c_str()) != 0) {
        *reason = strerror(errno);
        unlink(made.c_str());
        return false;
    }
    flush_folder(folder);
    return true;
}

PathKind platform_path_kind(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return kPathMissing;
    if (S_ISREG(info.st_mode)) return kPathRegular;
    if (S_ISDIR(info.st_mode)) return kPathFolder;
    return kPathOther;
}

bool platform_same_file(const char* a, const char* b) {
    struct stat first;
    struct stat second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool platform_is_standard_input(const char* path) {
    struct stat input;
    struct stat named;
    return fstat(STDIN_FILENO, &input) == 0 && stat(path, &named) == 0 &&
           input.st_dev == named.st_dev && input.st_ino == named.st_ino;
}

bool platform_mode_lets_user_write(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    const uid_t user = geteuid();
    if (user == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (info.st_uid == user) return (info.st_mode & S_IWUSR) != 0;
    bool in_group = info.st_gid == getegid();
    if (!in_group) {
        const int count = getgroups(0, nullptr);
        if (count > 0) {
            std::vector<gid_t> groups(static_cast<size_t>(count));
            const int got = getgroups(count, groups.data());
            for (int i = 0; i < got && !in_group; ++i)
                in_group = groups[static_cast<size_t>(i)] == info.st_gid;
        }
    }
    return (info.st_mode & (in_group ? S_IWGRP : S_IWOTH)) != 0;
}

FILE* platform_create_file(const char* name) {
    return fopen(name, "wb");
}

bool platform_is_folder(const char* name) {
    struct stat info;
    return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

void platform_remove_file(const char* name) {
    struct stat info;
    if (lstat(name, &info) == 0 && S_ISREG(info.st_mode)) unlink(name);
}

FILE* platform_binary_stdin() {
    // No text mode here: standard input already gives its bytes unchanged.
    return stdin;
}

bool platform_file_size(FILE* file, int64_t* size) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    *size = static_cast<int64_t>(info.st_size);
    return true;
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

// ---------------------------------------------------------------------------
// Watching a folder, and the clocks a watch needs
// ---------------------------------------------------------------------------
//
// inotify reports the folder's files; the interrupts come through a signalfd
// beside it in one poll, so the wait sleeps in the kernel until either has
// something. SIGINT, SIGTERM and SIGHUP are blocked while the watch is open:
// one that comes during a measurement waits in the signalfd until the next
// wait, and the measurement is finished first. A signal the caller chose to
// ignore (nohup, a trap) stays ignored.

#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <time.h>

#include <vector>

struct PlatformFolderWatch {
    int notify_fd = -1;
    PlatformInterrupts* interrupts = nullptr;  // held while the watch is open
    std::vector<int> descriptors;              // inotify's watch of each folder, by place
};

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

constexpr uint32_t kFolderMask = IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO |
                                 IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_ONLYDIR;

// What one inotify event means for the caller; false when it means nothing
// (a subfolder's event, say). *gone when the folder itself went.
bool translate_event(const struct inotify_event& event, FolderEvent* out, bool* gone) {
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
        *gone = true;
        return false;
    }
    if ((event.mask & IN_ISDIR) != 0 || event.len == 0) return false;
    if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
        out->change = FolderChange::kClosed;
    } else if ((event.mask & (IN_MOVED_FROM | IN_DELETE)) != 0) {
        out->change = FolderChange::kRemoved;
    } else if ((event.mask & (IN_MODIFY | IN_CREATE)) != 0) {
        out->change = FolderChange::kWriting;
    } else {
        return false;
    }
    out->name = event.name;  // NUL-padded to len
    return true;
}

// Reads every event waiting; false when a folder has gone (its event last).
// A folder named twice shares one inotify watch: its events go to each.
bool read_folder_events(const PlatformFolderWatch& watch, std::vector<FolderEvent>* events) {
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = read(watch.notify_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;  // EAGAIN: all read
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            for (size_t folder = 0; folder < watch.descriptors.size(); ++folder) {
                if (watch.descriptors[folder] != event->wd) continue;
                FolderEvent translated;
                translated.folder = folder;
                bool gone = false;
                if (translate_event(*event, &translated, &gone)) events->push_back(translated);
                if (gone) {
                    events->push_back({FolderChange::kRemoved, folder, std::string()});
                    return false;
                }
            }
        }
    }
}

}  // namespace

void drain_signals(int signal_fd) {
    struct signalfd_siginfo info;
    while (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
}

// The interrupts held: blocked, and read from a signalfd.
struct PlatformInterrupts {
    int signal_fd = -1;
    sigset_t held;      // the signals blocked and read here
    sigset_t previous;  // the signal mask before
};

PlatformInterrupts* platform_hold_interrupts() {
    auto* interrupts = new PlatformInterrupts;
    sigemptyset(&interrupts->held);
    for (int signal_number : kEndingSignals) {
        struct sigaction current;
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&interrupts->held, signal_number);
        }
    }
    sigprocmask(SIG_BLOCK, &interrupts->held, &interrupts->previous);
    interrupts->signal_fd = signalfd(-1, &interrupts->held, SFD_NONBLOCK | SFD_CLOEXEC);
    if (interrupts->signal_fd < 0) {
        const int error = errno;
        platform_release_interrupts(interrupts);
        errno = error;
        return nullptr;
    }
    return interrupts;
}

bool platform_interrupt_came(PlatformInterrupts* interrupts) {
    struct signalfd_siginfo info;
    if (read(interrupts->signal_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return false;
    }
    drain_signals(interrupts->signal_fd);
    return true;
}

void platform_release_interrupts(PlatformInterrupts* interrupts) {
    if (interrupts == nullptr) return;
    if (interrupts->signal_fd >= 0) {
        // A held signal still pending would be delivered at the unblock and
        // end the process before the caller's last words: take it first.
        drain_signals(interrupts->signal_fd);
        close(interrupts->signal_fd);
    }
    sigprocmask(SIG_SETMASK, &interrupts->previous, nullptr);
    delete interrupts;
}

int interrupts_fd(const PlatformInterrupts* interrupts) {
    return interrupts->signal_fd;
}

PlatformFolderWatch* platform_watch_folders(const std::vector<std::string>& folders,
                                            std::string* reason) {
    auto* watch = new PlatformFolderWatch;
    watch->notify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->notify_fd < 0) {
        *reason = strerror(errno);
        delete watch;
        return nullptr;
    }
    for (const std::string& folder : folders) {
        const int descriptor = inotify_add_watch(watch->notify_fd, folder.c_str(), kFolderMask);
        if (descriptor < 0) {
            *reason = folder + ": " + strerror(errno);
            close(watch->notify_fd);
            delete watch;
            return nullptr;
        }
        watch->descriptors.push_back(descriptor);
    }
    watch->interrupts = platform_hold_interrupts();
    if (watch->interrupts == nullptr) {
        *reason = strerror(errno);
        platform_stop_watching(watch);
        return nullptr;
    }
    return watch;
}

WatchWakeup platform_wait_for_changes(PlatformFolderWatch* watch, int timeout_ms,
                                      std::vector<FolderEvent>* events) {
    const int signal_fd = interrupts_fd(watch->interrupts);
    struct pollfd ready[2] = {{signal_fd, POLLIN, 0}, {watch->notify_fd, POLLIN, 0}};
    int count;
    do {
        count = poll(ready, 2, timeout_ms < 0 ? -1 : timeout_ms);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return WatchWakeup::kTimeout;
    if ((ready[0].revents & POLLIN) != 0) {
        drain_signals(signal_fd);
        return WatchWakeup::kInterrupted;
    }
    if (!read_folder_events(*watch, events)) return WatchWakeup::kFolderGone;
    return WatchWakeup::kChanges;
}

void platform_stop_watching(PlatformFolderWatch* watch) {
    if (watch == nullptr) return;
    platform_release_interrupts(watch->interrupts);
    close(watch->notify_fd);
    delete watch;
}

int64_t platform_monotonic_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

LocalTime platform_local_time_now() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    LocalTime time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    time.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
    return time;
}

void platform_split_path(const std::string& path, std::string* folder, std::string* name) {
    const size_t cut = path.rfind('/');
    *folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    *name = cut == std::string::npos ? path : path.substr(cut + 1);
}

bool platform_names_ignore_case() {
    return false;
}
