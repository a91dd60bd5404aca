// Acquisitions through libsigrok: the device --device names found and opened,
// its rate, bounds and trigger set, and its logic packets handed on as the
// pieces of a capture while libsigrok's session runs.
#include <cstring>

#include "device/sigrok_driver.h"

struct Analyzer {
    struct sr_context* context = nullptr;
    struct sr_dev_driver* driver = nullptr;
    struct sr_dev_inst* device = nullptr;
    bool opened = false;
    AnalyzerRequest request;
    AnalyzerSetup setup;
};

namespace {

std::string channel_list(const std::vector<std::string>& channels) {
    std::string list;
    for (size_t i = 0; i < channels.size(); ++i) list += (i > 0 ? ", " : "") + channels[i];
    return list;
}

// A marker among the device's logic channels, by name or by number.
bool find_channel(const std::vector<std::string>& channels, MarkerPick* pick) {
    for (size_t i = 0; i < channels.size(); ++i) {
        if (pick->name.empty() ? static_cast<int64_t>(i) == pick->bit : channels[i] == pick->name) {
            pick->bit = static_cast<int64_t>(i);
            pick->name = channels[i];
            return true;
        }
    }
    return false;
}

AnalyzerFault set_uint64(Analyzer* a, uint32_t key, uint64_t value, const char* what) {
    if (sr_config_set(a->device, nullptr, key, g_variant_new_uint64(value)) != SR_OK) {
        return AnalyzerFault{kAnalyzerUsage, "the device refuses " + std::string(what)};
    }
    return AnalyzerFault{};
}

// The device's rate, bounds and analog channels (off: only logic samples
// are measured).
AnalyzerFault configure(Analyzer* a) {
    const AnalyzerRequest& r = a->request;
    for (GSList* l = sr_dev_inst_channels_get(a->device); l != nullptr; l = l->next) {
        struct sr_channel* channel = static_cast<struct sr_channel*>(l->data);
        sr_dev_channel_enable(channel, channel->type == SR_CHANNEL_LOGIC);
    }
    AnalyzerFault fault;
    if (r.sample_rate_hz > 0) {
        fault = set_uint64(a, SR_CONF_SAMPLERATE, r.sample_rate_hz, "the sample rate");
    }
    if (fault.kind == kAnalyzerFine && r.samples > 0) {
        fault = set_uint64(a, SR_CONF_LIMIT_SAMPLES, r.samples, "--samples");
    }
    if (fault.kind == kAnalyzerFine && r.time_ms > 0) {
        fault = set_uint64(a, SR_CONF_LIMIT_MSEC, r.time_ms, "--time");
    }
    if (fault.kind != kAnalyzerFine) return fault;
    if (r.trigger && !sr_dev_has_option(a->device, SR_CONF_TRIGGER_MATCH)) {
        return AnalyzerFault{kAnalyzerUsage, "--trigger: the device has no trigger"};
    }
    // The trigger's edge is to begin the samples, not a share of them.
    if (r.trigger && sr_dev_has_option(a->device, SR_CONF_CAPTURE_RATIO)) {
        sr_config_set(a->device, nullptr, SR_CONF_CAPTURE_RATIO, g_variant_new_uint64(0));
    }
    GVariant* rate = nullptr;
    if (sr_config_get(a->driver, a->device, nullptr, SR_CONF_SAMPLERATE, &rate) == SR_OK) {
        a->setup.sample_rate_hz = g_variant_get_uint64(rate);
        g_variant_unref(rate);
    }
    if (a->setup.sample_rate_hz == 0) {
        return AnalyzerFault{kAnalyzerUsage,
                             "the device reports no sample rate: give --samplerate"};
    }
    return AnalyzerFault{};
}

// One acquisition's state, as libsigrok's callbacks see it.
struct Acquisition {
    Analyzer* analyzer;
    struct sr_session* session;
    PieceConsumer consume;
    void* consume_context;
    bool (*stop)(void*);
    void* stop_context;
    bool enough = false;   // the consumer has all it needs, or stop said so
    bool ended = false;    // the device sent its end
    uint64_t samples = 0;  // handed on
    // With a trigger: nothing is handed on before its packet but the last
    // sample, which goes first.
    bool waiting_for_trigger = false;
    std::vector<unsigned char> last_sample = {};
    bool before_first = false;  // no sample came before the trigger
    int other_unit = 0;         // the unit size of samples that did not fit
};

void hand_on(Acquisition* q, const unsigned char* bytes, size_t length) {
    if (q->enough || length == 0) return;
    q->samples += length / static_cast<size_t>(q->analyzer->setup.unit_size);
    if (q->consume(q->consume_context, bytes, length)) {
        q->enough = true;
        sr_session_stop(q->session);
    }
}

// The sample before the first after the trigger, where none came before
// it: the first with its start marker not yet active.
void hand_on_sample_before(Acquisition* q, const unsigned char* first) {
    const AnalyzerSetup& s = q->analyzer->setup;
    std::vector<unsigned char> before(first, first + s.unit_size);
    const unsigned char bit = static_cast<unsigned char>(1u << (s.start.bit % 8));
    unsigned char& byte = before[static_cast<size_t>(s.start.bit / 8)];
    byte = s.start.active_low ? static_cast<unsigned char>(byte | bit)
                              : static_cast<unsigned char>(byte & ~bit);
    hand_on(q, before.data(), before.size());
}

void take_logic(Acquisition* q, const struct sr_datafeed_logic* logic) {
    const size_t unit = static_cast<size_t>(q->analyzer->setup.unit_size);
    const unsigned char* bytes = static_cast<const unsigned char*>(logic->data);
    size_t length = static_cast<size_t>(logic->length) / unit * unit;
    if (logic->unitsize != unit) {
        // The samples' layout is not the one the markers were found in.
        q->other_unit = logic->unitsize;
        q->enough = true;
        sr_session_stop(q->session);
        return;
    }
    if (length == 0 || q->enough) return;
    if (q->waiting_for_trigger) {
        q->last_sample.assign(bytes + length - unit, bytes + length);
        return;
    }
    if (q->before_first) {
        q->before_first = false;
        hand_on_sample_before(q, bytes);
    }
    hand_on(q, bytes, length);
}

void take_packet(const struct sr_dev_inst*, const struct sr_datafeed_packet* packet, void* data) {
    Acquisition* q = static_cast<Acquisition*>(data);
    switch (packet->type) {
        case SR_DF_LOGIC:
            take_logic(q, static_cast<const struct sr_datafeed_logic*>(packet->payload));
            break;
        case SR_DF_TRIGGER:
            if (!q->waiting_for_trigger) break;
            q->waiting_for_trigger = false;
            if (q->last_sample.empty()) {
                q->before_first = true;
            } else {
                hand_on(q, q->last_sample.data(), q->last_sample.size());
            }
            break;
        case SR_DF_END:
            q->ended = true;
            break;
        default:
            break;
    }
}

gboolean poll_stop(gpointer data) {
    Acquisition* q = static_cast<Acquisition*>(data);
    if (!q->enough && q->stop != nullptr && q->stop(q->stop_context)) {
        q->enough = true;
        sr_session_stop(q->session);
    }
    return G_SOURCE_CONTINUE;
}

// The trigger: the start marker's channel at its edge. The session uses it
// but does not own it: the caller frees it once the session is gone.
struct sr_trigger* set_trigger(Analyzer* a, struct sr_session* session) {
    struct sr_trigger* trigger = sr_trigger_new("capmeter");
    struct sr_trigger_stage* stage = sr_trigger_stage_add(trigger);
    for (GSList* l = sr_dev_inst_channels_get(a->device); l != nullptr; l = l->next) {
        struct sr_channel* channel = static_cast<struct sr_channel*>(l->data);
        if (channel->type == SR_CHANNEL_LOGIC && channel->index == a->setup.start.bit) {
            sr_trigger_match_add(stage, channel,
                                 a->setup.start.active_low ? SR_TRIGGER_FALLING : SR_TRIGGER_RISING,
                                 0);
        }
    }
    sr_session_trigger_set(session, trigger);
    return trigger;
}

}  // namespace

