// The libsigrok side shared by the scan and the acquisition: a driver
// found by its name, its KEY=VALUE options made libsigrok's, its devices.
#pragma once

#include <libsigrok/libsigrok.h>

#include <string>
#include <vector>

#include "device/analyzer.h"

// A libsigrok context for one request, with its log kept quiet: the tool
// says what went wrong in its own words.
AnalyzerFault begin_sigrok(struct sr_context** context);

// The devices that the driver named in choice (DRIVER[:KEY=VALUE...]) finds: its scan
// options given; *driver set where the driver exists.
AnalyzerFault scan_driver(struct sr_context* context, const std::string& choice,
                          struct sr_dev_driver** driver, GSList** devices);

// A device's logic channels by number, with their names.
std::vector<std::string> logic_channels(const struct sr_dev_inst* device);
