// Reading a settings file line by line with the shared line bound.
#pragma once

#include <cstdio>

// Reads the next line of file into line (kLineBufferSize bytes): at most 255
// bytes, the line feed kept when it fits; a longer line comes in pieces,
// each a line of its own. Returns false at the end of the file.
bool read_text_line(FILE* file, char* line);
