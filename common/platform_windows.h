// What the Windows platform layer's sources share beyond
// common/platform.h: the system's words for an error, and the console's
// interrupts held while a watch or a stream waits.
#pragma once

#include <windows.h>

#include <string>

// The system's own words for an error code, without the full stop and line
// end it puts after them.
std::string system_words(DWORD error);

// Holds Ctrl-C, Ctrl-Break and the console's closing: from now on they set
// the event returned instead of ending the process, and a closing console
// waits (up to 4 s, before Windows ends the process anyway) for
// release_console_interrupts, so that the last words are out.
HANDLE hold_console_interrupts();

// Lets the interrupts end the process again, and a closing console end it.
void release_console_interrupts();
