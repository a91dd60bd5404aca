// Messages on standard error in the command line's one form: "capmeter:
// TEXT", its control bytes shown escaped.
#pragma once

#include <string>

// "capmeter: TEXT" on standard error, its control bytes shown escaped (a
// name given by the user may hold a line feed or an escape sequence).
void report_error(const std::string& text);
