// The platform layer on Windows.
//
// The texts are Shift-JIS, so while the tool runs in a console window the
// window's output code page is 932 whatever it was before; the previous code
// page is put back on every way out: the normal end, exit(), Ctrl-C,
// Ctrl-Break and closing the window. Redirected output gets the same bytes;
// a code page only changes how a console shows them.
//
// The key wait reads the console's own input (CONIN$) rather than standard
// input, which carries the menu choices and may be a pipe or a file.
#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>
// sys/stat.h needs sys/types.h first.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "common/platform.h"
#include "common/platform_windows.h"
#include "common/utf8.h"

// ---------------------------------------------------------------------------
// Console set-up and output
// ---------------------------------------------------------------------------

namespace {

// Shift-JIS, the code page of every text the tool writes.
constexpr UINT kShiftJisCodePage = 932;

// The console's output code page before we changed it; 0 while there is
// nothing to put back. Read and cleared atomically because the control
// handler runs on a thread of its own.
volatile LONG g_saved_output_code_page = 0;

// Standard output when it is the console itself, else nullptr.
HANDLE g_console_output = nullptr;

void restore_output_code_page() {
    const LONG saved = InterlockedExchange(&g_saved_output_code_page, 0);
    if (saved != 0) SetConsoleOutputCP(static_cast<UINT>(saved));
}

void restore_at_exit() {
    restore_output_code_page();
}

// Ctrl-C, Ctrl-Break, a closed window, logoff or shutdown: put the code page
// back and let the default handling end the process as it would have.
// No flush here: every write is flushed already, and this handler runs on a
// thread of its own that must not wait for the stream's lock.
BOOL WINAPI restore_on_console_event(DWORD) {
    restore_output_code_page();
    return FALSE;
}

// handle when it is a console, else nullptr.
HANDLE console_or_null(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
        return nullptr;
    }
    return handle;
}

}  // namespace

void platform_console_open() {
    // 0 means the process has no console (output to a pipe from a service,
    // say): there is no code page to change.
    g_console_output = console_or_null(STD_OUTPUT_HANDLE);
    const UINT previous = GetConsoleOutputCP();
    if (previous == 0 || previous == kShiftJisCodePage) return;
    if (!SetConsoleOutputCP(kShiftJisCodePage)) return;
    InterlockedExchange(&g_saved_output_code_page, static_cast<LONG>(previous));
    atexit(restore_at_exit);
    SetConsoleCtrlHandler(restore_on_console_event, TRUE);
}

void platform_console_close() {
    // Everything written must reach the console while it still shows
    // Shift-JIS.
    fflush(stdout);
    restore_output_code_page();
}

void platform_write_output(const char* bytes, size_t length) {
    // Into a file or a pipe through the C runtime, whose text mode writes CR
    // LF for every LF. The console gets the bytes as they are, and shows
    // them in its output code page; the runtime's text mode may instead
    // decode them with its own locale first (Wine's does, one byte to one
    // character), which breaks every double-byte character.
    if (g_console_output == nullptr) {
        fwrite(bytes, 1, length, stdout);
        fflush(stdout);
        return;
    }
    fflush(stdout);
    while (length > 0) {
        const DWORD chunk = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(g_console_output, bytes, chunk, &written, nullptr) || written == 0) return;
        bytes += written;
        length -= written;
    }
}

namespace {

// The console behind which when there is one; otherwise the bytes go to
// stream (a file or a pipe, CR LF for LF in its text mode) and nullptr
// comes back.
HANDLE console_or_write(DWORD which, FILE* stream, const char* bytes, size_t length) {
    HANDLE console = console_or_null(which);
    fflush(stream);
    if (console == nullptr) {
        fwrite(bytes, 1, length, stream);
        fflush(stream);
    }
    return console;
}

std::wstring widen(UINT code_page, const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    }
    return wide;
}

