// The platform layer: everything that differs between a POSIX terminal and a
// Windows console sits behind these few functions. Each platform has one
// source file for each concern: files (platform_*_files.cpp), the console
// and its code pages (platform_*_console.cpp), the folder watch
// (platform_*_watch.cpp), the clocks (platform_*_time.cpp), the held
// interrupts (platform_*_signals.cpp) and a watch's queued standard output
// (platform_*_output.cpp). Nothing outside common/ tests for a
// platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Called once when the program starts and once before it ends: lets a
// platform set up the console (a code page, say) and put it back.
void platform_console_open();
void platform_console_close();

// Writes bytes to standard output and makes sure they are on the console
// before returning, so that nothing waits in a buffer while the operator is
// asked for input.
void platform_write_output(const char* bytes, size_t length);

// Writes bytes to standard output unchanged (already UTF-8, such as JSON),
// with no conversion for the terminal, and flushes them.
void platform_write_utf8_output(const char* bytes, size_t length);

// Writes bytes to standard output exactly as they are, never converted (a
// file name given on the command line), and flushes them.
void platform_write_raw_output(const char* bytes, size_t length);

// Writes bytes to standard error as they are, and flushes them.
void platform_write_error(const char* bytes, size_t length);

// True when standard error shows UTF-8 rather than the tool's Shift-JIS:
// a terminal that does, or any standard error once the command line
// follows a UTF-8 locale.
bool platform_error_speaks_utf8();

// The command line's character set follows the locale, as every tool's
// does where the locale names it: called once before its first output, it
// makes the tool's Shift-JIS texts UTF-8 on standard output and standard
// error alike, a pipe or a file included, where the locale's character
// set (LC_ALL over LC_CTYPE over LANG) is UTF-8; elsewhere they stay as
// the menu writes them. On Windows the console's code page decides, as
// before.
void platform_follow_locale_charset();

// Shift-JIS (code page 932) to UTF-8; a byte or pair that is no character
// becomes U+FFFD.
std::string platform_sjis_to_utf8(const std::string& sjis);

// A command-line argument (bytes as in argv) as UTF-8: on Windows from the
// wide command line, where argv's code page may have lost characters;
// elsewhere the bytes taken as UTF-8, with U+FFFD for bytes that are not.
std::string platform_argument_utf8(int argc, char** argv, const std::string& argument);

// Waits for one key on the console itself (never standard input), without
// echo and without Enter, and discards it. Returns at once where there is no
// console to read from.
void platform_wait_for_key();

// Opens name for reading (mode "r" or "rb") only when it is a regular file.
// Anything else counts as a file that cannot be opened, and is refused
// without blocking: a folder, a FIFO (whose open would wait for a writer)
// or a device (which may never end). nullptr when refused or not there.
FILE* platform_open_regular_file(const char* name, const char* mode);

// Creates name (or empties it) for writing bytes, and removes it when it
// is a regular file (a device such as /dev/full stays, even for root): the
// picture the command line writes, named as it was given there (on
// Windows, a name from the command line keeps characters the code page
// lacks).
FILE* platform_create_file(const char* name);

// Opens a regular file for reading as platform_open_regular_file does, and
// where it cannot, says why in plain English in *reason: "no such file",
// "is a folder", "is empty" (only when check_empty), "permission denied",
// "not a regular file", or "read error: " and the system's words. An open
// that fails for want of memory throws std::bad_alloc, as any other
// allocation does, so that it is never taken for an unreadable file.
FILE* platform_open_regular_file_why(const char* name, const char* mode, bool check_empty,
                                     std::string* reason);

// Writes content as the file at path without ever leaving it half-written:
// the bytes go into a new file beside the final target (symlinks followed,
// a dangling one too, so that a link stays a link), are flushed to disk, and
// the new file is then renamed over the target (on Windows the system's
// atomic replace, with write-through). The new file keeps an existing
// target's permission bits, else gets the usual ones for a new file. With
// backup_suffix (".bak", say) the old file is kept as the target's name with
// the suffix, replacing an older backup. A target that exists and is not a
// regular file is refused. On any failure the new file is removed, the old
// path is untouched, false comes back and *reason has the system's words.
bool platform_replace_file(const char* path, const std::string& content, const char* backup_suffix,
                           std::string* reason);

// The file that path finally names, each symlink followed (a dangling one
// too): the file platform_replace_file replaces, beside which its backup
// lies. path itself where the links cannot be followed.
std::string platform_final_target(const char* path);

// What a path is, symlinks followed: missing (a dangling link too, or a
// path that cannot be examined), a regular file, a folder, or something
// else (a FIFO, a device, a socket).
enum PathKind { kPathMissing, kPathRegular, kPathFolder, kPathOther };
PathKind platform_path_kind(const char* path);

// Whether two paths name the same file, symlinks followed (device and
// inode, so hard links too; on Windows the volume and file ID). False when
// either is missing.
bool platform_same_file(const char* a, const char* b);

