// Saleae Logic 2's binary export of digital channels as a capture kind: a
// folder holding one file a channel, digital_N.bin (each read by
// saleae_channel). Between two chunks of a file there is no data: the
// level is unknown there (the marker's idle level), and the next chunk
// starts at its own initial state. The two marker files are read side by
// side, a buffer each, their events in order of time, and each transition
// the scan needs goes to the nearest sample from the export's begin time on
// the grid of the clock. The recording ends with the sample of its end
// time.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "measure/capture.h"
#include "measure/capture_source.h"
#include "measure/exact_value.h"
#include "measure/saleae_channel.h"
#include "measure/time_grid.h"

namespace {

// The channels looked for where a folder is asked whether it is an
// export, and listed where a marker's file is missing.
constexpr int kMostChannels = 64;

struct SaleaeState {
    SourceRequest request;
    SampleSink* sink;
    LevelFeed feed;
    SourceResult result;
    bool failed = false;
    SaleaeChannel channels[2];
    int count = 2;  // 1 where start and end are one channel
    uint16_t idle_high = 0;
    double origin = 0.0;
    GridScale scale;
};

bool fail(SaleaeState* s, const SaleaeChannel& c, const std::string& what) {
    if (!s->failed) s->result = SourceResult{kSourceMalformed, c.name + ": " + what};
    s->failed = true;
    return false;
}

// A channel's file at fault: what is wrong with it.
bool channel_failed(SaleaeState* s, const SaleaeChannel& c) {
    return fail(s, c, c.problem);
}

bool next_event(SaleaeState* s, SaleaeChannel* c) {
    return next_channel_event(c) || channel_failed(s, *c);
}

std::string file_of(const char* folder, int64_t channel) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + "digital_" + std::to_string(channel) + ".bin";
}

// A folder as given, without the separators after its name ("export/"),
// which not every system's look-up takes.
std::string folder_of(const char* name) {
    std::string folder = name;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') &&
           folder[folder.size() - 2] != ':') {
        folder.pop_back();
    }
    return folder;
}

bool claims_export_name(const std::string& given) {
    const std::string name = folder_of(given.c_str());
    if (name == "-" || platform_path_kind(name.c_str()) != kPathFolder) return false;
    for (int n = 0; n < kMostChannels; ++n) {
        if (platform_path_kind(file_of(name.c_str(), n).c_str()) == kPathRegular) return true;
    }
    return false;
}

std::string check_export(const SourceRequest& request) {
    // Two marker files are read side by side, one pair.
    if (!request.parts.empty()) {
        return "several parts are not measured in a Saleae binary export: give one end marker "
               "(--end-bit)";
    }
    if (!request.start.name.empty() || !request.end.name.empty()) {
        return "a Saleae binary export names its channels by number: pick the marker channels "
               "with --start-bit and --end-bit (digital_N.bin is channel N)";
    }
    return "";
}

void* begin_export(const SourceRequest& request, SampleSink* sink) {
    SaleaeState* s = new SaleaeState{};
    s->request = request;
    s->sink = sink;
    s->result = SourceResult{kSourceRead, ""};
    s->count = request.start.bit == request.end.bit ? 1 : 2;
    const uint16_t end_mask = s->count == 1 ? 1 : 2;
    begin_sample_sink(sink, 2, 1, end_mask);
    s->result.start_mask = 1;
    s->result.end_mask = end_mask;
    s->result.start_name = "digital_" + std::to_string(request.start.bit);
    s->result.end_name = "digital_" + std::to_string(request.end.bit);
    s->idle_high = static_cast<uint16_t>((request.start.active_low ? 1 : 0) |
                                         (end_mask == 2 && request.end.active_low ? 2 : 0));
    s->feed = LevelFeed{sink, 0, s->idle_high, false};
    s->scale = grid_scale(TimeUnit{1, 1}, kTimeIsInstant, request.clock_period);
    return s;
}

// The channels in the folder, for the message of a missing one.
std::string channels_present(const char* folder) {
    std::string list;
    for (int n = 0; n < kMostChannels; ++n) {
        if (platform_path_kind(file_of(folder, n).c_str()) != kPathRegular) continue;
        list += (list.empty() ? "" : ", ") + std::string("digital_") + std::to_string(n) + ".bin";
    }
    return list.empty() ? "none" : list;
}

bool open_channel(SaleaeState* s, const char* folder, int index, const MarkerPick& pick,
                  const char* role) {
    SaleaeChannel* c = &s->channels[index];
    c->name = "digital_" + std::to_string(pick.bit) + ".bin";
    const std::string path = file_of(folder, pick.bit);
    if (pick.bit < 0 || platform_path_kind(path.c_str()) == kPathMissing) {
        s->result = SourceResult{kSourceSignalNotFound,
                                 "the " + std::string(role) + "'s file " + c->name +
                                     " is not in the export; it holds " + channels_present(folder)};
        s->failed = true;
        return false;
    }
    std::string reason;
    c->file = platform_open_regular_file_why(path.c_str(), "rb", false, &reason);
    if (c->file == nullptr) return fail(s, *c, reason);
    if (!read_channel_header(c)) return channel_failed(s, *c);
    return next_event(s, c);
}

