// Saleae Logic 2's binary export of digital channels as a capture kind: a
// folder holding one file a channel, digital_N.bin. Each file is
//   "<SALEAE>", int32 version, int32 type (0 digital, 1 analog), then
//   version 0: uint32 initial_state, double begin_time, double end_time,
//              uint64 num_transitions, num_transitions doubles;
//   version 1: uint64 chunk_count, and for each chunk uint32
//              initial_state, double sample_rate, double begin_time,
//              double end_time, uint64 num_transitions, num_transitions
//              doubles;
// little-endian, the times in seconds, each transition the signal's change
// to the other level. Between two chunks there is no data: the level is
// unknown there (the marker's idle level), and the next chunk starts at its
// own initial state. The two marker files are read side by side, a buffer
// each, and each transition goes to the nearest sample from the export's
// begin time on the grid of the clock. The recording ends with the sample
// of its end time.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "measure/capture.h"
#include "measure/capture_source.h"
#include "measure/time_grid.h"

namespace {

// The channels looked for where a folder is asked whether it is an
// export, and listed where a marker's file is missing.
constexpr int kMostChannels = 64;
constexpr size_t kBufferBytes = size_t{64} << 10;

enum Level : uint8_t { kLow = 0, kHigh = 1, kUnknown = 2 };
enum Stage { kChunkHeader, kTransitions, kChunkEnd, kDone };

// One channel's file, read a buffer at a time, as the events it makes: the
// level at a chunk's begin, each transition, unknown at a chunk's end where
// another chunk follows.
struct Channel {
    std::string name;  // digital_N.bin, for the messages
    FILE* file = nullptr;
    unsigned char buffer[kBufferBytes];
    size_t at = 0;
    size_t size = 0;
    int version = 0;
    uint64_t chunks_left = 0;
    uint64_t chunk = 0;
    uint64_t promised = 0;  // transitions of the chunk
    uint64_t held = 0;      // read so far
    int stage = kChunkHeader;
    uint8_t level = kLow;
    double begin = 0.0;
    double end = 0.0;
    double last = 0.0;  // the last event's time
    // The next event, where stage is not kDone.
    double time = 0.0;
    uint8_t next_level = kLow;
};

// Bytes into out, refilling the buffer; false where the file ends first.
bool read_bytes(Channel* c, void* out, size_t n) {
    unsigned char* to = static_cast<unsigned char*>(out);
    while (n > 0) {
        if (c->at == c->size) {
            c->size = fread(c->buffer, 1, kBufferBytes, c->file);
            c->at = 0;
            if (c->size == 0) return false;
        }
        const size_t take = n < c->size - c->at ? n : c->size - c->at;
        memcpy(to, c->buffer + c->at, take);
        c->at += take;
        to += take;
        n -= take;
    }
    return true;
}

// Little-endian fields, as the export writes them whatever the processor.
uint64_t le64(const unsigned char* b) {
    uint64_t v = 0;
    memcpy(&v, b, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}
uint32_t le32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}
double le_double(const unsigned char* b) {
    const uint64_t bits = le64(b);
    double v = 0.0;
    memcpy(&v, &bits, sizeof v);
    return v;
}

struct SaleaeState {
    SourceRequest request;
    SampleSink* sink;
    LevelFeed feed;
    SourceResult result;
    bool failed = false;
    Channel channels[2];
    int count = 2;  // 1 where start and end are one channel
    uint16_t idle_high = 0;
    double origin = 0.0;
    GridScale scale;
};

bool fail(SaleaeState* s, const Channel& c, const std::string& what) {
    if (!s->failed) s->result = SourceResult{kSourceMalformed, c.name + ": " + what};
    s->failed = true;
    return false;
}

std::string chunk_text(const Channel& c) {
    return c.version == 0 ? "" : " in chunk " + std::to_string(c.chunk);
}

// The fixed header; false with the failure set.
bool read_file_header(SaleaeState* s, Channel* c) {
    unsigned char h[24];
    if (!read_bytes(c, h, 16)) return fail(s, *c, "cut short in its header");
    if (memcmp(h, "<SALEAE>", 8) != 0) {
        return fail(s, *c, "not a Saleae binary export (no <SALEAE> at its start)");
    }
    const uint32_t version = le32(h + 8);
    const uint32_t type = le32(h + 12);
    if (version > 1) {
        return fail(s, *c, "version " + std::to_string(version) + " is not known (0 and 1 are)");
    }
    if (type == 1) return fail(s, *c, "an analog export: only digital channels are measured");
    if (type != 0) return fail(s, *c, "type " + std::to_string(type) + " is not known");
    c->version = static_cast<int>(version);
    c->chunks_left = 1;
    if (version == 1) {
        if (!read_bytes(c, h, 8)) return fail(s, *c, "cut short in its header");
        c->chunks_left = le64(h);
        if (c->chunks_left == 0) return fail(s, *c, "no chunks of data");
    }
    return true;
}

// Makes the channel's next event; false with the failure set.
bool next_event(SaleaeState* s, Channel* c) {
    for (;;) {
        if (c->stage == kTransitions) {
            if (c->held == c->promised) {
                c->stage = c->chunks_left > 0 ? kChunkEnd : kDone;
                continue;
            }
            unsigned char b[8];
            if (c->at + 8 <= c->size) {
                memcpy(b, c->buffer + c->at, 8);  // most often: no refill
                c->at += 8;
            } else if (!read_bytes(c, b, 8)) {
                return fail(s, *c,
                            "cut short" + chunk_text(*c) + ": it promises " +
                                std::to_string(c->promised) + " transitions and holds " +
                                std::to_string(c->held));
            }
            const double t = le_double(b);
            ++c->held;
            if (!(t >= c->last) || !std::isfinite(t)) {
                return fail(s, *c,
                            "transition " + std::to_string(c->held) + chunk_text(*c) + " at " +
                                std::to_string(t) + " s is before the time before it");
            }
            c->level = c->level == kHigh ? kLow : kHigh;
            c->time = c->last = t;
            c->next_level = c->level;
            return true;
        }
        if (c->stage == kChunkEnd) {
            // No data from this chunk's end to the next one's begin.
            c->stage = kChunkHeader;
            c->time = c->last = c->end > c->last ? c->end : c->last;
            c->next_level = kUnknown;
            return true;
        }
        if (c->stage == kDone) {
            unsigned char b[1];
            if (read_bytes(c, b, 1)) return fail(s, *c, "bytes after its last transition");
            return true;
        }
        // kChunkHeader
        unsigned char h[36];
        const size_t n = c->version == 0 ? 28 : 36;
        if (!read_bytes(c, h, n)) return fail(s, *c, "cut short in a chunk's header");
        ++c->chunk;
        --c->chunks_left;
        const uint32_t initial = le32(h);
        const unsigned char* times = c->version == 0 ? h + 4 : h + 12;
        const double begin = le_double(times);
        const double end = le_double(times + 8);
        c->promised = le64(times + 16);
        c->held = 0;
        if (initial > 1) {
            return fail(s, *c, "initial state " + std::to_string(initial) + " is not 0 or 1");
        }
        if (!std::isfinite(begin) || !std::isfinite(end) || end < begin ||
            (c->chunk > 1 && begin < c->last)) {
            return fail(s, *c, "begin and end times out of order" + chunk_text(*c));
        }
        if (c->chunk == 1) c->begin = begin;
        c->end = end;
        c->level = initial == 1 ? kHigh : kLow;
        c->stage = kTransitions;
        c->time = c->last = begin;
        c->next_level = c->level;
        return true;
    }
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
    Channel* c = &s->channels[index];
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
    return read_file_header(s, c) && next_event(s, c);
}

// The marker levels at the channels' current levels.
void set_levels(SaleaeState* s, int index, uint8_t level) {
    const uint16_t role = index == 0 ? 1 : 2;
    uint16_t bits = level == kHigh ? role : 0;
    if (level == kUnknown) bits = static_cast<uint16_t>(s->idle_high & role);
    s->feed.value = static_cast<uint16_t>((s->feed.value & ~role) | bits);
}

bool place(SaleaeState* s, const Channel& c, double time, int64_t* position) {
    const GridSample at = instant_on_grid_quick(time, s->origin, s->scale);
    if (!at.in_range) return fail(s, c, "time out of range");
    *position = at.sample;
    return true;
}

// The transitions of a chunk once the scan needs no more: still checked
// each, straight from the buffer, with no sample worked out for them and
// no level kept (nothing needs one any more). A buffer's worth is checked
// at once, without a branch a transition; where one fails, next_event
// reads it again and tells of it.
bool check_transitions(SaleaeState* s, Channel* c) {
    while (c->held < c->promised) {
        if (c->at + 8 > c->size) {
            if (!next_event(s, c)) return false;  // across the buffer's end
            continue;
        }
        const uint64_t left = (c->size - c->at) / 8;
        const uint64_t count = left < c->promised - c->held ? left : c->promised - c->held;
        const unsigned char* b = c->buffer + c->at;
        double last = c->last;
        bool wrong = false;
        for (uint64_t i = 0; i < count; ++i) {
            const double t = le_double(b + 8 * i);
            wrong |= !(t >= last) | (t - t != 0.0);
            last = t;
        }
        if (wrong) {
            // The first that fails, told as the per-event path tells it.
            for (uint64_t i = 0; i < count; ++i) {
                if (!next_event(s, c)) return false;
            }
            continue;
        }
        c->at += 8 * count;
        c->held += count;
        c->last = last;
    }
    c->stage = c->chunks_left > 0 ? kChunkEnd : kDone;
    return next_event(s, c);
}

// Whether the scan needs the sample of channel index's next event, or
// can take it for its level alone.
bool needs_sample(const SaleaeState& s, int index) {
    const MarkerNeeds needs = markers_needed(s.feed);
    return index == 0 ? needs.start : needs.end;
}

// The level changes of channel c that come before the other channel's
// next event, where the scan needs none of their samples: straight from
// the buffer, each checked, its level kept. c's own next event has been
// taken; its next after them is made as next_event makes it.
bool skip_transitions(SaleaeState* s, Channel* c, int index, double other) {
    uint8_t level = c->level;
    double last = c->last;
    uint64_t held = c->held;
    size_t at = c->at;
    // The other channel comes first at an equal time where it is channel 0.
    const double limit = index == 1 ? other : std::nextafter(other, HUGE_VAL);
    while (held < c->promised && at + 8 <= c->size) {
        const double t = le_double(c->buffer + at);
        if (!(t >= last) || !(t < limit) || t - t != 0.0) break;
        level ^= 1;
        last = t;
        ++held;
        at += 8;
    }
    c->level = level;
    c->last = last;
    c->held = held;
    c->at = at;
    set_levels(s, index, level);
    return next_event(s, c);
}

// Both files side by side, each event in order of time.
bool read_events(SaleaeState* s) {
    Channel* a = &s->channels[0];
    Channel* b = &s->channels[1];
    s->origin = a->begin;
    if (s->count == 2 && b->begin < a->begin) s->origin = b->begin;
    for (;;) {
        int index = 0;
        if (s->count == 2 && (a->stage == kDone || (b->stage != kDone && b->time < a->time))) {
            index = 1;
        }
        Channel* c = &s->channels[index];
        if (c->stage == kDone) break;
        const bool done = level_feed_done(s->feed);
        if (!done && !needs_sample(*s, index)) {
            set_levels(s, index, c->next_level);
            if (c->stage != kTransitions) {
                if (!next_event(s, c)) return false;
                continue;
            }
            const Channel& other = s->channels[1 - index];
            const double limit = other.stage == kDone ? HUGE_VAL : other.time;
            if (!skip_transitions(s, c, index, limit)) return false;
            continue;
        }
        if (!done) {
            int64_t position = 0;
            if (!place(s, *c, c->time, &position)) return false;
            feed_levels_until(&s->feed, position);
        }
        set_levels(s, index, c->next_level);
        if (c->stage == kTransitions && level_feed_done(s->feed)) {
            if (!check_transitions(s, c)) return false;
            continue;
        }
        if (!next_event(s, c)) return false;
    }
    // The samples up to the last change of either channel, as placing each
    // change hands them on: a change taken for its level alone has not.
    if (!level_feed_done(s->feed)) {
        const Channel* latest = s->count == 2 && b->last > a->last ? b : a;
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

bool read_export(void* state, const char* given) {
    SaleaeState* s = static_cast<SaleaeState*>(state);
    const std::string name = folder_of(given);
    const char* folder = name.c_str();
    if (platform_path_kind(folder) != kPathFolder) {
        s->result = SourceResult{kSourceMalformed,
                                 "a Saleae binary export is read from its folder, which holds "
                                 "digital_0.bin, digital_1.bin, ...: give the folder"};
        s->failed = true;
        return true;
    }
    if (open_channel(s, folder, 0, s->request.start, "start marker") &&
        (s->count == 1 || open_channel(s, folder, 1, s->request.end, "end marker"))) {
        read_events(s);
    }
    return true;
}

bool take_no_piece(void*, const unsigned char*, size_t) {
    return true;
}

SourceResult end_export(void* state, bool read_through) {
    SaleaeState* s = static_cast<SaleaeState*>(state);
    SourceResult result = s->result;
    if (!read_through && !s->failed) result = SourceResult{kSourceReadFailed, ""};
    for (Channel& c : s->channels) {
        if (c.file != nullptr) fclose(c.file);
    }
    delete s;
    return result;
}

}  // namespace

const CaptureKind kSaleaeCaptureKind = {
    "saleae",     kCapturePieceBytes, claims_export_name, nullptr,     check_export,
    begin_export, take_no_piece,      end_export,         read_export,
};