// Whether path names the file standard input reads (a capture redirected
// from a file), told as platform_same_file tells it. False when standard
// input is no such file or path is missing.
bool platform_is_standard_input(const char* path);

// Whether the file's permission bits let this user write it (as root too:
// root is held to the bits, as an operator who made a file read-only means
// it); on Windows, whether its read-only attribute is clear. False when the
// path is missing.
bool platform_mode_lets_user_write(const char* path);

// Whether name is a folder (named as for platform_create_file).
bool platform_is_folder(const char* name);
void platform_remove_file(const char* name);

// Standard input set to give its bytes unchanged, for a capture piped in.
FILE* platform_binary_stdin();

// ---------------------------------------------------------------------------
// Reading a stream as it flows
// ---------------------------------------------------------------------------

// Whether standard input is a stream: a pipe, a FIFO, a character device
// (a terminal, a serial line) or a socket; false for a regular file
// redirected to it, and where it is closed.
bool platform_stdin_is_stream();

// The interrupts that would end the process (SIGINT, SIGTERM and SIGHUP;
// on Windows Ctrl-C, Ctrl-Break and the console closed) held for a source
// that waits in its own way (a device's acquisition pushing its pieces):
// while held they end nothing, and the source asks whether one came.
struct PlatformInterrupts;

// Holds the interrupts until platform_release_interrupts; nullptr when they
// cannot be held (they then end the process as before).
PlatformInterrupts* platform_hold_interrupts();

// Whether an interrupt has come since the last ask; never waits.
bool platform_interrupt_came(PlatformInterrupts* interrupts);

// Lets interrupts end the process again; one held and not yet told is
// dropped. A console closed on Windows waits for this to end the process.
void platform_release_interrupts(PlatformInterrupts* interrupts);

// A stream opened for reading as it flows: each read returns what is there
// at once instead of waiting to fill the buffer, and the interrupts that
// would end the process (SIGINT, SIGTERM and SIGHUP; on Windows Ctrl-C,
// Ctrl-Break and the console closed) are held while it is open and end a
// wait instead, so that the caller can finish its record and its last
// words. A signal the caller chose to ignore (nohup, a trap) stays ignored.
struct PlatformStream;

// Opens the stream name (a FIFO, waited on until a writer opens it as cat
// waits; a device), or standard input when name is null. nullptr with the
// reason in plain English ("no such file", "permission denied", "read
// error: " and the system's words) when it cannot be opened, and with
// *interrupted set and no reason when an interrupt ended the wait.
PlatformStream* platform_open_stream(const char* name, bool* interrupted, std::string* reason);

// Opens the stream name (a FIFO, waited on until a writer opens it as cat
// waits; a device) for a measurement that reads it to its end as it reads
// standard input, its records written when it ends. nullptr with the
// reason as platform_open_stream gives it. Interrupts end the process as
// they do while a file is read.
FILE* platform_open_stream_file(const char* name, std::string* reason);

enum class StreamRead {
    kBytes,        // *got bytes were read
    kEnd,          // the writer has closed its end: no more will come
    kTimeout,      // nothing came within the time given
    kInterrupted,  // an interrupt came (one that came before is told at once)
    kFailed,       // a read error: *reason has the system's words
};

// Waits for bytes, an interrupt or timeout_ms (negative: no limit), and
// reads what is there, up to size bytes.
StreamRead platform_read_stream(PlatformStream* stream, unsigned char* bytes, size_t size,
                                int timeout_ms, size_t* got, std::string* reason);

// Closes the stream, standard input too (its writer then gets a broken
// pipe, as from head), and lets interrupts end the process again; one held
// and not yet told is dropped. While a console closed on Windows waits for
// the process, this lets it end.
void platform_close_stream(PlatformStream* stream);

// Length in bytes of an open regular file, as a 64-bit value on every
// platform. Returns false when the length cannot be known or the file is not
// a regular file (a folder, a device).
bool platform_file_size(FILE* file, int64_t* size);

// UTF-8 text (a name from a settings file saved as UTF-8) in Shift-JIS, code
// page 932, with the same bytes on every platform. A character without a
// Shift-JIS form becomes "?", as does each ill-formed piece of the input;
// no look-alike stands in for it. WAVE DASH, DOUBLE VERTICAL LINE, MINUS
// SIGN, CENT, POUND and NOT SIGN are written as their full-width forms are
// (0x8160, 0x8161, 0x817C, 0x8191, 0x8192, 0x81CA).
std::string platform_utf8_to_sjis(const std::string& utf8);

// ---------------------------------------------------------------------------
// Watching a folder, and the clocks a watch needs
// ---------------------------------------------------------------------------

