// The checks of the command line's options taken together, which the
// option library cannot see: options that exclude or need each other, a
// raw sample's bits, the picture's path. Shared by the option parsing only.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command_options.h"

// The options that the checks after parsing ask about.
struct GivenOptions {
    CLI::Option* start_bit;
    CLI::Option* end_bit;
    CLI::Option* start_signal;
    CLI::Option* end_signal;
    CLI::Option* plot;
    CLI::Option* nominal;
    CLI::Option* tolerance;
    CLI::Option* limits;
    CLI::Option* clock_ns;
    CLI::Option* sample_rate;
    CLI::Option* name;
    CLI::Option* count;
    CLI::Option* patterns;
    CLI::Option* settle;
    CLI::Option* ref_tolerance;
    CLI::Option* decision;
    CLI::Option* existing;
    CLI::Option* samples;
    CLI::Option* time;
};

// Whether --decision asks for guarded acceptance.
bool guarded_decision(const GivenOptions& given);

// What is wrong with options as parsed; empty when nothing is.
std::string options_problem(const CommandOptions& options, const GivenOptions& given);
