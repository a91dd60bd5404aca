// Fuzz target: the VCD reader over any bytes, read four ways that must
// agree: whole, in pieces of a fuzzed size, a byte at a time, and through
// the token parse alone. The whole capture lies on the heap at its exact
// size, so that a read past its end is caught.
//
// Input layout: a flags byte (bit 0: the start signal by name, bit 1: the
// end signal by name, bit 2: every cycle, bits 3 to 5: the clock period's
// divisor less 1, bits 6 and 7: the start and the end active low), the
// start and the end signal's index (a name from a short list, or a bit
// number), a piece size and a clock period in ns; the rest is the capture.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "measure/vcd_capture.h"

namespace {

// Names the seeds declare, plain and with their scopes.
const char* const kNames[] = {"go",   "done", "data",        "top.go",     "top.sub.done",
                              "a[0]", "a",    "IR Toy IRRX", "top.my bus", "!"};

// Everything a read hands on, to compare reads: the result, the samples as
// runs of one value, the cycles and the scan's pair.
struct Observed {
    VcdResult result;
    std::vector<std::pair<uint16_t, int64_t>> runs;
    std::vector<std::pair<int64_t, int64_t>> cycles;
    MarkerPositions markers;
    int64_t incomplete;
};

void on_samples(void* context, uint16_t value, int64_t count) {
    auto* runs = static_cast<std::vector<std::pair<uint16_t, int64_t>>*>(context);
    if (count <= 0) fuzz_fail("a stretch of no samples");
    if (!runs->empty() && runs->back().first == value) {
        runs->back().second += count;
    } else {
        runs->emplace_back(value, count);
    }
}

void on_cycle(void* context, int64_t start, int64_t end) {
    static_cast<std::vector<std::pair<int64_t, int64_t>>*>(context)->emplace_back(start, end);
}

Observed read(const uint8_t* data, size_t size, size_t piece, VcdRequest request) {
    Observed seen = {};
    request.on_samples = on_samples;
    request.samples_context = &seen.runs;
    request.scan.context = &seen.cycles;
    MarkerStream stream;
    if (piece >= size) {
        // The whole capture as one piece at its exact size.
        unsigned char* bytes = static_cast<unsigned char*>(malloc(size == 0 ? 1 : size));
        memcpy(bytes, data, size);
        // The content test reads nothing past the bytes it is given.
        (void)looks_like_vcd(bytes, size);
        seen.result = read_vcd_bytes(bytes, size, size == 0 ? 1 : size, request, &stream);
        free(bytes);
    } else {
        std::vector<unsigned char> copy(data, data + size);
        seen.result = read_vcd_bytes(copy.data(), size, piece, request, &stream);
    }
    seen.markers = stream_markers(stream);
    seen.incomplete = incomplete_cycles(stream);
    return seen;
}

bool same(const Observed& a, const Observed& b) {
    const bool read_ok = a.result.status == kVcdRead;
    return a.result.status == b.result.status && a.result.message == b.result.message &&
           a.result.start_name == b.result.start_name && a.result.end_name == b.result.end_name &&
           a.result.start_mask == b.result.start_mask && a.result.end_mask == b.result.end_mask &&
           (!read_ok ||
            (a.runs == b.runs && a.cycles == b.cycles && a.markers.start == b.markers.start &&
             a.markers.end == b.markers.end && a.incomplete == b.incomplete));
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
    VcdRequest request = {};
    request.start = (flags & 1) != 0 ? VcdSignalPick{kNames[start % kNameCount], 0}
                                     : VcdSignalPick{"", start % 16};
    request.end =
        (flags & 2) != 0 ? VcdSignalPick{kNames[end % kNameCount], 0} : VcdSignalPick{"", end % 16};
    // Bits 3 to 5 divide the period: grids finer than the timescale unit,
    // and periods that are no whole number of ns.
    request.clock_period = ClockPeriod{clock_period_ns, 1 + (flags >> 3 & 7)};
    request.scan = default_scan_settings();
    request.scan.start_low = (flags & 0x40) != 0;
    request.scan.end_low = (flags & 0x80) != 0;
    request.scan.every_cycle = (flags & 4) != 0;
    request.scan.on_cycle = on_cycle;

    const Observed whole = read(input.data, input.size, input.size, request);
    if (whole.result.status == kVcdMalformed && whole.result.message.rfind("line ", 0) != 0) {
        fuzz_fail("a malformed capture's message does not begin with its line");
    }
    if (whole.result.status == kVcdRead) {
        if (whole.markers.end != 0 && whole.markers.end <= whole.markers.start) {
            fuzz_fail("an end marker not after its start");
        }
        int64_t samples = 0;
        for (const auto& run : whole.runs) samples += run.second;
        if (samples <= 0) fuzz_fail("a recording read without a sample");
    }
    if (!same(whole, read(input.data, input.size, piece, request))) {
        fuzz_fail("pieces of the fuzzed size read otherwise than the whole");
    }
    if (!same(whole, read(input.data, input.size, 1, request))) {
        fuzz_fail("single bytes read otherwise than the whole");
    }
    VcdRequest tokens = request;
    tokens.tokens_only = true;
    if (!same(whole, read(input.data, input.size, input.size, tokens))) {
        fuzz_fail("the token parse reads otherwise than the fast one");
    }
    return 0;
}
