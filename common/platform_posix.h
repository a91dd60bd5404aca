// What the POSIX platform layer shows its tests beyond common/platform.h:
// the pieces of console output on a terminal that may speak UTF-8 while the
// tool's texts and files are Shift-JIS (code page 932); and the interrupts
// held while a watch or a stream waits, shared by their sources.
#pragma once

#include <cstddef>
#include <cstdio>

#include "common/platform.h"

// True for the character set names a UTF-8 locale reports ("UTF-8",
// "utf8", in any case).
bool is_utf8_codeset(const char* codeset);

// Starts turning CP932 output into UTF-8. Returns false, and nothing is
// converted, when iconv cannot convert between the two.
bool start_utf8_conversion();

// Writes bytes to out as UTF-8. A lead byte at the end waits for its trail
// byte in the next call; a byte or pair that is not CP932 shows as U+FFFD.
void write_as_utf8(FILE* out, const char* bytes, size_t length);

// Writes what still waits (a lone lead byte shows as U+FFFD) and stops the
// conversion.
void finish_utf8_conversion(FILE* out);

// The signalfd that reads the interrupts held (platform_hold_interrupts),
// for a wait that polls it beside its own descriptor.
int interrupts_fd(const PlatformInterrupts* interrupts);

// Takes every signal waiting in signal_fd.
void drain_signals(int signal_fd);
