// sigrok sessions as a capture kind. A session (.sr) is a zip archive:
// `version`, then `metadata` (an ini text: the device's sample rate, its
// channels by number and name, the samples' unit size, the chunks' base
// name), then the samples in chunks `logic-1-1`, `logic-1-2`, ... in
// order. The archive is read as it streams by (measure/zip_stream), the
// metadata first, then each chunk's samples handed to the logic samples'
// kind, so a session of any size is measured in the same small memory.
#include <memory>
#include <string>
#include <vector>

#include "measure/capture.h"
#include "measure/capture_source.h"
#include "measure/clock_period.h"
#include "measure/zip_stream.h"

namespace {

// More than any device's metadata holds; a larger one is no session's.
constexpr size_t kMetadataLimit = size_t{1} << 20;

struct SessionMetadata {
    std::string capture_file;  // the chunks' base name
    int unit_size = 0;
    std::vector<std::string> channels;  // by number, from 0
    std::string sample_rate;            // as written, "24 MHz"; empty: none
};

struct SessionState {
    SourceRequest request;
    SampleSink* sink;
    ZipStream* zip = nullptr;
    bool metadata_seen = false;
    bool in_metadata = false;
    std::string metadata_text;
    SessionMetadata metadata;
    int64_t next_chunk = 1;
    void* logic = nullptr;  // the samples' kind, once the metadata is read
    bool logic_done = false;
    SourceResult problem{kSourceRead, ""};  // a fault found; kSourceRead: none
    std::string note;
    ClockPeriod own_clock = {0, 1};
};

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The first device's section of the metadata; false where it has none.
bool parse_metadata(const std::string& text, SessionMetadata* out) {
    bool in_device = false;
    bool seen_device = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        if (!line.empty() && line[0] == '[') {
            if (seen_device && in_device) break;  // the second device's
            in_device = line.compare(0, 7, "[device") == 0;
            seen_device = seen_device || in_device;
            continue;
        }
        const size_t equals = line.find('=');
        if (!in_device || equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "capturefile") {
            out->capture_file = value;
        } else if (key == "unitsize") {
            out->unit_size = value.size() <= 3 ? std::atoi(value.c_str()) : 0;
        } else if (key == "samplerate") {
            out->sample_rate = value;
        } else if (key.compare(0, 5, "probe") == 0 && key.size() > 5 && key.size() <= 9 &&
                   key.find_first_not_of("0123456789", 5) == std::string::npos) {
            const size_t number = static_cast<size_t>(std::atoi(key.c_str() + 5));
            if (number == 0) continue;
            if (out->channels.size() < number) out->channels.resize(number);
            out->channels[number - 1] = value;
        }
    }
    return seen_device;
}

// "D0, D1, D2"
std::string channel_list(const std::vector<std::string>& channels) {
    std::string list;
    for (size_t i = 0; i < channels.size(); ++i) {
        list += (i > 0 ? ", " : "") + (channels[i].empty() ? std::to_string(i) : channels[i]);
    }
    return list;
}

// A marker by its channel name or number; false where the session has none.
bool resolve(const SessionMetadata& metadata, MarkerPick* pick) {
    if (!pick->name.empty()) {
        for (size_t i = 0; i < metadata.channels.size(); ++i) {
            if (metadata.channels[i] == pick->name) {
                pick->bit = static_cast<int64_t>(i);
                return true;
            }
        }
        return false;
    }
    if (pick->bit < 0 || pick->bit >= static_cast<int64_t>(metadata.channels.size())) return false;
    pick->name = metadata.channels[static_cast<size_t>(pick->bit)];
    return true;
}

std::string pick_text(const MarkerPick& pick) {
    return pick.name.empty() ? "channel " + std::to_string(pick.bit) : pick.name;
}

bool set_problem(SessionState* s, int status, const std::string& message) {
    s->problem = SourceResult{status, message};
    return true;
}

// The sample rate "24 MHz" as --samplerate reads "24MHz".
bool own_clock(const std::string& rate, ClockPeriod* period) {
    std::string compact;
    for (char c : rate) {
        if (c != ' ') compact += c;
    }
    return parse_sample_rate(compact, period) == kPeriodRead;
}

