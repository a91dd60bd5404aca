// Messages on standard error in the command line's one form.
#include "common/report.h"

#include "common/control_escape.h"
#include "common/messages.h"
#include "common/platform.h"

namespace {

void write_error_line(const std::string& text) {
    const std::string line = "capmeter: " + escape_control_bytes(text) + "\n";
    platform_write_error(line.data(), line.size());
}

}  // namespace

void report_error(const std::string& text) {
    write_error_line(user_message(text));
}

void report_error_about(const std::string& name, const std::string& text) {
    write_error_line(name + ": " + user_message(text));
}
