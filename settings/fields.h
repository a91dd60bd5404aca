// Taking one comma-separated field out of a line of a settings file.
//
// dst must have room for kLineBufferSize (256) bytes; it is always
// terminated and never overrun, whatever src holds. Scanning is byte by byte;
// every byte that stops a scan is below 0x40, so the second byte of a
// Shift-JIS character never does.
#pragma once

// A field with its inner blanks and slashes (a name). Leading blanks are
// skipped; trailing blanks stay. The text ends at a comma, CR or LF.
void extract_field(char* dst, const char* src, int field_index);

// A field up to its first blank, tab or slash (a number with a unit or a
// remark behind it). Returns -1 when the line ends before the field, else 1.
int extract_token(char* dst, const char* src, int field_index);

// As extract_token, with the caller's separator instead of the comma; blanks
// stay in the text.
void extract_field_sep(char* dst, const char* src, int field_index, char separator);
