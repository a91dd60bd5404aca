// The platform layer's reading of a stream on Windows. A pipe gives no
// handle to wait on, so a wait looks at the pipe with PeekNamedPipe and
// sleeps on the interrupt's event between looks, a millisecond at first
// and longer while nothing comes (never more than 8 ms: a record is still
// out well within 50 ms), and then reads what the pipe holds. A console
// or another device is read as it gives its bytes. Ctrl-C, Ctrl-Break and
// the console's closing are held as the watch holds them; a closing
// console waits for the stream's end, so that the last record and the
// statistics are out before the process ends.
#include <windows.h>
// _get_osfhandle, _open_osfhandle
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "common/platform.h"
#include "common/platform_windows_internal.h"

struct PlatformInterrupts {
    HANDLE event;  // set by the console's interrupts
};

struct PlatformStream {
    PlatformInterrupts* interrupts = nullptr;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool is_pipe = false;  // looked at with PeekNamedPipe before each read
    bool owned = false;    // opened by name: closed here
};

namespace {

constexpr DWORD kLongestLookMs = 8;

HANDLE g_stream_interrupt = nullptr;  // set by the console's interrupts while a stream is open

// A read that waits in ReadFile (a device, or a pipe that PeekNamedPipe
// cannot look at, as Wine's pipes from the host) is cancelled from the
// control handler's thread: again and again until the reading thread has
// taken the interrupt, as it may only be about to start its read.
HANDLE g_reader = nullptr;            // the thread that reads the stream
volatile LONG g_interrupt_come = 0;   // set by the control handler
volatile LONG g_interrupt_taken = 0;  // set by the reader once it has seen it
constexpr int kCancelTries = 400;     // 10 ms apart: within the 5 s of a closing console

BOOL WINAPI cancel_waiting_read(DWORD) {
    InterlockedExchange(&g_interrupt_come, 1);
    for (int tries = 0;
         tries < kCancelTries && InterlockedCompareExchange(&g_interrupt_taken, 0, 0) == 0;
         ++tries) {
        CancelSynchronousIo(g_reader);
        Sleep(10);
    }
    return FALSE;  // on to the handler that holds the interrupt
}

StreamRead interrupt_taken() {
    InterlockedExchange(&g_interrupt_taken, 1);
    return StreamRead::kInterrupted;
}

bool is_stream_type(DWORD type) {
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

HANDLE stdin_handle() {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
}

bool interrupted() {
    return InterlockedCompareExchange(&g_interrupt_come, 0, 0) != 0 ||
           WaitForSingleObject(g_stream_interrupt, 0) == WAIT_OBJECT_0;
}

}  // namespace

PlatformInterrupts* platform_hold_interrupts() {
    return new PlatformInterrupts{hold_interrupts()};
}

bool platform_interrupt_came(PlatformInterrupts* interrupts) {
    if (WaitForSingleObject(interrupts->event, 0) != WAIT_OBJECT_0) return false;
    ResetEvent(interrupts->event);
    return true;
}

void platform_release_interrupts(PlatformInterrupts* interrupts) {
    if (interrupts == nullptr) return;
    release_interrupts();
    delete interrupts;
}

bool platform_stdin_is_stream() {
    const HANDLE handle = stdin_handle();
    return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
           is_stream_type(GetFileType(handle));
}

// A stream by its name, read only; INVALID_HANDLE_VALUE with the reason.
static HANDLE open_named_stream(const char* name, std::string* reason) {
    const HANDLE handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *reason = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "no such file"
                  : error == ERROR_ACCESS_DENIED ? "permission denied"
                                                 : "read error: " + system_words(error);
    }
    return handle;
}

PlatformStream* platform_open_stream(const char* name, bool* was_interrupted, std::string* reason) {
    *was_interrupted = false;
    auto* stream = new PlatformStream;
    if (name == nullptr) {
        stream->handle = stdin_handle();
    } else {
        stream->handle = open_named_stream(name, reason);
        stream->owned = stream->handle != INVALID_HANDLE_VALUE;
        if (!stream->owned) {
            delete stream;
            return nullptr;
        }
    }
    stream->is_pipe = GetFileType(stream->handle) == FILE_TYPE_PIPE;
    stream->interrupts = platform_hold_interrupts();
    g_stream_interrupt = stream->interrupts->event;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_reader, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    InterlockedExchange(&g_interrupt_come, 0);
    InterlockedExchange(&g_interrupt_taken, 0);
    // Registered last, so called first.
    SetConsoleCtrlHandler(cancel_waiting_read, TRUE);
    return stream;
}

FILE* platform_open_stream_file(const char* name, std::string* reason) {
    const HANDLE handle = open_named_stream(name, reason);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        *reason = "read error: the stream cannot be read as a file";
        return nullptr;
    }
    FILE* file = _fdopen(fd, "rb");
    if (file == nullptr) {
        _close(fd);
        *reason = "read error: the stream cannot be read as a file";
    }
    return file;
}

StreamRead platform_read_stream(PlatformStream* stream, unsigned char* bytes, size_t size,
                                int timeout_ms, size_t* got, std::string* reason) {
    *got = 0;
    const ULONGLONG start = GetTickCount64();
    DWORD look_ms = 1;
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    while (stream->is_pipe) {
        if (interrupted()) return interrupt_taken();
        DWORD waiting = 0;
        if (!PeekNamedPipe(stream->handle, nullptr, 0, nullptr, &waiting, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) return StreamRead::kEnd;
            // A pipe that cannot be looked at is read as a device is.
            stream->is_pipe = false;
            break;
        }
        if (waiting > 0) {
            if (waiting < want) want = waiting;
            break;
        }
        if (timeout_ms >= 0 && GetTickCount64() - start >= static_cast<ULONGLONG>(timeout_ms)) {
            return StreamRead::kTimeout;
        }
        if (WaitForSingleObject(g_stream_interrupt, look_ms) == WAIT_OBJECT_0) {
            return interrupt_taken();
        }
        if (look_ms < kLongestLookMs) look_ms *= 2;
    }
    if (interrupted()) return interrupt_taken();
    DWORD read = 0;
    if (!ReadFile(stream->handle, bytes, want, &read, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_OPERATION_ABORTED || interrupted()) return interrupt_taken();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return StreamRead::kEnd;
        *reason = "read error: " + system_words(error);
        return StreamRead::kFailed;
    }
    if (read == 0) return StreamRead::kEnd;
    *got = read;
    return StreamRead::kBytes;
}

void platform_close_stream(PlatformStream* stream) {
    if (stream == nullptr) return;
    if (stream->owned) {
        CloseHandle(stream->handle);
    } else {
        // The runtime's descriptor and the handle behind it both: the
        // writer of the pipe then sees it broken.
        _close(_fileno(stdin));
    }
    // A control handler still cancelling stops before the thread's handle
    // goes.
    InterlockedExchange(&g_interrupt_taken, 1);
    SetConsoleCtrlHandler(cancel_waiting_read, FALSE);
    if (g_reader != nullptr) CloseHandle(g_reader);
    g_reader = nullptr;
    platform_release_interrupts(stream->interrupts);
    delete stream;
}
