// The calibration's statement in the range table file: one remark line
// that --calibrate --write puts directly after a slot's block, naming the
// slot, repeating the block's four numbers and carrying what the fit states
// about itself (the references' count, mean and sum of squares, sigma and
// the references' tolerance). Plain ASCII, not beginning with "$" and
// short enough for one line of the reader, so the menu and every other
// reader of the file take it for a remark; only the command line reads it
// back, and only where it still belongs to the slot's block.
#pragma once

#include <cstdio>
#include <string>

#include "measure/calibration_fit.h"
#include "measure/range_table.h"
#include "measure/uncertainty.h"

// The text every statement line begins with.
extern const char kStatementPrefix[];

// The statement line of slot's block, without a line end: every number in
// the shortest form that reads back as the same value. At most 247 bytes
// whatever the numbers, for up to kMostReferences references.
std::string format_statement_line(int slot, const CalibrationBlock& block,
                                  const CalibrationStatement& statement);

// Whether a line (as read, its line end included or not) is meant as a
// statement: it begins with kStatementPrefix.
bool is_statement_line(const std::string& line);

// A statement line read back: the slot it names, the block's numbers it
// repeats and the statement; problem says what is wrong where the line is
// malformed or its figures are out of range (empty when it is sound).
struct ParsedStatement {
    int slot;
    CalibrationBlock block;
    CalibrationStatement statement;
    std::string problem;
};

ParsedStatement parse_statement_line(const std::string& line);

// What the command line takes of a slot's statement: stated, with its
// figures, or not; problem says why a statement line of the slot is not
// used (empty where the slot has none at all).
struct SlotStatement {
    bool stated = false;
    CalibrationStatement statement = {};
    std::string problem;
};

// Reads the statements of an open range table file (read from its start,
// as the reader reads it) for the ten slots of table, the range table the
// file has given. A slot's calibration is stated only by a sound statement
// that stands directly after the last block of the slot, names it, and
// repeats the numbers the slot holds.
void read_slot_statements(FILE* file, const RangeSlot* table, SlotStatement* statements);
