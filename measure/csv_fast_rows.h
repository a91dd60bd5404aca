// The common rows of a logic CSV, read a word at a time: most rows of an
// export are laid out exactly as the row before (the same length, the
// commas and the point in the same places, "0.000123456,1,0"), differ
// only in the digits of the time and in the values, and change no marker.
// Such a row is checked against the one before with a few word operations
// (digits where digits were, 0 or 1 where values were, a time not before
// the last, no marker changed) and taken without parsing it; any other row
// goes to the field-by-field parse, which is the definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Rows longer than this always take the full parse.
constexpr size_t kFastRowBytes = 64;

struct RowTemplate {
    bool valid = false;
    size_t length = 0;
    size_t time_length = 0;  // the time field's bytes; 0 for a row a sample
    size_t start_at = 0;     // the byte of the start marker's value
    size_t end_at = 0;
    // The last row taken, zero past its end, and per byte of it what may
    // change: a digit of the time, or a value of a logic column.
    unsigned char last[kFastRowBytes] = {};
    uint64_t digits[kFastRowBytes / 8] = {};
    uint64_t values[kFastRowBytes / 8] = {};
};

// The template of a row the full parse took: line (length bytes, no line
// end), its logic columns, the markers' columns, and whether its first
// field is a time. Not valid for a row it cannot hold (blanks, an X, a
// sign, a field of other values, too long).
void make_row_template(RowTemplate* row, const char* line, size_t length, bool timed,
                       const std::vector<uint8_t>& logic, size_t start_column, size_t end_column);

enum FastRow {
    kRowForParse,   // not a common row: the full parse reads it
    kRowSameTime,   // taken; a row a sample, or the time of the row before
    kRowLaterTime,  // taken; a time after the row before's
};

// Checks line against the template, and on taking it makes it the last.
// readable: the bytes from line on that may be read (at least length).
int take_fast_row(RowTemplate* row, const char* line, size_t length, size_t readable);