AnalyzerFault open_analyzer(const AnalyzerRequest& request, Analyzer** analyzer,
                            AnalyzerSetup* setup) {
    *analyzer = nullptr;
    Analyzer* a = new Analyzer;
    a->request = request;
    GSList* devices = nullptr;
    AnalyzerFault fault = begin_sigrok(&a->context);
    if (fault.kind == kAnalyzerFine)
        fault = scan_driver(a->context, request.choice, &a->driver, &devices);
    if (fault.kind == kAnalyzerFine) {
        a->device = static_cast<struct sr_dev_inst*>(devices->data);
        const std::vector<std::string> channels = logic_channels(a->device);
        a->setup.start = request.start;
        a->setup.end = request.end;
        for (MarkerPick* pick : {&a->setup.start, &a->setup.end}) {
            if (fault.kind == kAnalyzerFine && !find_channel(channels, pick)) {
                const std::string which =
                    pick->name.empty() ? "channel " + std::to_string(pick->bit) : pick->name;
                fault =
                    AnalyzerFault{kAnalyzerUsage, "the device has no " + which +
                                                      "; its channels: " + channel_list(channels)};
            }
        }
        a->setup.unit_size = static_cast<int>((channels.size() + 7) / 8);
    }
    g_slist_free(devices);
    if (fault.kind == kAnalyzerFine && sr_dev_open(a->device) != SR_OK) {
        fault = AnalyzerFault{kAnalyzerNotFound, "the device cannot be opened"};
    } else if (fault.kind == kAnalyzerFine) {
        a->opened = true;
        fault = configure(a);
    }
    if (fault.kind != kAnalyzerFine) {
        close_analyzer(a);
        return fault;
    }
    *setup = a->setup;
    *analyzer = a;
    return fault;
}

