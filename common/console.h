// The console as the rest of the program sees it: formatted output that is
// on the screen at once, the operator's line of input, and the key wait that
// follows every failure message.
#pragma once

#include <cstddef>

// Both text-file readers and the menu read lines with this bound: at most
// 255 bytes of text and the terminator.
constexpr size_t kLineBufferSize = 256;

#if defined(__GNUC__)
#define CAPMETER_PRINTF(fmt_index, args_index) \
    __attribute__((format(printf, fmt_index, args_index)))
#else
#define CAPMETER_PRINTF(fmt_index, args_index)
#endif

// printf to standard output; the text is on the console when this returns.
void console_printf(const char* format, ...) CAPMETER_PRINTF(1, 2);

// Reads one line of standard input into line (size bytes with the
// terminator), without its line feed. A longer line keeps its beginning and
// the rest of it is read and discarded, so it never counts as further input.
// Returns false at the end of input when no line could be read.
bool console_read_line(char* line, size_t size);

// Waits until the operator presses one key on the console and discards it.
void wait_for_key();
