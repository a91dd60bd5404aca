// capmeter: measures a capacitance from the delay recorded in a capture.
// The command line is not read; the exit status is always 0.
#include "app/range_menu.h"
#include "common/platform.h"

int main() {
    platform_console_open();
    const int status = run_main_loop();
    platform_console_close();
    return status;
}
