// What the command line asks a run to do, and the paths of its fixed-name
// files.
#include "cli/command_options.h"

#include <algorithm>

const char* const kDefaultWatchPatterns[2] = {"*.bin", "*.vcd"};

size_t part_count(const CommandOptions& options) {
    const size_t named = options.end_signals.size();
    const size_t bits = options.end_bits.size();
    return std::max<size_t>(1, std::max(named, bits));
}

std::vector<std::string> part_channels(const CommandOptions& options) {
    std::vector<std::string> channels;
    if (part_count(options) < 2) return channels;
    if (!options.end_signals.empty()) return options.end_signals;
    for (const int64_t bit : options.end_bits) channels.push_back(std::to_string(bit));
    return channels;
}

std::string path_in(const std::string& dir, const char* name) {
    if (dir.empty()) return name;
    if (dir.back() == '/' || dir.back() == '\\') return dir + name;
    return dir + "/" + name;
}
