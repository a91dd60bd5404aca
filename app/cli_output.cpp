// What the writers of every format share.
#include "app/cli_output.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/platform.h"
#include "measure/range_table.h"

const OutputWriter& output_writer(OutputFormat format) {
    switch (format) {
        case kFormatJson:
            return kJsonWriter;
        case kFormatCsv:
            return kCsvWriter;
        default:
            return kTextWriter;
    }
}

void write_utf8(const std::string& text) {
    platform_write_utf8_output(text.data(), text.size());
}

std::string message_utf8(const Failure& failure) {
    return failure.shift_jis ? platform_sjis_to_utf8(failure.message) : failure.message;
}

std::string range_name_utf8(int index) {
    return platform_sjis_to_utf8(g_range_table[index].name);
}

std::string number_text(double value) {
    // The shortest form that reads back as the same double, as JSON has it.
    return std::isfinite(value) ? nlohmann::json(value).dump() : "";
}
