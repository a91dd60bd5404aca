// The common rows of a logic CSV, read a word at a time: most rows of an
// export are laid out exactly as the row before (the same length, the
// commas, the point and the line end in the same places,
// "0.000123456,1,0\n"), differ only in the digits of the time and in the
// values, and change no marker. A run of such rows is checked, each
// against the one before, with a few word operations (digits where digits
// were, 0 or 1 where values were, a time not before the last, no marker
// changed) and taken without parsing it; the first other row goes to the
// field-by-field parse, which is the definition. A row that changes a
// marker the scan looks at ends its run, taken, for the reader to hand its
// levels on; a marker the scan does not look at may change within a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Rows longer than this, their line end counted, always take the full
// parse.
constexpr size_t kFastRowBytes = 64;

struct RowTemplate {
    bool valid = false;
    size_t length = 0;       // the row's bytes with its line end
    size_t time_length = 0;  // the time field's bytes; 0 for a row a sample
    // The last row taken, its line end included, zero past its end, and per
    // byte of it what may change from one row to the next: a digit of the
    // time (digits), or the low bit of a value that is not a marker's
    // (may_change holds both); time marks the time field's bytes.
    unsigned char last[kFastRowBytes] = {};
    uint64_t may_change[kFastRowBytes / 8] = {};
    uint64_t digits[kFastRowBytes / 8] = {};
    uint64_t time[kFastRowBytes / 8] = {};
    // The low bit of the start and the end marker's value.
    uint64_t start_value[kFastRowBytes / 8] = {};
    uint64_t end_value[kFastRowBytes / 8] = {};
    size_t start_at = 0;  // the bytes of the markers' values
    size_t end_at = 0;
};

// The template of a row the full parse took: line (length bytes, then a
// line end of line_end bytes, 1 or 2), its logic columns, the markers'
// columns, and whether its first field is a time. Not valid for a row it
// cannot hold (blanks, an X, a sign, a field of other values, no line end,
// too long).
void make_row_template(RowTemplate* row, const char* line, size_t length, size_t line_end,
                       bool timed, const std::vector<uint8_t>& logic, size_t start_column,
                       size_t end_column);

// What take_fast_rows took: rows whole rows, bytes long, whether any of
// them has a time after the row before's, and whether the last of them
// changes a marker the scan looks at.
struct FastRun {
    int64_t rows;
    size_t bytes;
    bool later_time;
    bool marker_changed;
};

// Takes the common rows from p on, up to the first that is not one, the
// first that changes a marker looked at (start_looked_at, end_looked_at),
// or the last whose words lie before end, and makes the last of them the
// template's last row.
FastRun take_fast_rows(RowTemplate* row, const char* p, const char* end, bool start_looked_at,
                       bool end_looked_at);