// length wide characters in the code page (CP_UTF8, or the ANSI one in
// which the system writes the narrow forms of the command line and of file
// names).
std::string narrow(UINT code_page, const wchar_t* wide, int length) {
    if (length <= 0) return std::string();
    const int n = WideCharToMultiByte(code_page, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(code_page, 0, wide, length, &text[0], n, nullptr, nullptr);
    return text;
}

std::string utf8_of(const std::wstring& wide) {
    return narrow(CP_UTF8, wide.data(), static_cast<int>(wide.size()));
}

}  // namespace

std::string system_words(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = text != nullptr ? text : L"error " + std::to_wstring(error);
    if (text != nullptr) LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.' ||
                             wide.back() == L' ')) {
        wide.pop_back();
    }
    return narrow(CP_ACP, wide.data(), static_cast<int>(wide.size()));
}

void platform_write_utf8_output(const char* bytes, size_t length) {
    // A console shows UTF-8 right only as UTF-16; a file or a pipe gets the
    // bytes.
    HANDLE console = console_or_write(STD_OUTPUT_HANDLE, stdout, bytes, length);
    if (console == nullptr) return;
    const std::wstring wide = widen(CP_UTF8, std::string(bytes, length));
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

void platform_write_raw_output(const char* bytes, size_t length) {
    // The bytes as they are, to a console too: what platform_write_output
    // does.
    platform_write_output(bytes, length);
}

void platform_write_error(const char* bytes, size_t length) {
    // As standard output: a console gets the bytes themselves, shown in its
    // code page (932 while the tool runs).
    HANDLE console = console_or_write(STD_ERROR_HANDLE, stderr, bytes, length);
    if (console == nullptr) return;
    DWORD written = 0;
    WriteFile(console, bytes, static_cast<DWORD>(length), &written, nullptr);
}

bool platform_error_speaks_utf8() {
    return false;
}

// The console's code page decides here, as it always has.
void platform_follow_locale_charset() {}

std::string platform_sjis_to_utf8(const std::string& sjis) {
    return utf8_of(widen(kShiftJisCodePage, sjis));
}

namespace {

// The wide form of argument when it is one of the program's arguments.
// argv holds them in the ANSI code page, which may not have every
// character of a name ("?" stands in for each one it lacks); the wide
// command line has them all. The argument is found by its bytes, and the
// wide argument in the same place must read as those bytes, in case the
// runtime split the command line differently. Two arguments that read the
// same in the code page but differ in the wide one cannot be told apart by
// their bytes: they are no match, since the wrong name (and with it the
// wrong file) is worse than a name that shows its lost characters.
bool wide_argument(int argc, char** argv, const std::string& argument, std::wstring* found) {
    if (argv == nullptr) return false;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return false;
    bool matched = false;
    bool ambiguous = false;
    for (int i = 1; i < argc && i < count; ++i) {
        if (argv[i] == nullptr || argument != argv[i] ||
            narrow(CP_ACP, wide[i], static_cast<int>(wcslen(wide[i]))) != argv[i]) {
            continue;
        }
        if (matched && *found != wide[i]) ambiguous = true;
        *found = wide[i];
        matched = true;
    }
    LocalFree(wide);
    return matched && !ambiguous;
}

}  // namespace

std::string platform_argument_utf8(int argc, char** argv, const std::string& argument) {
    // A text that is no argument of its own (a name made from one) is
    // converted from the code page.
    std::wstring wide;
    if (!wide_argument(argc, argv, argument, &wide)) wide = widen(CP_ACP, argument);
    return utf8_of(wide);
}

// ---------------------------------------------------------------------------
// Key wait
// ---------------------------------------------------------------------------

namespace {

// Shift, Ctrl, Alt and the lock keys alone are not the key the operator is
// asked for; they often come with one (Shift for a capital letter).
bool is_modifier_only(WORD virtual_key) {
    switch (virtual_key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return true;
        default:
            return false;
    }
}

}  // namespace

void platform_wait_for_key() {
    // CONIN$ is the console's input whatever standard input is; without a
    // console it cannot be opened and there is nobody to wait for.
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) {
        CloseHandle(input);
        return;
    }
    // Console input records carry whole keys: an arrow or a function key is
    // one record, not the several codes a terminal or _getch would give, so
    // nothing of it is left behind for the next menu choice. Reading records
    // echoes nothing and needs no Enter.
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0) break;
        if (record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (key.bKeyDown && !is_modifier_only(key.wVirtualKeyCode)) break;
    }
    CloseHandle(input);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

