// The console front end: the menu of range resistors, the operator's choice
// and the loop around it.
#include "app/range_menu.h"

#include "common/console.h"
#include "common/decimal.h"
#include "measure/measurement.h"
#include "measure/range_table.h"
#include "settings/range_table_file.h"

namespace {

// ---------------------------------------------------------------------------
// Texts of the menu, in Shift-JIS
// ---------------------------------------------------------------------------

const char kSeparator[] = "================================\n";
// " レンジ抵抗選択       \n"
const char kTitleBuiltin[] = " \x83\x8C\x83\x93\x83W\x92\xEF\x8DR\x91I\x91\xF0       \n";
// " レンジ抵抗選択(外部)  \n"
const char kTitleExternal[] = " \x83\x8C\x83\x93\x83W\x92\xEF\x8DR\x91I\x91\xF0(\x8AO\x95\x94)  \n";
// " 5. 終了\n"
const char kExitLine[] = " 5. \x8FI\x97\xB9\n";
}  // namespace

void print_range_list(bool external_table) {
    console_printf("%s", external_table ? kTitleExternal : kTitleBuiltin);
    // The list stops at the first gap: a slot behind it is not shown, though
    // it can still be chosen.
    for (int index = 0; index < kMaxRangeSlots && is_registered(index); ++index) {
        console_printf(" %d. %s\n", index, g_range_table[index].name);
    }
    console_printf("\n%s%s\n", kExitLine, kSeparator);
}

int show_range_menu() {
    init_builtin_ranges();
    console_printf("%s", kSeparator);
    const bool external_table = load_range_table_file() != -1;
    print_range_list(external_table);

    char line[kLineBufferSize];
    // At the end of input no choice can come any more: end as choice 5 does.
    if (!console_read_line(line, sizeof line)) return kExitChoice;
    const int choice = parse_int(line);
    if (choice == kExitChoice) return kExitChoice;
    if (!is_registered(choice)) {
        console_printf("%s\n", kRangeNotRegisteredText);
        wait_for_key();
        return 0;
    }
    measure_capacitance(choice);
    return 0;
}

int run_main_loop() {
    while (show_range_menu() != kExitChoice) {
    }
    return 0;
}
