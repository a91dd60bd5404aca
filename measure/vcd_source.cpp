// VCD captures as a capture kind: the reader turns the file's value
// changes into level stretches on the clock's grid and drives the scan
// with them; the sink's trace gets the same stretches.
#include "measure/capture_source.h"
#include "measure/vcd_capture.h"

namespace {

struct VcdState {
    SampleSink* sink;
    VcdReader* reader;
};

std::string check_vcd(const SourceRequest&) {
    return "";
}

void trace_samples(void* context, uint16_t value, int64_t count) {
    sink_trace_levels(static_cast<SampleSink*>(context), value, count);
}

void* begin_vcd(const SourceRequest& request, SampleSink* sink) {
    // The reader's samples hold the start signal in bit 0 and the end
    // signal in bit 1 (bit 0 too when they are one signal).
    begin_sample_sink(sink, 2, 0x1, 0x2);
    VcdRequest vcd = {};
    vcd.start = request.start;
    vcd.end = request.end;
    vcd.clock_period = request.clock_period;
    vcd.scan = sink->stream.settings;
    vcd.parts = request.parts;
    vcd.part_stream = sink->parts;
    if (sink->trace != nullptr) {
        vcd.on_samples = trace_samples;
        vcd.samples_context = sink;
    }
    return new VcdState{sink, begin_vcd_reader(vcd, &sink->stream)};
}

bool take_vcd_piece(void* state, const unsigned char* bytes, size_t length) {
    return feed_vcd_reader(static_cast<VcdState*>(state)->reader, bytes, length);
}

SourceResult end_vcd(void* state, bool read_through) {
    VcdState* vcd = static_cast<VcdState*>(state);
    const SourceResult result = finish_vcd_reader(vcd->reader, read_through);
    delete vcd;
    return result;
}

}  // namespace

const CaptureKind kVcdCaptureKind = {
    "vcd",     kVcdPieceBytes, has_vcd_name,   looks_like_vcd,
    check_vcd, begin_vcd,      take_vcd_piece, end_vcd,
};
