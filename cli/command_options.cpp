// What the command line asks a run to do, and the paths of its fixed-name
// files.
#include "cli/command_options.h"

const char* const kDefaultWatchPatterns[2] = {"*.bin", "*.vcd"};

std::string path_in(const std::string& dir, const char* name) {
    if (dir.empty()) return name;
    if (dir.back() == '/' || dir.back() == '\\') return dir + name;
    return dir + "/" + name;
}
