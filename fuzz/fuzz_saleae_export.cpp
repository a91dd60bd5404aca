// Fuzz target: the reader of Saleae Logic 2's binary export over any two
// files, written into a folder of the target's own as digital_0.bin and
// digital_1.bin and read as a capture, both markers apart and one channel
// as both. Each read must end in a result with a message where it fails,
// with an end marker after its start where it reads. Each is read twice,
// with a trace (every change placed on the grid) and without one (the
// changes the scan does not look at taken for their levels alone): both
// must find the same markers and cycles.
//
// Input layout: a flags byte (bit 0: every cycle, bits 1 and 2: the start
// and the end active low), a clock period in ns, the length of the first
// file (two bytes, little-endian); the first file, then the second.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "measure/capture.h"
#include "measure/capture_source.h"
#include "measure/signal_trace.h"

namespace {

std::string g_folder;

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) fuzz_fail("cannot write the fuzz folder's files");
    if (size > 0 && fwrite(data, 1, size, file) != size) fuzz_fail("cannot write a file");
    fclose(file);
}

struct Observed {
    SourceResult result;
    MarkerPositions markers;
    std::vector<std::pair<int64_t, int64_t>> cycles;
    int64_t incomplete;
};

void on_cycle(void* context, int64_t start, int64_t end) {
    if (end <= start) fuzz_fail("a cycle that ends before it starts");
    static_cast<std::vector<std::pair<int64_t, int64_t>>*>(context)->emplace_back(start, end);
}

Observed read_once(const SourceRequest& request, bool every_cycle, bool traced) {
    Observed seen = {};
    SignalTrace trace;
    begin_signal_trace(&trace, 2, 3);
    SampleSink sink = {};
    sink.scan = default_scan_settings();
    sink.scan.start_low = request.start.active_low;
    sink.scan.end_low = request.end.active_low;
    sink.scan.every_cycle = every_cycle;
    sink.scan.on_cycle = on_cycle;
    sink.scan.context = &seen.cycles;
    sink.trace = traced ? &trace : nullptr;
    void* state = kSaleaeCaptureKind.begin(request, &sink);
    const bool through = kSaleaeCaptureKind.read_folder(state, g_folder.c_str());
    seen.result = kSaleaeCaptureKind.end(state, through);
    if (seen.result.status != kSourceRead && seen.result.message.empty()) {
        fuzz_fail("a failed read without a message");
    }
    seen.markers = stream_markers(sink.stream);
    seen.incomplete = incomplete_cycles(sink.stream);
    if (seen.result.status == kSourceRead && seen.markers.end != 0 &&
        seen.markers.end <= seen.markers.start) {
        fuzz_fail("an end marker not after its start");
    }
    return seen;
}

bool out_of_range(const Observed& seen) {
    return seen.result.message.find("time out of range") != std::string::npos;
}

void read_export(const SourceRequest& request, bool every_cycle) {
    const Observed plain = read_once(request, every_cycle, false);
    const Observed traced = read_once(request, every_cycle, true);
    // The trace places changes past the pair, where a time may lie off
    // the grid; which of two bad files is told first may differ too.
    if (out_of_range(plain) || out_of_range(traced)) return;
    if (plain.result.status != traced.result.status) {
        fuzz_fail("a read with a trace and one without end differently");
    }
    if (plain.result.status != kSourceRead) return;
    if (plain.markers.start != traced.markers.start || plain.markers.end != traced.markers.end ||
        plain.cycles != traced.cycles || plain.incomplete != traced.incomplete) {
        fuzz_fail("a read with a trace and one without find different markers");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    char name[] = "/tmp/fuzz_saleae_XXXXXX";
    if (mkdtemp(name) == nullptr) fuzz_fail("cannot make the fuzz folder");
    g_folder = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input = {data, size};
    const uint8_t flags = input.take<uint8_t>();
    const int64_t clock_period_ns = 1 + input.take<uint8_t>();
    const size_t first = input.take<uint16_t>();
    const size_t first_size = first < input.size ? first : input.size;
    write_file(g_folder + "/digital_0.bin", input.data, first_size);
    write_file(g_folder + "/digital_1.bin", input.data + first_size, input.size - first_size);

    SourceRequest request = {};
    request.start = MarkerPick{"", 0, (flags & 2) != 0};
    request.end = MarkerPick{"", 1, (flags & 4) != 0};
    request.sample_bytes = 2;
    request.clock_period = ClockPeriod{clock_period_ns, 1};
    read_export(request, (flags & 1) != 0);
    request.end.bit = 0;
    read_export(request, (flags & 1) != 0);
    return 0;
}
