// Line reading for the settings files.
#include "settings/line_reader.h"

#include "common/console.h"

bool read_text_line(FILE* file, char* line) {
    return fgets(line, static_cast<int>(kLineBufferSize), file) != nullptr;
}
