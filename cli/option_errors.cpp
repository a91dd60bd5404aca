// The parser's failures reworded: the option's name is taken from the
// parser's message ("--range: ..."), the kind of failure from its class
// and words, and what the option takes from one table.
#include "cli/option_errors.h"

#include <cstring>

namespace {

struct OptionTakes {
    const char* option;
    const char* takes;
};

const OptionTakes kTakes[] = {
    {"--range", "a range slot, 0 to 9"},
    {"--calibrate", "a range slot, 0 to 9"},
    {"--dir", "a folder"},
    {"--clock-ns", "a period in ns: decimal digits, up to nine of them after a point (41.6667)"},
    {"--samplerate", "a sample rate: decimal digits, then k, M or G, then Hz if you like (24M)"},
    {"--format", "text, json or csv"},
    {"--start-bit", "a bit in decimal digits, from 0"},
    {"--end-bit", "a bit in decimal digits, from 0"},
    {"--start-signal", "a VCD signal's declared name"},
    {"--end-signal", "a VCD signal's declared name"},
    {"--input", "raw or vcd"},
    {"--sample-bytes", "1 or 2"},
    {"--plot", "the picture's file name (FILE.svg)"},
    {"--nominal", "a capacitance (10pF)"},
    {"--tolerance", "up to 9 tolerances (1%,5%)"},
    {"--limits", "up to 9 bins LO:HI (9.5pF:10.5pF)"},
    {"--name", "the slot's name"},
    {"--count", "a number of records in decimal digits, from 1"},
    {"--pattern", "a pattern of file names (*.bin)"},
    {"--settle", "milliseconds in decimal digits, 0 to 3600000"},
};

bool starts_with(const std::string& text, const char* start) {
    return text.compare(0, strlen(start), start) == 0;
}

}  // namespace

std::string option_takes(const std::string& option) {
    for (const OptionTakes& entry : kTakes) {
        if (option == entry.option) return entry.takes;
    }
    return "";
}

std::string option_error_message(const CLI::ParseError& error) {
    const std::string what = error.what();
    const std::string unexpected = "The following argument was not expected: ";
    const std::string arguments = "The following arguments were not expected: ";
    if (starts_with(what, unexpected.c_str())) {
        return what.substr(unexpected.size()) + ": no such option";
    }
    if (starts_with(what, arguments.c_str())) {
        return what.substr(arguments.size()) + ": no such options";
    }
    // "-c,--clock-ns: what", "--range: what": the long name, and what.
    const size_t colon = what.find(": ");
    if (colon == std::string::npos || what[0] != '-') return what;
    std::string option = what.substr(0, colon);
    const size_t comma = option.rfind(',');
    if (comma != std::string::npos) option = option.substr(comma + 1);
    const std::string problem = what.substr(colon + 2);
    const std::string takes = option_takes(option);
    if (problem.find("At Most") != std::string::npos) {
        return option + " is given more than once: give it once";
    }
    if (problem.find(" required ") != std::string::npos &&
        problem.find("missing") != std::string::npos) {
        return takes.empty() ? option + " needs a value" : option + " needs a value: " + takes;
    }
    if (takes.empty()) return option + ": " + problem;
    return option + ": " + problem + "; it takes " + takes;
}
