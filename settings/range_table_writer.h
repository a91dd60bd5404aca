// Writing a calibrated slot into the range table file. The file is the
// user's: remarks, other slots and their order, its encoding and its line
// ends all stay as they are; only the slot's own blocks give way to the new
// one. This part makes the new bytes; putting them on disk safely is the
// caller's (through the platform layer's safe replace).
#pragma once

#include <string>

#include "measure/calibration_fit.h"

// Why a name cannot be a slot's name.
enum class RangeNameProblem {
    kNone,
    kEmpty,
    kControlCharacter,  // a line end or another control would break the block
    kLeadingBlank,      // the reader skips blanks before a name
    kComma,             // the reader ends a name at a comma
    kNoShiftJisForm,    // the menu shows names in code page 932
    kTooLong,           // over the 103 bytes a slot holds, in Shift-JIS
};

// Checks name (UTF-8, as given on the command line); on success, stores its
// Shift-JIS form in sjis (when not null).
RangeNameProblem check_range_name(const std::string& name, std::string* sjis);

// The problem in words, to follow the name in a message ("holds a comma").
const char* range_name_problem_text(RangeNameProblem problem);

// A capacitance as the block writes it: the shortest decimal form without
// an exponent that reads back as the same double.
std::string format_block_capacitance(double pf);

// The six lines of slot's block, each ended with line_end, the name given
// in the file's encoding.
std::string format_range_block(int slot, const std::string& name_bytes,
                               const CalibrationBlock& block, const std::string& line_end);

// How a new range table file came out.
enum class RangeTableEdit {
    kMade,
    kNameLineTooLong,  // the name, in a UTF-8 file, would not fit one line
    kReadsAsUtf8,      // the Shift-JIS name would make the file read as UTF-8
};

// The new bytes of the range table file: old (nullptr when there is none)
// with every block of slot replaced, where the first of them stood, by a
// block of name (UTF-8, checked with check_range_name) and the block's
// points; without one, the block goes at the end, after a line end added
// to a last line without one (or, where the file ends inside another
// slot's block, just before that block, which would otherwise take the new
// block's lines as its own). The names are written as the reader takes the
// file: UTF-8 when it is UTF-8 text or starts with a byte-order mark and is
// valid UTF-8, else Shift-JIS; the line ends are those of its first line
// (CR LF for a file without one, and for a new file, which is Shift-JIS).
// A statement line (ASCII, without its line end; empty for none) goes
// directly after the new block, and a statement that stood directly after
// one of the slot's old blocks goes with that block.
RangeTableEdit edit_range_table(const std::string* old, int slot, const std::string& name,
                                const CalibrationBlock& block, std::string* bytes,
                                const std::string& statement = std::string());