FILE* platform_binary_stdin() {
    // Text mode would end a capture at its first 0x1A byte and drop every
    // CR before an LF.
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

bool platform_file_size(FILE* file, int64_t* size) {
    // The 64-bit variant: long, and with it ftell and plain _fstat, has only
    // 32 bits here.
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return false;
    *size = static_cast<int64_t>(info.st_size);
    return true;
}

namespace {

// The wide name of a file to open. A name from the command line, or a
// folder from it with a file name after it (DIR/LOGCH), takes the
// argument's wide form: in the ANSI code page a name may have lost
// characters, and the file would not be found. Any other name is read in
// the ANSI code page, as fopen reads it.
std::wstring wide_file_name(const std::string& name) {
    std::wstring wide;
    if (wide_argument(__argc, __argv, name, &wide)) return wide;
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) {
        // The folder as given, with or without its last separator.
        for (size_t length : {cut + 1, cut}) {
            if (length > 0 && wide_argument(__argc, __argv, name.substr(0, length), &wide)) {
                return wide + widen(CP_ACP, name.substr(length));
            }
        }
    }
    return widen(CP_ACP, name);
}

}  // namespace

FILE* platform_open_regular_file(const char* name, const char* mode) {
    // _wfopen already refuses a folder here; a device (a name such as CON
    // taken by the system) is refused by its type, as it may never end.
    const std::wstring wide_name = wide_file_name(name);
    const std::wstring wide_mode = widen(CP_ACP, mode);
    FILE* file = wide_name.empty() ? nullptr : _wfopen(wide_name.c_str(), wide_mode.c_str());
    int64_t size = 0;
    if (file != nullptr && !platform_file_size(file, &size)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

FILE* platform_create_file(const char* name) {
    const std::wstring wide_name = wide_file_name(name);
    return wide_name.empty() ? nullptr : _wfopen(wide_name.c_str(), L"wb");
}

bool platform_is_folder(const char* name) {
    const std::wstring wide_name = wide_file_name(name);
    struct _stat64 info;
    return !wide_name.empty() && _wstat64(wide_name.c_str(), &info) == 0 &&
           (info.st_mode & _S_IFMT) == _S_IFDIR;
}

void platform_remove_file(const char* name) {
    const std::wstring wide_name = wide_file_name(name);
    struct _stat64 info;
    if (!wide_name.empty() && _wstat64(wide_name.c_str(), &info) == 0 &&
        (info.st_mode & _S_IFMT) == _S_IFREG) {
        _wremove(wide_name.c_str());
    }
}

FILE* platform_open_regular_file_why(const char* name, const char* mode, bool check_empty,
                                     std::string* reason) {
    const std::wstring wide_name = wide_file_name(name);
    const DWORD attributes =
        wide_name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide_name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = wide_name.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
        switch (error) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
                *reason = "no such file";
                return nullptr;
            case ERROR_ACCESS_DENIED:
                *reason = "permission denied";
                return nullptr;
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
                throw std::bad_alloc();
            default:
                break;  // a device name, say: the open tells
        }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *reason = "is a folder";
        return nullptr;
    }
    const std::wstring wide_mode = widen(CP_ACP, mode);
    FILE* file = _wfopen(wide_name.c_str(), wide_mode.c_str());
    if (file == nullptr) {
        const int error = errno;
        if (error == ENOMEM) throw std::bad_alloc();
        if (error == ENOENT) {
            *reason = "no such file";
        } else if (error == EACCES) {
            *reason = "permission denied";
        } else {
            *reason = std::string("read error: ") + strerror(error);
        }
        return nullptr;
    }
    int64_t size = 0;
    if (!platform_file_size(file, &size)) {
        fclose(file);
        *reason = "not a regular file";
        return nullptr;
    }
    if (check_empty && size == 0) {
        fclose(file);
        *reason = "is empty";
        return nullptr;
    }
    return file;
}

