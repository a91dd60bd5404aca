// The platform layer: everything that differs between a POSIX terminal and a
// Windows console sits behind these few functions, one source file per
// platform. Nothing outside common/ tests for a platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Called once when the program starts and once before it ends: lets a
// platform set up the console (a code page, say) and put it back.
void platform_console_open();
void platform_console_close();

// Writes bytes to standard output and makes sure they are on the console
// before returning, so that nothing waits in a buffer while the operator is
// asked for input.
void platform_write_output(const char* bytes, size_t length);

// Waits for one key on the console itself (never standard input), without
// echo and without Enter, and discards it. Returns at once where there is no
// console to read from.
void platform_wait_for_key();

// Opens name for reading (mode "r" or "rb") only when it is a regular file.
// Anything else counts as a file that cannot be opened, and is refused
// without blocking: a folder, a FIFO (whose open would wait for a writer)
// or a device (which may never end). nullptr when refused or not there.
FILE* platform_open_regular_file(const char* name, const char* mode);

// Standard input set to give its bytes unchanged, for a capture piped in.
FILE* platform_binary_stdin();

// Length in bytes of an open regular file, as a 64-bit value on every
// platform. Returns false when the length cannot be known or the file is not
// a regular file (a folder, a device).
bool platform_file_size(FILE* file, int64_t* size);
