// app/: the entry and the operator's front end, the range menu.
// The main loop and the range menu.
#pragma once

// The choice that ends the program.
constexpr int kExitChoice = 5;

// The menu below the upper separator: the title (external_table: the range
// table file was found), the registered slots up to the first gap, the exit
// line and the lower separator.
void print_range_list(bool external_table);

// One menu cycle: rebuilds the range table, lists it, reads one choice and
// measures, reports an unusable choice, or ends. Returns kExitChoice when the
// operator chose to end (or standard input has ended), otherwise 0.
int show_range_menu();

// Runs menu cycles until one returns kExitChoice; returns the exit status 0.
int run_main_loop();
