// The kinds of capture, and the sink every kind feeds.
#include "measure/capture_source.h"

#include <cstring>
#include <utility>

#include "measure/capture.h"

namespace {

// Every kind but raw samples, which takes what no other claims.
const CaptureKind* const kClaimingKinds[] = {&kVcdCaptureKind, &kCsvCaptureKind,
                                             &kSaleaeCaptureKind, &kSessionCaptureKind};

// The scan has seen what the trace is about to take in: once it holds the
// pair, the trace needs no more than a margin past the pair's end.
void stop_trace_after_pair(SignalTrace* trace, const MarkerStream& stream) {
    if (trace->stop_at >= 0) return;
    const MarkerPositions pair = stream_markers(stream);
    if (pair.start != 0 && pair.end != 0) {
        set_trace_stop(trace, pair.end + trace_margin(pair.end - pair.start) + 1);
    }
}

}  // namespace

void begin_sample_sink(SampleSink* sink, int sample_bytes, uint16_t start_mask, uint16_t end_mask) {
    ScanSettings settings = sink->scan;
    settings.sample_bytes = sample_bytes;
    settings.start_mask = start_mask;
    settings.end_mask = end_mask;
    begin_marker_stream(&sink->stream, settings);
    if (sink->trace != nullptr) {
        begin_signal_trace(sink->trace, sample_bytes, static_cast<uint16_t>(start_mask | end_mask));
    }
}

bool sink_sample_bytes(SampleSink* sink, const unsigned char* bytes, size_t length) {
    if (sink->parts != nullptr) return feed_part_stream(sink->parts, bytes, length);
    const bool scan_done = feed_marker_stream(&sink->stream, bytes, length);
    if (sink->trace == nullptr) return scan_done;
    stop_trace_after_pair(sink->trace, sink->stream);
    const bool trace_done = feed_signal_trace(sink->trace, bytes, length);
    return scan_done && trace_done;
}

void begin_part_sink(SampleSink* sink, int sample_bytes, const PartMarkers* markers) {
    PartScanSettings settings = sink->parts->settings;
    settings.sample_bytes = sample_bytes;
    for (int p = 0; p < settings.parts; ++p) settings.marker[p] = markers[p];
    begin_part_stream(sink->parts, settings);
}

void sink_trace_levels(SampleSink* sink, uint16_t value, int64_t count) {
    if (sink->trace == nullptr) return;
    stop_trace_after_pair(sink->trace, sink->stream);
    feed_signal_trace_levels(sink->trace, value, count);
}

void feed_levels_until(LevelFeed* feed, int64_t position) {
    if (position <= feed->fed) return;
    const int64_t count = position - feed->fed;
    if (!feed->scan_done) {
        feed->scan_done = feed_constant_samples(&feed->sink->stream, feed->value, count);
    }
    sink_trace_levels(feed->sink, feed->value, count);
    feed->fed = position;
}

bool level_feed_done(const LevelFeed& feed) {
    const SignalTrace* trace = feed.sink->trace;
    return feed.scan_done &&
           (trace == nullptr || (trace->stop_at >= 0 && feed.fed >= trace->stop_at));
}

MarkerNeeds markers_needed(const LevelFeed& feed) {
    if (level_feed_done(feed)) return MarkerNeeds{false, false};
    const MarkerStream& stream = feed.sink->stream;
    const ScanSettings& set = stream.settings;
    if (feed.sink->trace != nullptr || set.start_mask == set.end_mask) {
        return MarkerNeeds{true, true};
    }
    if (stream.phase == kLookingForStart) {
        const uint16_t active = set.start_low ? 0 : set.start_mask;
        return MarkerNeeds{true, (feed.value & set.start_mask) == active};
    }
    return MarkerNeeds{set.every_cycle, true};
}

bool name_ends_with(const std::string& name, const char* suffix) {
    const size_t n = strlen(suffix);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char a = name[name.size() - n + i];
        const char b = suffix[i];
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a) != lower(b)) return false;
    }
    return true;
}

std::vector<std::string> capture_kind_names() {
    std::vector<std::string> names = {kRawCaptureKind.name};
    for (const CaptureKind* kind : kClaimingKinds) names.push_back(kind->name);
    return names;
}

const CaptureKind* find_capture_kind(const std::string& name) {
    if (name == kRawCaptureKind.name) return &kRawCaptureKind;
    for (const CaptureKind* kind : kClaimingKinds) {
        if (name == kind->name) return kind;
    }
    return nullptr;
}

const CaptureKind* capture_kind_of(const std::string& name) {
    for (const CaptureKind* kind : kClaimingKinds) {
        if (kind->claims_name(name)) return kind;
    }
    return &kContentCaptureKind;
}

bool raw_unless_content(const CaptureKind* kind) {
    return kind == &kRawCaptureKind || kind == &kContentCaptureKind;
}

// ---------------------------------------------------------------------------
// A capture known by its content
// ---------------------------------------------------------------------------

namespace {

// The kind is chosen at the first piece; until then the request waits.
struct ContentState {
    SourceRequest request;
    SampleSink* sink;
    const CaptureKind* kind;  // null until the first piece
    void* state;
    std::string problem;  // why the kind chosen cannot measure the request
};

std::string check_later(const SourceRequest&) {
    return "";
}

void* begin_by_content(const SourceRequest& request, SampleSink* sink) {
    return new ContentState{request, sink, nullptr, nullptr, ""};
}

// The kind is set only once its reading has begun: a begin that runs out
// of memory leaves none, and the end then has no state of it to release.
void choose_kind(ContentState* content, const CaptureKind* kind) {
    std::string problem = kind->check(content->request);
    // Only a session and a logic CSV may state their own clock (a CSV that
    // states none fails as having no clock of its own); a file of a binary
    // export is refused whatever the clock.
    const bool no_clock = content->request.clock_period.numerator == 0 &&
                          kind != &kSessionCaptureKind && kind != &kCsvCaptureKind &&
                          kind != &kSaleaeCaptureKind;
    if (no_clock) problem = "no clock";
    if (problem.empty()) content->state = kind->begin(content->request, content->sink);
    content->problem = std::move(problem);
    content->kind = kind;
}

bool take_piece_by_content(void* state, const unsigned char* bytes, size_t length) {
    ContentState* content = static_cast<ContentState*>(state);
    if (content->kind == nullptr) {
        const CaptureKind* kind = &kRawCaptureKind;
        for (const CaptureKind* claiming : kClaimingKinds) {
            if (claiming->claims_content != nullptr && claiming->claims_content(bytes, length)) {
                kind = claiming;
                break;
            }
        }
        choose_kind(content, kind);
    }
    if (!content->problem.empty()) return true;
    return content->kind->piece(content->state, bytes, length);
}

SourceResult end_by_content(void* state, bool read_through) {
    ContentState* content = static_cast<ContentState*>(state);
    // Nothing came: an empty capture, unreadable whatever its kind. No kind
    // begins on it, as none was chosen or checked: the request's marker
    // bits may be a VCD capture's signal numbers, far beyond a raw sample.
    if (content->kind == nullptr) {
        delete content;
        return SourceResult{kSourceReadFailed, ""};
    }
    SourceResult result = {kSourceSignalNotFound, content->problem};
    if (content->problem == "no clock") result = SourceResult{kSourceNoClock, ""};
    if (content->problem.empty()) result = content->kind->end(content->state, read_through);
    delete content;
    return result;
}

}  // namespace

const CaptureKind kContentCaptureKind = {
    "content",        kCapturePieceBytes,    nullptr,        nullptr, check_later,
    begin_by_content, take_piece_by_content, end_by_content,
};
