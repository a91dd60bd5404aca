// Drivers and devices through libsigrok: DRIVER[:KEY=VALUE...] as
// sigrok-cli's -d takes it, each value read by the type libsigrok gives
// its key; and --scan, the devices each driver finds.
#include "device/sigrok_driver.h"

#include <cstdlib>

namespace {

struct DeviceChoice {
    std::string driver;
    std::vector<std::pair<std::string, std::string>> options;
};

std::string split_choice(const std::string& text, DeviceChoice* choice) {
    size_t at = text.find(':');
    choice->driver = text.substr(0, at);
    while (at != std::string::npos) {
        const size_t next = text.find(':', at + 1);
        const std::string item =
            text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        const size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0) {
            return "--device " + text + ": '" + item + "' is no KEY=VALUE";
        }
        choice->options.emplace_back(item.substr(0, equals), item.substr(equals + 1));
        at = next;
    }
    if (choice->driver.empty()) return "--device needs a driver's name (demo, fx2lafw, ...)";
    return "";
}

// A value as the key's type has it; null where it cannot be read.
GVariant* option_value(const struct sr_key_info* info, const std::string& value) {
    char* end = nullptr;
    switch (info->datatype) {
        case SR_T_STRING:
            return g_variant_new_string(value.c_str());
        case SR_T_BOOL:
            return g_variant_new_boolean(value.empty() || sr_parse_boolstring(value.c_str()));
        case SR_T_FLOAT: {
            const double number = strtod(value.c_str(), &end);
            return end != value.c_str() && *end == 0 ? g_variant_new_double(number) : nullptr;
        }
        case SR_T_INT32: {
            const long number = strtol(value.c_str(), &end, 10);
            return end != value.c_str() && *end == 0
                       ? g_variant_new_int32(static_cast<gint32>(number))
                       : nullptr;
        }
        case SR_T_UINT64: {
            uint64_t number = 0;
            return sr_parse_sizestring(value.c_str(), &number) == SR_OK
                       ? g_variant_new_uint64(number)
                       : nullptr;
        }
        default:
            return nullptr;
    }
}

void free_config(void* data) {
    struct sr_config* config = static_cast<struct sr_config*>(data);
    g_variant_unref(config->data);
    g_free(config);
}

std::string driver_names(struct sr_dev_driver** drivers) {
    std::string names;
    for (int i = 0; drivers != nullptr && drivers[i] != nullptr; ++i) {
        names += (i > 0 ? ", " : "") + std::string(drivers[i]->name);
    }
    return names;
}

// The driver's scan options, the KEY=VALUE it takes, unless info is one of
// them: empty then.
std::string scan_options_unless(const struct sr_dev_driver* driver,
                                const struct sr_key_info* info) {
    GArray* keys = sr_driver_scan_options_list(driver);
    std::string names;
    bool found = false;
    for (guint i = 0; keys != nullptr && i < keys->len; ++i) {
        const uint32_t key = g_array_index(keys, uint32_t, i);
        const struct sr_key_info* option = sr_key_info_get(SR_KEY_CONFIG, key);
        if (option == nullptr) continue;
        found = found || (info != nullptr && option->key == info->key);
        names += (names.empty() ? "" : ", ") + std::string(option->id);
    }
    if (keys != nullptr) g_array_free(keys, TRUE);
    if (found) return "";
    return names.empty() ? "none" : names;
}

}  // namespace

AnalyzerFault begin_sigrok(struct sr_context** context) {
    sr_log_loglevel_set(SR_LOG_NONE);
    if (sr_init(context) != SR_OK)
        return AnalyzerFault{kAnalyzerNotFound, "libsigrok failed to start"};
    return AnalyzerFault{};
}

