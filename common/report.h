// Messages on standard error in the command line's one form: "capmeter:
// TEXT", in the user's language, its control bytes shown escaped.
#pragma once

#include <string>

// "capmeter: TEXT" on standard error: text (English) as the user reads it
// (common/messages), its control bytes shown escaped (a name given by the
// user may hold a line feed or an escape sequence).
void report_error(const std::string& text);

// "capmeter: NAME: TEXT", only text put into the user's language: a name
// is never taken for a part of the message.
void report_error_about(const std::string& name, const std::string& text);
