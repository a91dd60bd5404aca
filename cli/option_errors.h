// The option parser's own failures put in the words of the tool's other
// messages: each names the option and says what it takes.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

// What option (its long name, "--range") takes, for a message: "a range
// slot, 0 to 9"; empty for an option this table does not know.
std::string option_takes(const std::string& option);

// The usage message for a failure of the parser: "--range: 12 is out of
// range; it takes a range slot, 0 to 9", "--format is given more than
// once: give it once", "--bogus: no such option".
std::string option_error_message(const CLI::ParseError& error);