AnalyzerFault scan_driver(struct sr_context* context, const std::string& text,
                          struct sr_dev_driver** driver, GSList** devices) {
    *devices = nullptr;
    *driver = nullptr;
    DeviceChoice choice;
    const std::string problem = split_choice(text, &choice);
    if (!problem.empty()) return AnalyzerFault{kAnalyzerUsage, problem};
    struct sr_dev_driver** drivers = sr_driver_list(context);
    for (int i = 0; drivers != nullptr && drivers[i] != nullptr; ++i) {
        if (choice.driver == drivers[i]->name) *driver = drivers[i];
    }
    if (*driver == nullptr) {
        return AnalyzerFault{kAnalyzerUsage, "no driver " + choice.driver +
                                                 "; the drivers: " + driver_names(drivers)};
    }
    GSList* options = nullptr;
    for (const auto& [key, value] : choice.options) {
        const struct sr_key_info* info = sr_key_info_name_get(SR_KEY_CONFIG, key.c_str());
        const std::string others = scan_options_unless(*driver, info);
        if (!others.empty()) {
            g_slist_free_full(options, free_config);
            return AnalyzerFault{kAnalyzerUsage, choice.driver + " takes no option " + key +
                                                     " (its options: " + others + ")"};
        }
        GVariant* data = info == nullptr ? nullptr : option_value(info, value);
        if (data == nullptr) {
            g_slist_free_full(options, free_config);
            return AnalyzerFault{kAnalyzerUsage,
                                 (info == nullptr ? "no option " + key : "a bad value for " + key)};
        }
        struct sr_config* config = g_new0(struct sr_config, 1);
        config->key = info->key;
        config->data = g_variant_ref_sink(data);
        options = g_slist_append(options, config);
    }
    if (sr_driver_init(context, *driver) != SR_OK) {
        g_slist_free_full(options, free_config);
        return AnalyzerFault{kAnalyzerNotFound, "the driver failed to start"};
    }
    *devices = sr_driver_scan(*driver, options);
    g_slist_free_full(options, free_config);
    if (*devices == nullptr) {
        return AnalyzerFault{kAnalyzerNotFound, "no device found"};
    }
    return AnalyzerFault{};
}

std::vector<std::string> logic_channels(const struct sr_dev_inst* device) {
    std::vector<std::string> names;
    for (GSList* l = sr_dev_inst_channels_get(device); l != nullptr; l = l->next) {
        const struct sr_channel* channel = static_cast<const struct sr_channel*>(l->data);
        if (channel->type != SR_CHANNEL_LOGIC || channel->index < 0) continue;
        const size_t index = static_cast<size_t>(channel->index);
        if (names.size() <= index) names.resize(index + 1);
        names[index] = channel->name;
    }
    return names;
}

bool analyzer_support() {
    return true;
}

const char kNoAnalyzerSupport[] = "";

AnalyzerFault scan_analyzers(const std::string& choice, std::vector<FoundDevice>* found) {
    struct sr_context* context = nullptr;
    AnalyzerFault fault = begin_sigrok(&context);
    if (fault.kind != kAnalyzerFine) return fault;
    std::vector<std::string> choices;
    if (!choice.empty()) {
        choices.push_back(choice);
    } else {
        struct sr_dev_driver** drivers = sr_driver_list(context);
        for (int i = 0; drivers != nullptr && drivers[i] != nullptr; ++i) {
            choices.push_back(drivers[i]->name);
        }
    }
    for (const std::string& one : choices) {
        struct sr_dev_driver* driver = nullptr;
        GSList* devices = nullptr;
        const AnalyzerFault scanned = scan_driver(context, one, &driver, &devices);
        // Every driver is asked; one that finds nothing says nothing.
        if (scanned.kind == kAnalyzerUsage) fault = scanned;
        for (GSList* l = devices; l != nullptr; l = l->next) {
            const struct sr_dev_inst* device = static_cast<const struct sr_dev_inst*>(l->data);
            FoundDevice d;
            d.driver = driver->name;
            const char* conn = sr_dev_inst_connid_get(device);
            d.connection = conn != nullptr ? conn : "";
            const char* vendor = sr_dev_inst_vendor_get(device);
            const char* model = sr_dev_inst_model_get(device);
            d.vendor = vendor != nullptr ? vendor : "";
            d.model = model != nullptr ? model : "";
            d.channels = logic_channels(device);
            found->push_back(d);
        }
        g_slist_free(devices);
    }
    sr_exit(context);
    return fault;
}
