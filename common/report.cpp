// Messages on standard error in the command line's one form.
#include "common/report.h"

#include "common/control_escape.h"
#include "common/platform.h"

void report_error(const std::string& text) {
    const std::string line = "capmeter: " + escape_control_bytes(text) + "\n";
    platform_write_error(line.data(), line.size());
}
