// Fuzz target: the logic CSV reader over any bytes, read four ways that
// must agree: whole, in pieces of a fuzzed size, a byte at a time, and
// whole with a trace (every marker change then placed on the grid, where
// without one the changes the scan does not look at are taken for their
// levels alone). The
// whole capture lies on the heap at its exact size, so that a read past
// its end is caught.
//
// Input layout: a flags byte (bit 0: the start column by name, bit 1: the
// end column by name, bit 2: every cycle, bit 3: the clock given on the
// command line, bits 6 and 7: the start and the end active low), the
// start and the end column's index (a name from a short list, or a
// number), a piece size and a clock period in ns; the rest is the capture.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "measure/capture_source.h"
#include "measure/signal_trace.h"

namespace {

const char* const kNames[] = {"Channel 0", "Channel 1", "D0", "D2", "START", "logic"};

struct Observed {
    SourceResult result;
    std::vector<std::pair<int64_t, int64_t>> cycles;
    MarkerPositions markers;
    int64_t clock_told;
};

void on_cycle(void* context, int64_t start, int64_t end) {
    static_cast<std::vector<std::pair<int64_t, int64_t>>*>(context)->emplace_back(start, end);
}

void on_clock(void* context, ClockPeriod period) {
    *static_cast<int64_t*>(context) = period.numerator;
}

Observed read(const uint8_t* data, size_t size, size_t piece, const SourceRequest& request,
              const ScanSettings& scan, bool traced = false) {
    Observed seen = {};
    SignalTrace trace;
    begin_signal_trace(&trace, 2, 3);
    SampleSink sink = {};
    sink.scan = scan;
    sink.scan.context = &seen.cycles;
    sink.trace = traced ? &trace : nullptr;
    sink.on_clock = on_clock;
    sink.clock_context = &seen.clock_told;
    void* state = kCsvCaptureKind.begin(request, &sink);
    unsigned char* bytes = static_cast<unsigned char*>(malloc(size == 0 ? 1 : size));
    memcpy(bytes, data, size);
    // The content test reads nothing past the bytes it is given.
    (void)kCsvCaptureKind.claims_content(bytes, size);
    for (size_t at = 0; at < size; at += piece) {
        const size_t length = size - at < piece ? size - at : piece;
        if (kCsvCaptureKind.piece(state, bytes + at, length)) break;
    }
    free(bytes);
    seen.result = kCsvCaptureKind.end(state, size > 0);
    seen.markers = stream_markers(sink.stream);
    return seen;
}

bool same(const Observed& a, const Observed& b) {
    const bool read_ok = a.result.status == kSourceRead;
    return a.result.status == b.result.status && a.result.message == b.result.message &&
           a.result.start_name == b.result.start_name && a.result.end_name == b.result.end_name &&
           a.clock_told == b.clock_told &&
           (!read_ok || (a.cycles == b.cycles && a.markers.start == b.markers.start &&
                         a.markers.end == b.markers.end));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input = {data, size};
    const ReaderSettings settings = take_reader_settings(&input);
    const uint8_t flags = settings.flags;
    const uint8_t start = settings.start;
    const uint8_t end = settings.end;
    const size_t piece = settings.piece;
    const int64_t clock_period_ns = settings.clock_period_ns;

    constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
    SourceRequest request = {};
    request.start = (flags & 1) != 0 ? MarkerPick{kNames[start % kNameCount], 0, false}
                                     : MarkerPick{"", start % 10, false};
    request.end = (flags & 2) != 0 ? MarkerPick{kNames[end % kNameCount], 0, false}
                                   : MarkerPick{"", end % 10, false};
    request.start.active_low = (flags & 0x40) != 0;
    request.end.active_low = (flags & 0x80) != 0;
    request.sample_bytes = 2;
    request.clock_period = ClockPeriod{clock_period_ns, 1 + (flags >> 4 & 3)};
    request.clock_given = (flags & 8) != 0;
    ScanSettings scan = default_scan_settings();
    scan.start_low = request.start.active_low;
    scan.end_low = request.end.active_low;
    scan.every_cycle = (flags & 4) != 0;
    scan.on_cycle = on_cycle;

    const Observed whole = read(input.data, input.size, input.size + 1, request, scan);
    if (whole.result.status == kSourceMalformed && whole.result.message.rfind("line ", 0) != 0) {
        fuzz_fail("a malformed capture's message does not begin with its line");
    }
    if (whole.result.status == kSourceRead && whole.markers.end != 0 &&
        whole.markers.end <= whole.markers.start) {
        fuzz_fail("an end marker not after its start");
    }
    if (!same(whole, read(input.data, input.size, piece, request, scan))) {
        fuzz_fail("pieces of the fuzzed size read otherwise than the whole");
    }
    if (!same(whole, read(input.data, input.size, 1, request, scan))) {
        fuzz_fail("single bytes read otherwise than the whole");
    }
    // The trace places changes past the pair, where a time may lie off the
    // grid.
    const Observed traced = read(input.data, input.size, input.size + 1, request, scan, true);
    const std::string off_grid = "time out of range";
    if (whole.result.message.find(off_grid) == std::string::npos &&
        traced.result.message.find(off_grid) == std::string::npos && !same(whole, traced)) {
        fuzz_fail("a read with a trace finds otherwise than one without");
    }
    return 0;
}
