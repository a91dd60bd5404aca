// Fuzz target: the scan of several parts in one capture against each
// part's own scan, the one a capture of one part goes through.
//
// Input layout: a settings byte (the part count, 1 to 16, in its low four
// bits plus one; bit 4 every cycle; bit 5 samples of 1 byte), a byte a
// part (start bit in its low nibble, end bit in its high one), a byte of
// active-low flags for the first eight parts' starts and one for their
// ends, a piece size; the rest is the capture, fed to the scan of all the
// parts in pieces of that size and whole to each part's own scan.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "measure/part_stream.h"

namespace {

struct Cycle {
    int part;
    int64_t start, end;
};

void keep_part_cycle(void* context, int part, int64_t start, int64_t end) {
    static_cast<std::vector<Cycle>*>(context)->push_back({part, start, end});
}

void keep_cycle(void* context, int64_t start, int64_t end) {
    static_cast<std::vector<Cycle>*>(context)->push_back({0, start, end});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input = {data, size};
    const uint8_t settings = input.take<uint8_t>();
    const int width = (settings & 0x20) != 0 ? 1 : 2;
    const uint16_t bits = static_cast<uint16_t>(8 * width - 1);
    PartScanSettings scan = {};
    scan.sample_bytes = width;
    scan.parts = 1 + (settings & 0x0F);
    scan.every_cycle = (settings & 0x10) != 0;
    std::vector<Cycle> cycles;
    scan.on_cycle = keep_part_cycle;
    scan.context = &cycles;
    for (int p = 0; p < scan.parts; ++p) {
        const uint8_t pick = input.take<uint8_t>();
        scan.marker[p].start_mask = 1u << ((pick & 0x0F) & bits);
        scan.marker[p].end_mask = 1u << ((pick >> 4) & bits);
    }
    const uint8_t start_low = input.take<uint8_t>();
    const uint8_t end_low = input.take<uint8_t>();
    for (int p = 0; p < scan.parts && p < 8; ++p) {
        scan.marker[p].start_low = (start_low >> p & 1) != 0;
        scan.marker[p].end_low = (end_low >> p & 1) != 0;
    }
    const size_t piece = 1 + input.take<uint8_t>();

    PartStream* stream = new PartStream{};
    begin_part_stream(stream, scan);
    for (size_t at = 0; at < input.size; at += piece) {
        // Each piece on the heap at its exact size: a read past it is caught.
        const size_t length = input.size - at < piece ? input.size - at : piece;
        unsigned char* bytes = static_cast<unsigned char*>(malloc(length));
        memcpy(bytes, input.data + at, length);
        const bool done = feed_part_stream(stream, bytes, length);
        free(bytes);
        if (done) break;
    }
    for (int p = 0; p < scan.parts; ++p) {
        const PartMarkers& m = scan.marker[p];
        std::vector<Cycle> own_cycles;
        MarkerStream own;
        begin_marker_stream(&own, ScanSettings{width, static_cast<uint16_t>(m.start_mask),
                                               static_cast<uint16_t>(m.end_mask), scan.every_cycle,
                                               keep_cycle, &own_cycles, m.start_low, m.end_low});
        feed_marker_stream(&own, input.data, input.size);
        const MarkerPositions want = stream_markers(own);
        const MarkerPositions got = part_markers(*stream, p);
        if (want.start != got.start || want.end != got.end) {
            fuzz_fail("a part's pair differs from its own scan's");
        }
        if (incomplete_cycles(own) != part_incomplete_cycles(*stream, p)) {
            fuzz_fail("a part's incomplete cycles differ from its own scan's");
        }
        std::vector<Cycle> part_cycles;
        for (const Cycle& c : cycles) {
            if (c.part == p) part_cycles.push_back({0, c.start, c.end});
        }
        if (part_cycles.size() != own_cycles.size()) fuzz_fail("a part's cycles differ in count");
        for (size_t k = 0; k < own_cycles.size(); ++k) {
            if (part_cycles[k].start != own_cycles[k].start ||
                part_cycles[k].end != own_cycles[k].end) {
                fuzz_fail("a part's cycle differs from its own scan's");
            }
        }
    }
    delete stream;
    return 0;
}
