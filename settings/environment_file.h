// The environment file "LOGCH" and the clock period it sets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Time between two samples of the capture, in ns. 0 until the environment
// file first yields a value; afterwards it keeps its last value.
extern int64_t g_clock_period_ns;

// "環境ファイルがありません" in Shift-JIS.
extern const char kEnvironmentFileMissingText[];

// The environment file's name, opened in the working folder or another.
extern const char kEnvironmentFileName[];

// Opens "LOGCH" and reads it with read_clock_period_from. Returns 1 when the
// file was read, -1 (after printing "環境ファイルがありません" without a line
// feed) when it cannot be opened; the clock period is then unchanged.
int read_clock_period();

// The clock period an open environment file gives, read from its start,
// without touching the process-wide clock: the last "$CLK" section's value
// line, as read_clock_period_from would apply it. found is false when no
// section has a value line. A value above 2147483647 ns is read as
// 2147483647, as the menu reads it, and says so in capped.
// whole says whether the value's text is a plain whole number (digits,
// a sign before them); text is that field as the file has it.
struct ClockReading {
    bool found;
    int64_t clock_period_ns;
    bool capped;
    bool whole;
    std::string text;
};
ClockReading read_clock_reading_from(FILE* file);

// Applies every "$CLK" section of an open environment file, read from its
// start, in turn: the line after the section line is its value. A UTF-8
// byte-order mark at the start is skipped. Returns 1.
int read_clock_period_from(FILE* file);