// What happened to one file in a watched folder.
enum class FolderChange {
    kWriting,  // written to (or created, or emptied): a writer is at work
    kClosed,   // closed after writing, or renamed or moved in complete
    kRemoved,  // deleted, or renamed or moved away
    kLost,     // the system's queue of changes overflowed: this folder's
               // changes since the last wait are unknown (no name)
};

struct FolderEvent {
    FolderChange change;
    size_t folder;     // which of the watched folders, by its place in the list
    std::string name;  // the file's name in the folder, without the folder
};

// Why a wait for changes returned.
enum class WatchWakeup {
    kChanges,      // events were added
    kTimeout,      // the time given passed first
    kInterrupted,  // Ctrl-C, SIGINT or SIGTERM, a closed console window
    kFolderGone,   // a folder was deleted, moved or unmounted: the last
                   // event added is kRemoved with that folder and no name
};

// A watch on some folders, through the system's change notification
// (inotify on Linux, ReadDirectoryChangesW on Windows): waiting costs no
// CPU. While it is open, the interrupts that would end the process are held
// and reported by the wait instead, so that the caller can finish what it is
// doing.
struct PlatformFolderWatch;

// Starts watching the folders (names as given on the command line; one may
// come more than once). nullptr when the watch cannot be set up, with the
// folder and the system's reason in *reason ("rig: No such file or
// directory").
PlatformFolderWatch* platform_watch_folders(const std::vector<std::string>& folders,
                                            std::string* reason);

// Waits until something happens in a folder, an interrupt comes or
// timeout_ms pass (a negative timeout: no limit), and appends the events to
// *events in the order they came. An interrupt that came while the caller was
// busy is reported by the next wait at once. Subfolders are not reported.
WatchWakeup platform_wait_for_changes(PlatformFolderWatch* watch, int timeout_ms,
                                      std::vector<FolderEvent>* events);

// Ends the watch and lets interrupts end the process again; one that was
// held and not yet reported is dropped.
void platform_stop_watching(PlatformFolderWatch* watch);

// What a file is at a moment, to tell one form of a capture from another:
// its size, its modification time and its identity (device and inode; on
// Windows the volume and the file index).
struct FileForm {
    int64_t size;
    int64_t modified_ns;
    uint64_t device;
    uint64_t file;
};

// The form of the file at path, symlinks followed; false when it is
// missing or is no regular file.
bool platform_file_form(const char* path, FileForm* form);

// The names in a folder, in no order, without "." and ".."; false when the
// folder cannot be read.
bool platform_list_folder(const std::string& folder, std::vector<std::string>* names);

// Whether some process holds path open for writing. Linux asks for a read
// lease (fcntl F_SETLEASE, let go at once), which the system refuses while
// any writer has the file open; Windows opens it sharing only reading.
// kUnknown where the system cannot tell: a lease refused for another
// reason (a file of another owner without the capability, a network file
// system), or a file that is not there.
enum class WriterState { kNone, kHeld, kUnknown };
WriterState platform_writer_state(const char* path);

// Standard output through a queue, for a watch that must go on reading
// changes while a reader of its records stalls. From platform_queue_output
// on, what the platform_write_*_output functions are given goes into memory
// in order, and a thread of its own writes it to standard output; where a
// write fails and standard output is a regular file, the file is cut back
// to the end of the last whole record. Where no such thread can be had
// (Windows), the writes stay direct and these do nothing.
void platform_queue_output();
// The output given so far ends a whole piece: a record (counted as one) or
// the last words (not).
void platform_output_piece_end(bool record);
// Whether a write to standard output has failed, queued or not.
bool platform_output_failed();
// Waits up to timeout_ms for everything given to be written; true once it
// is, or once a write has failed (nothing more can be).
bool platform_output_written(int timeout_ms);
// Ends the queue: the writes are direct again. Returns the records that were
// not written; a write still blocked is left to the end of the process.
int64_t platform_unqueue_output();

// Milliseconds on a clock that only moves forward, for time spans.
int64_t platform_monotonic_ms();

// A moment as the local clock shows it, with the local offset from UTC.
struct LocalTime {
    int year;
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 60 (a leap second)
    int millisecond;
    int utc_offset_minutes;  // local time minus UTC: +540 in Japan
};

// The present moment in local time, to the millisecond.
LocalTime platform_local_time_now();

// Splits a path at its last separator ('/', and '\' on Windows) into the
// folder, with the separator ("" when there is none), and the name.
void platform_split_path(const std::string& path, std::string* folder, std::string* name);

// Whether the system's file names ignore the case of letters (Windows).
bool platform_names_ignore_case();

// Whether standard output is a terminal (a console on Windows), where an
// interrupt key shows as "^C" with no line end after it.
bool platform_output_is_terminal();

// Whether the user reads the command line's messages in Japanese: a
// messages locale of ja_* (LC_ALL, else LC_MESSAGES, else LANG) on POSIX;
// the console's code page 932 as the user had it, or a Japanese user
// interface language, on Windows.
bool platform_user_reads_japanese();
