// Windows interrupts: while a folder watch is open, Ctrl-C, Ctrl-Break and
// a closed console window are held by a console control handler and told to
// the watch's wait by an event, so that the caller can finish what it is
// doing.
#include <windows.h>

#include "common/platform_windows_internal.h"

namespace {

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

HANDLE hold_interrupts() {
    if (g_interrupt_event == nullptr)
        g_interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_finished_event == nullptr) g_finished_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_interrupt_event);
    ResetEvent(g_finished_event);
    SetConsoleCtrlHandler(interrupt_watch, TRUE);
    return g_interrupt_event;
}

void release_interrupts() {
    SetConsoleCtrlHandler(interrupt_watch, FALSE);
    SetEvent(g_finished_event);
}
