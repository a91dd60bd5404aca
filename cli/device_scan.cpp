// --scan: the devices found, one line each: in text the driver (with its
// connection), the model and the channel names; in json an object a
// device; in csv a row a device, the channels joined by blanks.
#include "cli/device_scan.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "common/report.h"
#include "device/analyzer.h"
#include "output/output_writer.h"

namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) text += (i > 0 ? " " : "") + words[i];
    return text;
}

std::string model_of(const FoundDevice& d) {
    if (d.vendor.empty()) return d.model;
    return d.model.empty() ? d.vendor : d.vendor + " " + d.model;
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string device_line(OutputFormat format, const FoundDevice& d) {
    if (format == kFormatJson) {
        nlohmann::ordered_json record;
        record["driver"] = d.driver;
        record["connection"] =
            d.connection.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.connection);
        record["vendor"] = d.vendor;
        record["model"] = d.model;
        record["channels"] = d.channels;
        return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    if (format == kFormatCsv) {
        return csv_field(d.driver) + "," + csv_field(d.connection) + "," + csv_field(model_of(d)) +
               "," + csv_field(joined(d.channels)) + "\n";
    }
    const std::string where = d.connection.empty() ? "" : " (conn=" + d.connection + ")";
    return d.driver + where + ": " + model_of(d) + ", channels " + joined(d.channels) + "\n";
}

}  // namespace

int scan_devices(const CommandOptions& options) {
    std::vector<FoundDevice> found;
    const AnalyzerFault fault = scan_analyzers(options.device, &found);
    if (fault.kind == kAnalyzerUsage) {
        report_error("--device " + options.device + ": " + fault.message);
        return kStatusUsage;
    }
    std::string text = options.format == kFormatCsv ? "driver,connection,model,channels\n" : "";
    for (const FoundDevice& device : found) text += device_line(options.format, device);
    write_utf8(text);
    if (found.empty()) {
        report_error(options.device.empty() ? "no logic analyzer found"
                                            : "--device " + options.device + ": no device found");
        return kStatusCaptureUnreadable;
    }
    return kStatusMeasured;
}