namespace {

// What a wide path is, links followed.
PathKind kind_of(const std::wstring& path) {
    struct _stat64 info;
    if (path.empty() || _wstat64(path.c_str(), &info) != 0) return kPathMissing;
    if ((info.st_mode & _S_IFMT) == _S_IFREG) return kPathRegular;
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) return kPathFolder;
    return kPathOther;
}

size_t last_separator(const std::wstring& path) {
    return path.find_last_of(L"\\/");
}

// A symbolic link's reparse data, as the file system keeps it.
struct SymlinkReparse {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset;
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
    ULONG flags;
    WCHAR path[1];
};
constexpr ULONG kSymlinkRelative = 1;

// Where the symbolic link at path points, as it is written in the link;
// empty when path is no symbolic link (a junction or any other reparse
// point is left as it is).
std::wstring link_target(const std::wstring& path) {
    HANDLE link = CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) return std::wstring();
    alignas(ULONG) char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD got = 0;
    const bool read = DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer,
                                      sizeof buffer, &got, nullptr) != 0;
    CloseHandle(link);
    const auto* data = reinterpret_cast<const SymlinkReparse*>(buffer);
    if (!read || got < offsetof(SymlinkReparse, path) || data->tag != IO_REPARSE_TAG_SYMLINK) {
        return std::wstring();
    }
    const size_t room = (got - offsetof(SymlinkReparse, path)) / sizeof(WCHAR);
    const bool printable = data->print_length > 0;
    const size_t offset =
        (printable ? data->print_offset : data->substitute_offset) / sizeof(WCHAR);
    const size_t length =
        (printable ? data->print_length : data->substitute_length) / sizeof(WCHAR);
    if (offset + length > room) return std::wstring();
    std::wstring target(data->path + offset, length);
    if (!printable && target.compare(0, 4, L"\\??\\") == 0) target.erase(0, 4);
    if ((data->flags & kSymlinkRelative) != 0) {
        const size_t cut = last_separator(path);
        if (cut != std::wstring::npos) target = path.substr(0, cut + 1) + target;
    }
    return target;
}

// The file that path finally names, each symbolic link followed, a dangling
// one too. Empty, with *error, when it cannot be known.
std::wstring final_target(const std::wstring& path, DWORD* error) {
    constexpr int kMaxLinks = 40;
    std::wstring current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        const DWORD attributes = GetFileAttributesW(current.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            *error = GetLastError();
            return *error == ERROR_FILE_NOT_FOUND ? current : std::wstring();
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return current;
        const std::wstring target = link_target(current);
        if (target.empty()) return current;
        current = target;
    }
    *error = ERROR_CANT_RESOLVE_FILENAME;
    return std::wstring();
}

// path in full, from the drive: the system's replace takes no name
// relative to the working folder. Empty when path is.
std::wstring full_path(const std::wstring& path) {
    if (path.empty()) return path;
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) return std::wstring();
    full.resize(length);
    return full;
}

