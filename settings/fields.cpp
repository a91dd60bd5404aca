// Field extraction for the settings files. The three variants share one
// scan and differ only in which bytes end the line and which end the text.
#include "settings/fields.h"

#include "common/console.h"

namespace {

// How far each phase may look. The source is a line of at most 255 bytes,
// but nothing relies on that: every phase is bounded by itself.
constexpr int kMaxLinePosition = static_cast<int>(kLineBufferSize) - 1;
constexpr int kMaxSkippedBlanks = static_cast<int>(kLineBufferSize);
constexpr int kMaxCopied = static_cast<int>(kLineBufferSize) - 1;

using StopTest = bool (*)(char c, char separator);

bool ends_line_at_terminator(char c, char) {
    return c == '\0';
}

bool ends_line_at_eol(char c, char) {
    return c == '\0' || c == '\r' || c == '\n';
}

bool ends_field_text(char c, char) {
    return c == '\0' || c == ',' || c == '\r' || c == '\n';
}

bool ends_token_text(char c, char) {
    return c == '\0' || c == ',' || c == '\r' || c == '\n' || c == '\t' || c == ' ' || c == '/';
}

bool ends_sep_text(char c, char separator) {
    return c == '\0' || c == '\r' || c == '\n' || c == '\t' || c == separator;
}

// The three phases: skip field_index fields, skip blanks, copy the text.
// Returns -1 when the line ended before the field.
int extract(char* dst, const char* src, int field_index, char separator, StopTest ends_line,
            StopTest ends_text) {
    int pos = 0;
    for (int field = 0; field < field_index; ++field) {
        while (pos <= kMaxLinePosition && !ends_line(src[pos], separator) && src[pos] != separator)
            ++pos;
        if (pos > kMaxLinePosition || ends_line(src[pos], separator)) {
            dst[0] = '\0';
            return -1;
        }
        ++pos;
    }
    for (int skipped = 0; skipped < kMaxSkippedBlanks && src[pos] == ' '; ++skipped) ++pos;
    int copied = 0;
    while (copied < kMaxCopied && !ends_text(src[pos], separator)) dst[copied++] = src[pos++];
    dst[copied] = '\0';
    return 1;
}

}  // namespace

void extract_field(char* dst, const char* src, int field_index) {
    extract(dst, src, field_index, ',', ends_line_at_terminator, ends_field_text);
}

int extract_token(char* dst, const char* src, int field_index) {
    return extract(dst, src, field_index, ',', ends_line_at_eol, ends_token_text);
}

void extract_field_sep(char* dst, const char* src, int field_index, char separator) {
    extract(dst, src, field_index, separator, ends_line_at_eol, ends_sep_text);
}
