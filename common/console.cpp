// Console output, the input line and the key wait, on top of the platform
// layer.
#include "common/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"

void console_printf(const char* format, ...) {
    // Nearly every text fits the stack buffer; a huge number printed with
    // %f (hundreds of digits) takes the heap once.
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(length) < sizeof small) {
        platform_write_output(small, static_cast<size_t>(length));
    } else {
        size_t size = static_cast<size_t>(length) + 1;
        char* large = static_cast<char*>(malloc(size));
        if (large != nullptr) {
            vsnprintf(large, size, format, again);
            platform_write_output(large, static_cast<size_t>(length));
            free(large);
        }
    }
    va_end(again);
}

bool console_read_line(char* line, size_t size) {
    // Byte by byte rather than fgets: a NUL byte inside the line must not
    // hide where the line ends.
    size_t length = 0;
    int c = getchar();
    if (c == EOF) {
        line[0] = '\0';
        return false;
    }
    while (c != EOF && c != '\n') {
        if (length + 1 < size) line[length++] = static_cast<char>(c);
        c = getchar();
    }
    line[length] = '\0';
    return true;
}

void wait_for_key() {
    platform_wait_for_key();
}
