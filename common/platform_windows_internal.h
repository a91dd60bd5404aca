// What the Windows platform layer's sources share among themselves and show
// no caller: text between a code page and UTF-16, the wide form of a name
// from the command line, the system's words for an error, and the
// interrupts a folder watch holds.
#pragma once

#include <windows.h>

#include <string>

// text, in the code page, as UTF-16.
std::wstring widen(UINT code_page, const std::string& text);

// length wide characters in the code page.
std::string narrow(UINT code_page, const wchar_t* wide, int length);

// The wide form of argument when it is one of the program's arguments
// (argv, argc as main has them), found in the wide command line; false when
// it is none, or when two arguments read alike in the code page.
bool wide_argument(int argc, char** argv, const std::string& argument, std::wstring* found);

// The wide name of a file to open, with the characters of the command
// line's name that the ANSI code page lacks.
std::wstring wide_file_name(const std::string& name);

// The system's own words for an error code.
std::string system_words(DWORD error);

// Holds Ctrl-C, Ctrl-Break and a closed console window for a folder watch;
// the event that comes back is set when one comes. Called as a watch
// starts.
HANDLE hold_interrupts();

// Lets interrupts end the process again, and lets a closing console that
// waits for the watch's end go on. Called as a watch ends.
void release_interrupts();
