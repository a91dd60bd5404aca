// The range table file "cap_tbl.txt": blocks of six lines that add,
// replace or remove range slots.
#pragma once

#include <cstdio>

// The range table file's name, opened in the working folder or another.
extern const char kRangeTableFileName[];

// Opens "cap_tbl.txt" and applies it with load_range_table_from. Returns 1
// when the file was read (also when it holds no block), -1 without a message
// when it cannot be opened.
int load_range_table_file();

// Applies every block of an open range table file (a regular file, read
// from its start and then once more) over the range table: a line starting
// with "$" and the slot number, then the name, cap1 in pF, delay1 in ns,
// cap2 in pF and delay2 in ns, one a line. A block for a slot outside 0 to
// 9 is read and stores nothing. A byte-order mark at the start is skipped.
// The file is Shift-JIS, unless all of it is UTF-8 with at least one
// character beyond ASCII: then the names are converted to Shift-JIS.
// Returns 1.
int load_range_table_from(FILE* file);

// The slot a block's "$" line selects, as the reader takes it: the number
// after the "$" up to a blank, tab, slash or comma, none giving 0. line is
// one line as read (terminated); a number outside 0 to 9 selects nothing.
int range_block_slot(const char* line);
