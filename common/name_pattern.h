// Shell-style patterns for file names, as --pattern takes them: `*` any run
// of characters, `?` one character, `[abc]`, `[a-z]` and `[!abc]` (or
// `[^abc]`) one of a set, so `[*]` is a plain star. A name's leading dot
// is matched only by a dot at the pattern's start, as in a shell: `*.bin`
// leaves out the hidden `.part.bin`. A backslash is a plain
// byte, as it is in Windows paths and as the trail byte of a Shift-JIS
// character. Bytes are compared as they are, so a Shift-JIS or UTF-8 name matches a
// pattern written in the same encoding; where the system's file names
// ignore case (Windows), ASCII letters match either case.
#pragma once

#include <string>

bool name_matches(const std::string& pattern, const std::string& name, bool ignore_case);

// Whether two names are the same name (ASCII letters in either case where
// ignore_case).
bool names_equal(const std::string& a, const std::string& b, bool ignore_case);
