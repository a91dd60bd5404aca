// Reader of the environment file: only its CLK section matters here.
#include "settings/environment_file.h"

#include <cstring>

#include "common/console.h"
#include "common/decimal.h"
#include "common/platform.h"
#include "settings/fields.h"
#include "settings/line_reader.h"
#include "settings/text_encoding.h"

int64_t g_clock_period_ns = 0;

const char kEnvironmentFileName[] = "LOGCH";

// "環境ファイルがありません"
const char kEnvironmentFileMissingText[] =
    "\x8A\xC2\x8B\xAB\x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";

namespace {

// "$CLK" as the first four bytes; anything may follow.
bool is_clock_section(const char* line) {
    return strncmp(line, "$CLK", 4) == 0;
}

// Digits with an optional sign before them, blanks around: all of the
// field that the menu's reading takes.
bool is_whole_number(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '+' || *text == '-') ++text;
    if (*text < '0' || *text > '9') return false;
    while (*text >= '0' && *text <= '9') ++text;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    return *text == '\0';
}

}  // namespace

ClockReading read_clock_reading_from(FILE* file) {
    ClockReading reading = {false, 0, false, true, ""};
    char line[kLineBufferSize];
    char field[kLineBufferSize];
    // An editor's byte-order mark would hide a "$CLK" on the first line.
    skip_byte_order_mark(file);
    while (read_text_line(file, line)) {
        if (!is_clock_section(line)) continue;
        // The value line is consumed here, so it never starts a section.
        if (!read_text_line(file, line)) break;
        extract_field(field, line, 0);
        reading = ClockReading{true, parse_int(field), false, is_whole_number(field), field};
        reading.capped = reading.clock_period_ns == INT32_MAX && parse_int_saturates(field);
    }
    return reading;
}

int read_clock_period_from(FILE* file) {
    const ClockReading reading = read_clock_reading_from(file);
    if (reading.found) g_clock_period_ns = reading.clock_period_ns;
    return 1;
}

int read_clock_period() {
    // Only a regular file: a folder, a FIFO or a device by this name counts
    // as missing rather than block or never end.
    FILE* file = platform_open_regular_file(kEnvironmentFileName, "r");
    if (file == nullptr) {
        console_printf("%s", kEnvironmentFileMissingText);
        return -1;
    }
    int result = read_clock_period_from(file);
    fclose(file);
    return result;
}