// Makes a new file with a name of its own beside target, holding content,
// written through to the disk. Its name in *made; false with *error (and
// nothing left behind) on any failure.
bool write_new_file(const std::wstring& target, const std::string& content, std::wstring* made,
                    DWORD* error) {
    const size_t cut = last_separator(target);
    const std::wstring folder =
        cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
    const std::wstring name = target.substr(cut == std::wstring::npos ? 0 : cut + 1).substr(0, 200);
    static unsigned attempt = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring candidate;
    for (int tries = 0; tries < 100 && file == INVALID_HANDLE_VALUE; ++tries) {
        candidate = folder + L"." + name + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(++attempt) + L".tmp";
        file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    bool written = true;
    for (size_t at = 0; at < content.size() && written;) {
        const size_t left = content.size() - at;
        const DWORD chunk = left > 0x100000 ? 0x100000 : static_cast<DWORD>(left);
        DWORD done = 0;
        written = WriteFile(file, content.data() + at, chunk, &done, nullptr) != 0 && done > 0;
        at += done;
    }
    if (written) written = FlushFileBuffers(file) != 0;
    if (!written) *error = GetLastError();
    if (!CloseHandle(file) && written) {
        written = false;
        *error = GetLastError();
    }
    if (!written) {
        DeleteFileW(candidate.c_str());
        return false;
    }
    *made = candidate;
    return true;
}

}  // namespace

std::string platform_final_target(const char* path) {
    DWORD error = 0;
    const std::wstring wide = wide_file_name(path);
    const std::wstring target = final_target(wide, &error);
    // The name as given where no link was followed: it may hold characters
    // that the code page lacks.
    if (target.empty() || target == wide) return path;
    return narrow(CP_ACP, target.data(), static_cast<int>(target.size()));
}

