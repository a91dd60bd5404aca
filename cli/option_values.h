// The checks of single option values: whole numbers in decimal digits,
// ranges read exactly, names from a list; their texts stay out of the help.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

// Whole numbers in decimal digits only; leading zeros dropped.
CLI::Validator decimal_number();

// low to high, read exactly: a number past the 64 bits is out of range.
CLI::Validator quiet_range(int64_t low, int64_t high);

// One of names, exactly.
CLI::Validator one_of(const std::vector<std::string>& names);