AnalyzerFault acquire_samples(Analyzer* a, PieceConsumer consume, void* consume_context,
                              bool (*stop)(void* context), void* stop_context) {
    Acquisition q{a, nullptr, consume, consume_context, stop, stop_context};
    q.waiting_for_trigger = a->request.trigger;
    if (sr_session_new(a->context, &q.session) != SR_OK) {
        return AnalyzerFault{kAnalyzerNotFound, "libsigrok cannot start a session"};
    }
    sr_session_dev_add(q.session, a->device);
    sr_session_datafeed_callback_add(q.session, take_packet, &q);
    struct sr_trigger* trigger = a->request.trigger ? set_trigger(a, q.session) : nullptr;
    AnalyzerFault fault;
    if (sr_session_start(q.session) != SR_OK) {
        fault = AnalyzerFault{kAnalyzerLost, "the device does not start acquiring"};
    } else {
        const guint poll = g_timeout_add(20, poll_stop, &q);
        const int ran = sr_session_run(q.session);
        g_source_remove(poll);
        const uint64_t bound = a->request.samples;
        if (q.other_unit != 0) {
            fault = AnalyzerFault{kAnalyzerLost,
                                  "the device sent samples of " + std::to_string(q.other_unit) +
                                      " bytes, not of " + std::to_string(a->setup.unit_size)};
        } else if (ran != SR_OK && !q.enough) {
            fault = AnalyzerFault{kAnalyzerLost, "the acquisition failed"};
        } else if (!q.enough && bound > 0 && q.samples < bound && !a->request.trigger) {
            fault = AnalyzerFault{kAnalyzerLost, std::string("the device stopped after ") +
                                                     std::to_string(q.samples) + " of " +
                                                     std::to_string(bound) + " samples"};
        } else if (!q.enough && bound == 0 && a->request.time_ms == 0 && a->request.endless) {
            fault = AnalyzerFault{kAnalyzerLost, "the device stopped sending samples"};
        }
    }
    sr_session_destroy(q.session);
    if (trigger != nullptr) sr_trigger_free(trigger);
    return fault;
}

void close_analyzer(Analyzer* a) {
    if (a == nullptr) return;
    if (a->opened) sr_dev_close(a->device);
    if (a->context != nullptr) sr_exit(a->context);
    delete a;
}
