// capmeter: measures a capacitance from the delay recorded in a capture.
// Without arguments it is the operator's range menu, with them the command
// line for scripts.
#include "app/range_menu.h"
#include "cli/command_line.h"
#include "common/platform.h"

int main(int argc, char** argv) {
    platform_console_open();
    const int status = argc > 1 ? run_command_line(argc, argv) : run_main_loop();
    platform_console_close();
    return status;
}
