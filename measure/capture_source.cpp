// The kinds of capture, and the sink every kind feeds.
#include "measure/capture_source.h"

#include "measure/cycle_measurement.h"

namespace {

// Every kind but raw samples, which takes what no other claims.
const CaptureKind* const kClaimingKinds[] = {&kVcdCaptureKind};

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
    const bool scan_done = feed_marker_stream(&sink->stream, bytes, length);
    if (sink->trace == nullptr) return scan_done;
    stop_trace_after_pair(sink->trace, sink->stream);
    const bool trace_done = feed_signal_trace(sink->trace, bytes, length);
    return scan_done && trace_done;
}

void sink_trace_levels(SampleSink* sink, uint16_t value, int64_t count) {
    if (sink->trace == nullptr) return;
    stop_trace_after_pair(sink->trace, sink->stream);
    feed_signal_trace_levels(sink->trace, value, count);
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
    return &kRawCaptureKind;
}
