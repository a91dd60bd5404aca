// Fuzz target: a measurement over a fuzzed range slot, clock period and
// capture, from the calibration line to the capacitance report.
//
// Input layout: slot index, cap1 (double), delay1 (int32), cap2 (double),
// delay2 (int32), clock period (int64), a name length and that many name
// bytes, a capacitance (double) printed on its own, a piece size; the rest
// is the capture, fed to the scan in pieces of that size and checked
// against the scan that sees it whole.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "measure/measurement.h"
#include "measure/range_table.h"
#include "support/scan_reference.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input = {data, size};
    const int index = input.take<uint8_t>() % kMaxRangeSlots;
    RangeSlot& slot = g_range_table[index];
    slot.cap1_pf = input.take<double>();
    slot.delay1_ns = input.take<int32_t>();
    slot.cap2_pf = input.take<double>();
    slot.delay2_ns = input.take<int32_t>();
    const int64_t clock_period_ns = input.take<int64_t>();
    char name[256];
    const size_t name_length = input.take<uint8_t>();
    input.take(name, name_length);
    name[name_length] = '\0';
    set_range_name(index, name);
    const double lone_capacitance = input.take<double>();

    const Calibration calibration = compute_calibration(index, whole_ns_period(clock_period_ns));
    print_calibration(index, calibration);
    print_capacitance(lone_capacitance);
    const size_t piece = 1 + input.take<uint8_t>();

    MarkerStream stream;
    begin_marker_stream(&stream, default_scan_settings());
    for (size_t at = 0; at < input.size; at += piece) {
        // Each piece on the heap at its exact size: a read past it is caught.
        const size_t length = input.size - at < piece ? input.size - at : piece;
        unsigned char* bytes = static_cast<unsigned char*>(malloc(length));
        memcpy(bytes, input.data + at, length);
        const bool done = feed_marker_stream(&stream, bytes, length);
        free(bytes);
        if (done) break;
    }
    const MarkerPositions whole =
        scan_markers_reference(input.data, static_cast<int64_t>(input.size / 2));
    const MarkerPositions pieces = stream_markers(stream);
    if (whole.start != pieces.start || whole.end != pieces.end) {
        fuzz_fail("the scan in pieces differs from the whole scan");
    }
    finish_measurement(calibration, compute_delay_result(index, calibration, pieces));

    const double capacitance =
        reported_capacitance(compute_raw_capacitance(index, calibration, 1000.0));
    if (!(capacitance >= 0.0)) fuzz_fail("capacitance negative or not a number");
    return 0;
}
