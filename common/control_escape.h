// Names shown in text output and in messages come from the user (a capture's
// file name, a folder), and may hold control bytes: a line feed would split
// the "==> NAME <==" line, an escape sequence would reach the terminal. They
// are shown escaped; JSON and CSV have their own quoting and keep the bytes.
#pragma once

#include <string>

// bytes with each C0 control and DEL (0x00 to 0x1F, 0x7F) written as "\n",
// "\t", "\r" or else "\xHH" in lower-case hex; every other byte, a backslash
// included (Shift-JIS trail bytes and Windows paths hold 0x5C), as it is.
std::string escape_control_bytes(const std::string& bytes);
