// What the writers of every format share.
#include "output/output_writer.h"

#include <cmath>
#include <cstdio>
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

void report_outcome_failure(const OutputRun& run, const CaptureName& name,
                            const CaptureOutcome& outcome) {
    const std::vector<std::string>& channels = run.settings.channels;
    if (channels.empty()) return report_failure(name, outcome.failure);
    if (!outcome.failure.of_part) {
        if (outcome.part == 0) report_failure(name, outcome.failure);
        return;
    }
    const std::string channel = ": channel " + channels[static_cast<size_t>(outcome.part)];
    report_failure(CaptureName{name.bytes + channel, name.utf8 + channel}, outcome.failure);
}

bool standard_output_failed() {
    return platform_output_failed();
}

std::string message_utf8(const Failure& failure) {
    return failure.shift_jis ? platform_sjis_to_utf8(failure.message) : failure.message;
}

std::string range_name_utf8(int index) {
    return platform_sjis_to_utf8(g_range_table[index].name);
}

void append_number(std::string* out, double value) {
    if (!std::isfinite(value)) return;
    // The shortest form that reads back as the same double, byte for byte
    // as JSON dumps it: the library's own conversion that its dump calls,
    // without a JSON value and a string made for every number.
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    out->append(digits, static_cast<size_t>(end - digits));
}

std::string statistic(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    // Every digit, however many: a wild calibration gives hundreds.
    const int length = snprintf(nullptr, 0, "%1.*f", decimals, value);
    std::string text(static_cast<size_t>(length), '\0');
    snprintf(&text[0], text.size() + 1, "%1.*f", decimals, value);
    return text;
}

std::string number_text(double value) {
    std::string text;
    append_number(&text, value);
    return text;
}

void report_failure(const CaptureName& name, const Failure& failure) {
    if (!failure.shift_jis) {
        report_error_about(name.bytes, failure.hint.empty()
                                           ? failure.message
                                           : failure.message + "; " + failure.hint);
        return;
    }
    std::string message = failure.message;
    if (platform_error_speaks_utf8()) message = platform_sjis_to_utf8(message);
    report_error_about(name.bytes, message);
}