// The metadata read: the markers found among the channels, the clock
// chosen, the samples' kind begun. True to stop (a fault).
bool take_metadata(SessionState* s) {
    SessionMetadata& m = s->metadata;
    if (!parse_metadata(s->metadata_text, &m) || m.capture_file.empty()) {
        return set_problem(s, kSourceMalformed, "the metadata names no device's samples");
    }
    if (m.unit_size < 1 || m.unit_size > 64 ||
        m.channels.size() > static_cast<size_t>(8 * m.unit_size)) {
        return set_problem(s, kSourceMalformed,
                           "the metadata's unitsize does not fit its channels");
    }
    // The logic samples are scanned for one pair of markers.
    if (!s->request.parts.empty()) {
        return set_problem(s, kSourceUnsupported,
                           "several parts are not measured in a sigrok session: give one end "
                           "marker (--end-bit or --end-signal)");
    }
    SourceRequest logic = s->request;
    logic.sample_bytes = m.unit_size;
    for (MarkerPick* pick : {&logic.start, &logic.end}) {
        if (!resolve(m, pick)) {
            return set_problem(s, kSourceSignalNotFound,
                               "the session has no " + pick_text(*pick) +
                                   "; its channels: " + channel_list(m.channels));
        }
    }
    ClockPeriod period = {0, 1};
    const bool has_clock = !m.sample_rate.empty() && own_clock(m.sample_rate, &period);
    if (has_clock && s->request.clock_given) {
        s->note = "the session's sample rate is " + m.sample_rate +
                  "; measured with the clock given instead";
    } else if (has_clock) {
        s->own_clock = period;
        if (s->sink->on_clock != nullptr) s->sink->on_clock(s->sink->clock_context, period);
    } else if (s->request.clock_period.numerator == 0) {
        return set_problem(s, kSourceNoClock,
                           "the session holds no sample rate: give --samplerate or -c");
    }
    s->logic = kLogicCaptureKind.begin(logic, s->sink);
    return false;
}

bool on_member(void* context, const std::string& name, bool* wanted) {
    SessionState* s = static_cast<SessionState*>(context);
    if (name == "metadata" && !s->metadata_seen) {
        *wanted = true;
        s->in_metadata = true;
        return false;
    }
    const std::string& base = s->metadata.capture_file;
    if (!s->metadata_seen) {
        *wanted = false;
        return false;
    }
    // Version 1 sessions hold their samples in one member of the base name.
    if (name == base || name == base + "-" + std::to_string(s->next_chunk)) {
        *wanted = true;
        ++s->next_chunk;
        return false;
    }
    if (name.compare(0, base.size() + 1, base + "-") == 0 &&
        name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos) {
        return set_problem(
            s, kSourceMalformed,
            "chunk " + name + " where " + base + "-" + std::to_string(s->next_chunk) + " belongs");
    }
    *wanted = false;  // analog channels, other devices
    return false;
}

bool on_data(void* context, const unsigned char* bytes, size_t length) {
    SessionState* s = static_cast<SessionState*>(context);
    if (s->in_metadata) {
        if (s->metadata_text.size() + length > kMetadataLimit) {
            return set_problem(s, kSourceMalformed, "the metadata is larger than 1 MiB");
        }
        s->metadata_text.append(reinterpret_cast<const char*>(bytes), length);
        return false;
    }
    s->logic_done = kLogicCaptureKind.piece(s->logic, bytes, length);
    return s->logic_done;
}

bool on_member_end(void* context) {
    SessionState* s = static_cast<SessionState*>(context);
    if (!s->in_metadata) return false;
    s->in_metadata = false;
    s->metadata_seen = true;
    return take_metadata(s);
}

std::string check_session(const SourceRequest&) {
    return "";
}

void* begin_session(const SourceRequest& request, SampleSink* sink) {
    auto s = std::make_unique<SessionState>();
    s->request = request;
    s->sink = sink;
    s->zip = begin_zip_stream(ZipHandlers{on_member, on_data, on_member_end, s.get()});
    return s.release();
}

bool take_session_piece(void* state, const unsigned char* bytes, size_t length) {
    SessionState* s = static_cast<SessionState*>(state);
    std::string problem;
    const bool done = feed_zip_stream(s->zip, bytes, length, &problem);
    if (!problem.empty() && s->problem.status == kSourceRead) {
        set_problem(s, kSourceMalformed, problem);
    }
    return done;
}

SourceResult end_session(void* state, bool read_through) {
    std::unique_ptr<SessionState> s(static_cast<SessionState*>(state));
    SourceResult result = s->problem;
    std::string member;
    if (result.status == kSourceRead && !s->logic_done && read_through) {
        if (zip_stream_in_member(*s->zip, &member)) {
            result = SourceResult{kSourceMalformed, "member " + member + " is cut short"};
        } else if (!zip_stream_complete(*s->zip)) {
            result = SourceResult{kSourceMalformed, "the archive is cut short"};
        } else if (!s->metadata_seen) {
            result = SourceResult{kSourceMalformed, "no metadata member: not a sigrok session"};
        }
    }
    if (s->logic != nullptr) {
        const SourceResult logic = kLogicCaptureKind.end(s->logic, read_through);
        if (result.status == kSourceRead) result = logic;
    }
    if (result.status == kSourceRead && !read_through) result.status = kSourceReadFailed;
    end_zip_stream(s->zip);
    result.note = s->note;
    result.own_clock = s->own_clock;
    return result;
}

}  // namespace

const CaptureKind kSessionCaptureKind = {
    "sr",          kCapturePieceBytes, has_session_name,   looks_like_session,
    check_session, begin_session,      take_session_piece, end_session,
};
