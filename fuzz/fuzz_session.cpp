// Fuzz target: the sigrok session reader (the streaming zip reader and the
// session's metadata, chunks and samples) over any bytes, read whole and in
// pieces of a fuzzed size, each piece on the heap at its exact size so that
// a read past it is caught; both reads must agree.
//
// Input layout: a flags byte (bit 0: the start marker by name, bit 1: the
// end marker by name, bit 2: every cycle, bit 3: a clock given), the start
// and the end channel's number, a piece size; the rest is the session.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "measure/capture_source.h"

namespace {

struct Observed {
    SourceResult result;
    std::vector<std::pair<int64_t, int64_t>> cycles;
    MarkerPositions markers;
};

void on_cycle(void* context, int64_t start, int64_t end) {
    static_cast<std::vector<std::pair<int64_t, int64_t>>*>(context)->emplace_back(start, end);
}

Observed read(const uint8_t* data, size_t size, size_t piece, const SourceRequest& request,
              bool every_cycle) {
    Observed seen = {};
    SampleSink sink = {};
    sink.scan.every_cycle = every_cycle;
    sink.scan.on_cycle = on_cycle;
    sink.scan.context = &seen.cycles;
    sink.trace = nullptr;
    void* state = kSessionCaptureKind.begin(request, &sink);
    for (size_t at = 0; at < size; at += piece) {
        const size_t length = size - at < piece ? size - at : piece;
        unsigned char* bytes = static_cast<unsigned char*>(malloc(length));
        memcpy(bytes, data + at, length);
        const bool done = kSessionCaptureKind.piece(state, bytes, length);
        free(bytes);
        if (done) break;
    }
    seen.result = kSessionCaptureKind.end(state, true);
    seen.markers = stream_markers(sink.stream);
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input = {data, size};
    const uint8_t flags = input.take<uint8_t>();
    const int start = input.take<uint8_t>() % 40;
    const int end = input.take<uint8_t>() % 40;
    const size_t piece = 1 + input.take<uint8_t>();
    SourceRequest request = {};
    request.start = MarkerPick{(flags & 1) ? "D" + std::to_string(start) : "", start, false};
    request.end = MarkerPick{(flags & 2) ? "D" + std::to_string(end) : "", end, false};
    request.sample_bytes = 1;
    request.clock_period = (flags & 8) ? ClockPeriod{10, 1} : ClockPeriod{0, 1};
    request.clock_given = (flags & 8) != 0;
    const bool every_cycle = (flags & 4) != 0;

    unsigned char* whole_bytes = static_cast<unsigned char*>(malloc(input.size + 1));
    memcpy(whole_bytes, input.data, input.size);
    (void)looks_like_session(whole_bytes, input.size);
    const Observed whole = read(whole_bytes, input.size, input.size + 1, request, every_cycle);
    free(whole_bytes);
    const Observed pieces = read(input.data, input.size, piece, request, every_cycle);
    if (whole.result.status != pieces.result.status ||
        whole.result.message != pieces.result.message) {
        fuzz_fail("the session read in pieces ends otherwise than read whole");
    }
    if (whole.cycles != pieces.cycles || whole.markers.start != pieces.markers.start ||
        whole.markers.end != pieces.markers.end) {
        fuzz_fail("the session read in pieces measures otherwise than read whole");
    }
    return 0;
}
