// The Windows console: the output code page, standard output and standard
// error, the conversions between the code pages, UTF-16 and UTF-8 that the
// texts, the names and the command line go through, and the wait for one
// key.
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

#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "common/platform.h"
#include "common/platform_windows_internal.h"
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

}  // namespace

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

namespace {

std::string utf8_of(const std::wstring& wide) {
    return narrow(CP_UTF8, wide.data(), static_cast<int>(wide.size()));
}

}  // namespace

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

bool platform_user_reads_japanese() {
    // The code page the console had before the tool set 932 for itself.
    const LONG saved = InterlockedCompareExchange(&g_saved_output_code_page, 0, 0);
    const UINT page = saved != 0 ? static_cast<UINT>(saved) : GetConsoleOutputCP();
    return page == kShiftJisCodePage || PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

bool platform_output_is_terminal() {
    return console_or_null(STD_OUTPUT_HANDLE) != nullptr;
}
