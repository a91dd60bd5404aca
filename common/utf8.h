// UTF-8 text as the settings readers and the platform layer's conversion to
// Shift-JIS see it: one character at a time, strictly (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), and the characters to ask code page
// 932 for. Plain byte logic, the same on every platform.
#pragma once

#include <cstddef>

// One step through UTF-8 text.
struct Utf8Step {
    int length;           // bytes taken, at least 1
    char32_t code_point;  // the character; only when valid
    bool valid;           // false: the bytes taken are an ill-formed piece
    // Not valid only because the text ends inside the character: what is
    // there is a correct beginning of one.
    bool cut_short;
};

// The character at the start of bytes (available >= 1). An ill-formed piece
// is as long as its longest correct beginning (at least one byte), so a
// broken character costs one step and the next character is seen whole.
Utf8Step utf8_step(const char* bytes, size_t available);

// Writes code_point (up to U+10FFFF, no surrogate) as UTF-8 into bytes, which
// has room for four; returns the length.
int encode_utf8(char32_t code_point, char* bytes);

// The character to look up in code page 932 in place of code_point, so that
// every platform's conversion gives the same bytes:
// - six characters that Shift-JIS text often means, but which code page 932
//   writes only in their full-width forms: WAVE DASH, DOUBLE VERTICAL LINE,
//   MINUS SIGN, CENT, POUND and NOT SIGN give U+FF5E, U+2225, U+FF0D,
//   U+FFE0, U+FFE1 and U+FFE2;
// - "?" for what certainly has no Shift-JIS form: anything beyond U+FFFF,
//   and U+0080 and U+F8F0 to U+F8F3, which Windows keeps for the bytes 0x80,
//   0xA0 and 0xFD to 0xFF that are no Shift-JIS characters;
// - else code_point itself.
// The result is always in U+0000 to U+FFFF and never a surrogate when
// code_point is a valid character.
char32_t sjis_lookup_form(char32_t code_point);