bool platform_replace_file(const char* path, const std::string& content, const char* backup_suffix,
                           std::string* reason) {
    DWORD error = 0;
    const std::wstring target = full_path(final_target(wide_file_name(path), &error));
    if (target.empty()) {
        *reason = system_words(error != 0 ? error : GetLastError());
        return false;
    }
    const PathKind kind = kind_of(target);
    if (kind == kPathFolder || kind == kPathOther) {
        *reason = kind == kPathFolder ? "is a folder" : "not a regular file";
        return false;
    }
    std::wstring made;
    if (!write_new_file(target, content, &made, &error)) {
        *reason = system_words(error);
        return false;
    }
    bool replaced;
    if (kind == kPathRegular) {
        // The system's replace keeps the old file's attributes and security.
        const std::wstring backup =
            backup_suffix != nullptr ? target + widen(CP_ACP, backup_suffix) : std::wstring();
        replaced =
            ReplaceFileW(target.c_str(), made.c_str(), backup.empty() ? nullptr : backup.c_str(),
                         REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr) != 0;
        error = GetLastError();
        // The old file already moved to the backup's name, the new one not
        // in its place: the old one goes back.
        if (!replaced && error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && !backup.empty()) {
            MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        }
    } else {
        replaced = MoveFileExW(made.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        error = GetLastError();
    }
    if (!replaced) {
        DeleteFileW(made.c_str());
        *reason = system_words(error);
        return false;
    }
    return true;
}

PathKind platform_path_kind(const char* path) {
    return kind_of(wide_file_name(path));
}

namespace {

// The volume and file ID of a file, links followed; false when it is not
// there.
bool file_identity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
    const std::wstring wide_name = wide_file_name(path);
    if (wide_name.empty()) return false;
    HANDLE file =
        CreateFileW(wide_name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

bool platform_same_file(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return file_identity(a, &first) && file_identity(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool platform_is_standard_input(const char* path) {
    // A console or a pipe has no file ID to match; only a disk file does.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return input != nullptr && input != INVALID_HANDLE_VALUE &&
           GetFileType(input) == FILE_TYPE_DISK && GetFileInformationByHandle(input, &first) != 0 &&
           file_identity(path, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool platform_mode_lets_user_write(const char* path) {
    const std::wstring wide_name = wide_file_name(path);
    const DWORD attributes =
        wide_name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide_name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// ---------------------------------------------------------------------------
// Text conversion
// ---------------------------------------------------------------------------

std::string platform_utf8_to_sjis(const std::string& utf8) {
    // Every character becomes one UTF-16 unit: the lookup forms all lie in
    // U+0000 to U+FFFF, and an ill-formed piece is "?" already. So the text
    // can be converted in pieces split anywhere, and each character without
    // a form gives exactly one "?".
    std::wstring wide;
    wide.reserve(utf8.size());
    size_t position = 0;
    while (position < utf8.size()) {
        const Utf8Step step = utf8_step(utf8.data() + position, utf8.size() - position);
        position += static_cast<size_t>(step.length);
        wide += step.valid ? static_cast<wchar_t>(sjis_lookup_form(step.code_point)) : L'?';
    }
    // WC_NO_BEST_FIT_CHARS: a character without a form of its own becomes
    // the default "?" rather than a look-alike (YEN SIGN would otherwise be
    // the backslash).
    constexpr size_t kPiece = 4096;
    char converted[kPiece * 2];  // at most two bytes a character
    std::string sjis;
    sjis.reserve(utf8.size());
    for (size_t start = 0; start < wide.size(); start += kPiece) {
        const size_t count = wide.size() - start < kPiece ? wide.size() - start : kPiece;
        BOOL defaulted = FALSE;
        const int length = WideCharToMultiByte(
            kShiftJisCodePage, WC_NO_BEST_FIT_CHARS, wide.data() + start, static_cast<int>(count),
            converted, static_cast<int>(sizeof converted), "?", &defaulted);
        if (length > 0) {
            sjis.append(converted, static_cast<size_t>(length));
        } else {
            sjis.append(count, '?');
        }
    }
    return sjis;
}

// ---------------------------------------------------------------------------
// Watching a folder, and the clocks a watch needs
// ---------------------------------------------------------------------------
//
// ReadDirectoryChangesW reports the folder's files into an overlapped
// buffer; the wait sleeps on its event and on the event of a console control
// handler in one WaitForMultipleObjects. Windows tells of no close: a file
// written to is checked by opening it without sharing write, which succeeds
// only once no writer has it open. Only while such a file is still open is it
// checked again, a few milliseconds later; an idle watch costs no CPU.

#include <vector>

namespace {

constexpr DWORD kFolderFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
// How long a file that a writer still holds waits before the next check.
constexpr DWORD kStillOpenRecheckMs = 5;
// How long the console's closing waits for the watch's last words; Windows
// ends the process after 5 s whatever the handler does.
constexpr DWORD kCloseGraceMs = 4000;

HANDLE g_interrupt_event = nullptr;  // set by the control handler
HANDLE g_finished_event = nullptr;   // set when the watch has ended

BOOL WINAPI interrupt_watch(DWORD event) {
    if (g_interrupt_event == nullptr) return FALSE;
    SetEvent(g_interrupt_event);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // A closed window, logoff or shutdown: the process ends when this
    // returns, so let the watch finish its record and counts first.
    WaitForSingleObject(g_finished_event, kCloseGraceMs);
    return FALSE;
}

}  // namespace

HANDLE hold_console_interrupts() {
    if (g_interrupt_event == nullptr) {
        g_interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (g_finished_event == nullptr) g_finished_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_interrupt_event);
    ResetEvent(g_finished_event);
    SetConsoleCtrlHandler(interrupt_watch, TRUE);
    return g_interrupt_event;
}

void release_console_interrupts() {
    SetConsoleCtrlHandler(interrupt_watch, FALSE);
    SetEvent(g_finished_event);
}

// One watched folder.
struct WatchedFolder {
    std::wstring path;  // with its separator at the end
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped = {};
    alignas(DWORD) char buffer[64 * 1024];
    std::vector<std::wstring> still_open;  // written, not yet seen closed
};

struct PlatformFolderWatch {
    std::vector<WatchedFolder*> folders;
};

namespace {

bool request_changes(WatchedFolder* folder) {
    ResetEvent(folder->overlapped.hEvent);
    return ReadDirectoryChangesW(folder->handle, folder->buffer, sizeof folder->buffer, FALSE,
                                 kFolderFilter, nullptr, &folder->overlapped, nullptr) != 0;
}

bool folder_exists(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

enum class OpenState { kClosed, kStillOpen, kNotFile };

// Whether any writer still has the file open: an open that shares reading
// only fails then.
OpenState open_state(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        const bool folder = GetFileInformationByHandle(file, &info) != 0 &&
                            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        CloseHandle(file);
        return folder ? OpenState::kNotFile : OpenState::kClosed;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return OpenState::kStillOpen;
    }
    return OpenState::kNotFile;  // gone again, or a folder
}

std::string narrow_name(const std::wstring& name) {
    return narrow(CP_ACP, name.data(), static_cast<int>(name.size()));
}

void remember_still_open(WatchedFolder* folder, const std::wstring& name) {
    for (const std::wstring& known : folder->still_open) {
        if (known == name) return;
    }
    folder->still_open.push_back(name);
}

void forget_still_open(WatchedFolder* folder, const std::wstring& name) {
    std::vector<std::wstring>& open = folder->still_open;
    for (size_t i = 0; i < open.size(); ++i) {
        if (open[i] == name) {
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// Files that were being written and are closed now, in the order they were
// first written.
void check_still_open(WatchedFolder* folder, size_t index, std::vector<FolderEvent>* events) {
    std::vector<std::wstring> open;
    for (const std::wstring& name : folder->still_open) {
        const OpenState state = open_state(folder->path + name);
        if (state == OpenState::kStillOpen) {
            open.push_back(name);
        } else if (state == OpenState::kClosed) {
            events->push_back({FolderChange::kClosed, index, narrow_name(name)});
        }
    }
    folder->still_open.swap(open);
}

// The notifications in the buffer as events; a written file is also checked
// for its close.
void read_notifications(WatchedFolder* folder, size_t index, DWORD length,
                        std::vector<FolderEvent>* events) {
    DWORD at = 0;
    while (at < length) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(folder->buffer + at);
        const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
        switch (info->Action) {
            case FILE_ACTION_ADDED:
            case FILE_ACTION_MODIFIED:
            case FILE_ACTION_RENAMED_NEW_NAME:
                if (open_state(folder->path + name) == OpenState::kNotFile) break;
                events->push_back({FolderChange::kWriting, index, narrow_name(name)});
                remember_still_open(folder, name);
                break;
            case FILE_ACTION_REMOVED:
            case FILE_ACTION_RENAMED_OLD_NAME:
                forget_still_open(folder, name);
                events->push_back({FolderChange::kRemoved, index, narrow_name(name)});
                break;
            default:
                break;
        }
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
    }
    check_still_open(folder, index, events);
}

void close_folder(WatchedFolder* folder) {
    if (folder->handle != INVALID_HANDLE_VALUE) {
        CancelIo(folder->handle);
        CloseHandle(folder->handle);
    }
    if (folder->overlapped.hEvent != nullptr) CloseHandle(folder->overlapped.hEvent);
    delete folder;
}

}  // namespace

PlatformFolderWatch* platform_watch_folders(const std::vector<std::string>& folders,
                                            std::string* reason) {
    // One event for the interrupt and one for each folder in one wait.
    if (folders.size() + 1 > MAXIMUM_WAIT_OBJECTS) {
        *reason = "too many folders to watch";
        return nullptr;
    }
    auto* watch = new PlatformFolderWatch;
    for (const std::string& name : folders) {
        auto* folder = new WatchedFolder;
        watch->folders.push_back(folder);
        folder->path = wide_file_name(name);
        if (!folder->path.empty() && folder->path.back() != L'\\' && folder->path.back() != L'/') {
            folder->path += L'\\';
        }
        folder->handle =
            CreateFileW(folder->path.c_str(), FILE_LIST_DIRECTORY,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        folder->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (folder->handle == INVALID_HANDLE_VALUE || folder->overlapped.hEvent == nullptr ||
            !request_changes(folder)) {
            *reason = name + ": " + system_words(GetLastError());
            for (WatchedFolder* made : watch->folders) close_folder(made);
            delete watch;
            return nullptr;
        }
    }
    hold_console_interrupts();
    return watch;
}

WatchWakeup platform_wait_for_changes(PlatformFolderWatch* watch, int timeout_ms,
                                      std::vector<FolderEvent>* events) {
    DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    std::vector<HANDLE> waits = {g_interrupt_event};
    for (WatchedFolder* folder : watch->folders) {
        waits.push_back(folder->overlapped.hEvent);
        if (!folder->still_open.empty() && timeout > kStillOpenRecheckMs) {
            timeout = kStillOpenRecheckMs;
        }
    }
    const DWORD woke =
        WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, timeout);
    if (woke == WAIT_OBJECT_0) return WatchWakeup::kInterrupted;
    const size_t before = events->size();
    for (size_t index = 0; index < watch->folders.size(); ++index) {
        WatchedFolder* folder = watch->folders[index];
        if (WaitForSingleObject(folder->overlapped.hEvent, 0) != WAIT_OBJECT_0) {
            check_still_open(folder, index, events);
            continue;
        }
        DWORD length = 0;
        const bool read = GetOverlappedResult(folder->handle, &folder->overlapped, &length, FALSE);
        // No bytes: more changes than the buffer held, or the folder went.
        if (read && length > 0) read_notifications(folder, index, length, events);
        if (((!read || length == 0) && !folder_exists(folder->path)) || !request_changes(folder)) {
            events->push_back({FolderChange::kRemoved, index, std::string()});
            return WatchWakeup::kFolderGone;
        }
    }
    return events->size() > before ? WatchWakeup::kChanges : WatchWakeup::kTimeout;
}

void platform_stop_watching(PlatformFolderWatch* watch) {
    if (watch == nullptr) return;
    for (WatchedFolder* folder : watch->folders) close_folder(folder);
    delete watch;
    release_console_interrupts();
}

int64_t platform_monotonic_ms() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<int64_t>(now.QuadPart / frequency.QuadPart * 1000 +
                                now.QuadPart % frequency.QuadPart * 1000 / frequency.QuadPart);
}

LocalTime platform_local_time_now() {
    FILETIME utc_file;
    GetSystemTimeAsFileTime(&utc_file);
    SYSTEMTIME utc;
    SYSTEMTIME local;
    FileTimeToSystemTime(&utc_file, &utc);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    FILETIME local_file;
    SystemTimeToFileTime(&local, &local_file);
    const auto ticks = [](const FILETIME& time) {
        return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                    time.dwLowDateTime);
    };
    // FILETIME counts 100 ns; the offset is a whole number of minutes.
    const int64_t offset_ticks = ticks(local_file) - ticks(utc_file);
    LocalTime time;
    time.year = local.wYear;
    time.month = local.wMonth;
    time.day = local.wDay;
    time.hour = local.wHour;
    time.minute = local.wMinute;
    time.second = local.wSecond;
    time.millisecond = local.wMilliseconds;
    const int64_t kTicksPerMinute = 600000000;
    time.utc_offset_minutes = static_cast<int>(
        (offset_ticks + (offset_ticks < 0 ? -kTicksPerMinute : kTicksPerMinute) / 2) /
        kTicksPerMinute);
    return time;
}

void platform_split_path(const std::string& path, std::string* folder, std::string* name) {
    // A drive alone ("C:cap.bin") ends its folder too. Names are in the
    // ANSI code page, where the trail byte of a double-byte character may be
    // 0x5C: such a byte is no separator.
    size_t cut = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(c)) && i + 1 < path.size()) {
            ++i;
        } else if (c == '/' || c == '\\' || c == ':') {
            cut = i;
        }
    }
    *folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    *name = cut == std::string::npos ? path : path.substr(cut + 1);
}

bool platform_names_ignore_case() {
    return true;
}