// The marker levels at the channels' current levels.
void set_levels(SaleaeState* s, int index, uint8_t level) {
    const uint16_t role = index == 0 ? 1 : 2;
    uint16_t bits = level == kSaleaeHigh ? role : 0;
    if (level == kSaleaeUnknown) bits = static_cast<uint16_t>(s->idle_high & role);
    s->feed.value = static_cast<uint16_t>((s->feed.value & ~role) | bits);
}

bool place(SaleaeState* s, const SaleaeChannel& c, double time, int64_t* position) {
    const GridSample at = instant_on_grid_quick(time, s->origin, s->scale);
    if (!at.in_range) {
        // Off the grid: past its end, or so near half way between two
        // samples that the nearest cannot be told (a clock of half the
        // export's rate puts every other transition there).
        const double samples = (time - s->origin) * s->scale.samples_per_unit;
        if (samples < 0x1p61) {
            return fail(s, c,
                        "time out of range: the time " + shortest_decimal_text(time) +
                            " s lies half way between two samples of the clock; give the "
                            "export's own sample rate");
        }
        return fail(s, c, "time out of range");
    }
    *position = at.sample;
    return true;
}

// Whether the scan needs the sample of channel index's next event, or
// can take it for its level alone.
bool needs_sample(const SaleaeState& s, int index) {
    const MarkerNeeds needs = markers_needed(s.feed);
    return index == 0 ? needs.start : needs.end;
}

// Both files side by side, each event in order of time.
bool read_events(SaleaeState* s) {
    SaleaeChannel* a = &s->channels[0];
    SaleaeChannel* b = &s->channels[1];
    s->origin = a->begin;
    if (s->count == 2 && b->begin < a->begin) s->origin = b->begin;
    for (;;) {
        int index = 0;
        if (s->count == 2 &&
            (a->stage == kChannelDone || (b->stage != kChannelDone && b->time < a->time))) {
            index = 1;
        }
        SaleaeChannel* c = &s->channels[index];
        if (c->stage == kChannelDone) break;
        const bool done = level_feed_done(s->feed);
        if (!done && !needs_sample(*s, index)) {
            set_levels(s, index, c->next_level);
            if (c->stage != kTransitions) {
                if (!next_event(s, c)) return false;
                continue;
            }
            // Those before the other channel's next event, which comes
            // first at an equal time where it is channel 0.
            const SaleaeChannel& other = s->channels[1 - index];
            const double next = other.stage == kChannelDone ? HUGE_VAL : other.time;
            skip_channel_transitions(c, index == 1 ? next : std::nextafter(next, HUGE_VAL));
            set_levels(s, index, c->level);
            if (!next_event(s, c)) return false;
            continue;
        }
        if (!done) {
            int64_t position = 0;
            if (!place(s, *c, c->time, &position)) return false;
            feed_levels_until(&s->feed, position);
        }
        set_levels(s, index, c->next_level);
        if (c->stage == kTransitions && level_feed_done(s->feed)) {
            if (!check_channel_transitions(c)) return channel_failed(s, *c);
            continue;
        }
        if (!next_event(s, c)) return false;
    }
    // The samples up to the last change of either channel, as placing each
    // change hands them on: a change taken for its level alone has not.
    if (!level_feed_done(s->feed)) {
        const SaleaeChannel* latest = s->count == 2 && b->last > a->last ? b : a;
        int64_t position = 0;
        if (!place(s, *latest, latest->last, &position)) return false;
        feed_levels_until(&s->feed, position);
    }
    double end = a->end;
    if (s->count == 2 && b->end > end) end = b->end;
    int64_t last = 0;
    if (!level_feed_done(s->feed)) {
        if (!place(s, *a, end, &last)) return false;
        feed_levels_until(&s->feed, last + 1);
    }
    return true;
}

// A capture given as one file or a stream, not the export's folder.
bool refuse_one_file(SaleaeState* s) {
    s->result = SourceResult{kSourceMalformed,
                             "a Saleae binary export is read from its folder, which holds "
                             "digital_0.bin, digital_1.bin, ...: give the folder"};
    s->failed = true;
    return true;
}

bool read_export(void* state, const char* given) {
    SaleaeState* s = static_cast<SaleaeState*>(state);
    const std::string name = folder_of(given);
    const char* folder = name.c_str();
    if (platform_path_kind(folder) != kPathFolder) return refuse_one_file(s);
    if (open_channel(s, folder, 0, s->request.start, "start marker") &&
        (s->count == 1 || open_channel(s, folder, 1, s->request.end, "end marker"))) {
        read_events(s);
    }
    return true;
}

// One of the export's files by itself (known by its <SALEAE>), or
// anything on standard input, is refused: the export is its folder.
bool take_no_piece(void* state, const unsigned char*, size_t) {
    return refuse_one_file(static_cast<SaleaeState*>(state));
}

bool claims_export_file(const unsigned char* bytes, size_t size) {
    return size >= 8 && memcmp(bytes, "<SALEAE>", 8) == 0;
}

SourceResult end_export(void* state, bool read_through) {
    SaleaeState* s = static_cast<SaleaeState*>(state);
    SourceResult result = s->result;
    if (!read_through && !s->failed) result = SourceResult{kSourceReadFailed, ""};
    for (SaleaeChannel& c : s->channels) {
        if (c.file != nullptr) fclose(c.file);
    }
    delete s;
    return result;
}

}  // namespace

const CaptureKind kSaleaeCaptureKind = {
    "saleae",     kCapturePieceBytes, claims_export_name, claims_export_file, check_export,
    begin_export, take_no_piece,      end_export,         read_export,
};
