// How a settings file is encoded. The files have always been Shift-JIS, but
// today's editors save UTF-8 (Notepad on Windows, every editor on Linux),
// often with a byte-order mark in front. Both readers step over the mark;
// the range table file's names are taken as UTF-8 when the whole file is
// UTF-8, and turned into the Shift-JIS the tool prints.
#pragma once

#include <cstdio>
#include <string>

// The UTF-8 byte-order mark, EF BB BF, terminated.
extern const char kUtf8ByteOrderMark[];

// At the start of file (a regular file, standing at its start), steps over
// a UTF-8 byte-order mark (EF BB BF), so that the first line counts as it
// would without it. Without a mark the file is back at its start. Returns
// true when a mark was skipped.
bool skip_byte_order_mark(FILE* file);

// Reads file from where it stands to its end and tells whether that is
// UTF-8 text: valid UTF-8 throughout, with at least one character beyond
// ASCII. Anything else, a read error too, counts as Shift-JIS (real
// Shift-JIS text is, in practice, never such UTF-8). Leaves the file at its
// end; only a small buffer is held, whatever the file's size.
bool rest_is_utf8_text(FILE* file);

// The same test over text in memory (after any byte-order mark).
bool is_utf8_text(const std::string& bytes);

// Whether bytes are valid UTF-8 throughout, plain ASCII too.
bool is_valid_utf8(const std::string& bytes);

// name, a field of a UTF-8 file, in Shift-JIS into dst (kLineBufferSize
// bytes, always terminated). Only whole characters count: where the line
// bound cut a character, its part at the end of one line piece and its
// rest at the start of the next are dropped.
void utf8_name_to_sjis(char* dst, const char* name);
