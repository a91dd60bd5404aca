// The marker scan, the calibration arithmetic and the report's number
// formats, checked against the worked examples and at their boundaries.
#include "measure/measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "measure/range_table.h"
#include "support/test_support.h"

namespace {

// Sends capture bytes through calibration, the marker stream and the delay calculation, then
// compares the printed report character by character. Other tests call single steps directly, to
// reach values a capture would not easily give. They all share the global range table, into which
// a measurement writes its slot's intercept and some tests their own slots. A test that uses the
// table therefore calls init_builtin_ranges first.
std::string capture_report(int index, int64_t clock_ns, const std::string& bytes) {
    const Calibration calibration = compute_calibration(index, whole_ns_period(clock_ns));
    MarkerStream stream;
    begin_marker_stream(&stream, default_scan_settings());
    feed_marker_stream(&stream, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    testing::internal::CaptureStdout();
    finish_measurement(calibration,
                       compute_delay_result(index, calibration, stream_markers(stream)));
    return testing::internal::GetCapturedStdout();
}

std::string printed_capacitance(double capacitance_pf) {
    testing::internal::CaptureStdout();
    print_capacitance(capacitance_pf);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(ScanMarkers, EdgeCases) {
    struct Case {
        const char* what;
        // The start bit is 0x0100 and the end bit 0x1000, so 0xEFFF has every bit set except the
        // end bit and must not end the scan.
        std::vector<uint16_t> samples;
        // Sample indexes, with 0 standing for not found; a marker really in sample 0 looks the
        // same.
        int64_t start, end;
    } cases[] = {
        {"empty", {}, 0, 0},
        {"start bit held, end with start still set",
         {0x0000, 0x0100, 0x0100, 0x1100, 0x0000},
         1,
         3},
        {"end bit of the start sample is not tested", {0x0000, 0x1100, 0x0000}, 1, 0},
        {"start in sample 0 counts as not found", {0x1100, 0x0000, 0x1000}, 0, 2},
        {"end before start only", {0x0000, 0x1000, 0x0100}, 2, 0},
        {"other bits ignored", {0xEEFF, 0x01FF, 0xEFFF, 0x10FF}, 1, 3},
        {"first of a run of end bits", {0, 0x0100, 0, 0x1000, 0x1000}, 1, 3},
    };
    for (const Case& c : cases) {
        std::string bytes;
        // Samples are stored low byte first: 0x1100 becomes the bytes 00 11.
        for (uint16_t w : c.samples)
            bytes += {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
        const MarkerPositions found =
            scan_markers(reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<int64_t>(c.samples.size()));
        EXPECT_EQ(found.start, c.start) << c.what;
        EXPECT_EQ(found.end, c.end) << c.what;
    }
}

TEST(Measurement, WorkedExampleSlot0) {
    init_builtin_ranges();
    const Calibration calibration = compute_calibration(0, whole_ns_period(10));
    EXPECT_DOUBLE_EQ(calibration.slope_ns_per_pf, 39.5);
    // One sample period over the slope: 10 / 39.5 = 0.2532 pF.
    EXPECT_NEAR(calibration.resolution_pf, 0.2532, 1e-4);
    const std::string out =
        capture_report(0, 10, make_capture(200, {{10, kStartBit}, {110, kEndBit}}));
    // The markers are 110 - 10 = 100 samples apart, at 10 ns each 1000 ns. Less the 640 ns
    // intercept that leaves 360 ns, and 360 / 39.5 = 9.11 pF.
    EXPECT_EQ(out, "delay= 100, 1000ns\n\nCapacitance= 9.11 pF\n\n");
    EXPECT_DOUBLE_EQ(g_range_table[0].intercept_ns, 640.0);
    init_builtin_ranges();  // the next menu cycle forgets it
    EXPECT_EQ(g_range_table[0].intercept_ns, 0.0);
}

TEST(Measurement, WorkedExampleSlot1InMicrofarads) {
    init_builtin_ranges();
    const std::string out =
        capture_report(1, 100, make_capture(60, {{5, kStartBit}, {55, kEndBit}}));
    // 55 - 5 = 50 samples of 100 ns make 5000 ns. The result is about 6200 pF, past the 5000 pF at
    // which the report changes to microfarads.
    EXPECT_EQ(out, "delay= 50, 5000ns\n\nCapacitance= 0.0062 uF\n\n");
    EXPECT_NEAR(g_range_table[1].intercept_ns, 125.125, 1e-3);
}

TEST(Measurement, OddByteIgnoredAndMissingMarkersReported) {
    init_builtin_ranges();
    // Three bytes hold one sample; the start marker in the odd last byte is
    // not a sample.
    EXPECT_EQ(capture_report(0, 10, std::string("\x00\x00\x01", 3)),
              sjis("\n2カーソルが波形を囲んでいません"));
}

TEST(Measurement, ClockZeroGivesZeroDelayAndCapacitance) {
    init_builtin_ranges();
    // A period of zero must give a resolution of exactly 0.
    EXPECT_EQ(compute_calibration(0, whole_ns_period(0)).resolution_pf, 0.0);
    // The markers still count 9 - 1 = 8 samples; only the time comes to 8 * 0 = 0 ns.
    EXPECT_EQ(capture_report(0, 0, make_capture(20, {{1, kStartBit}, {9, kEndBit}})),
              "delay= 8, 0ns\n\nCapacitance= 0.00 pF\n\n");
}

TEST(Measurement, ExtremeCalibrationsNeverGoNegative) {
    init_builtin_ranges();
    // A reference into the shared table, so the values put here stay until the next
    // init_builtin_ranges.
    RangeSlot& slot = g_range_table[3];
    // dT beyond 32 bits: computed exactly in 64.
    slot = {"wide", 0.0, 1.0, INT32_MIN, 2.0, INT32_MAX};
    // INT32_MAX - INT32_MIN is 4294967295 ns over 2.0 - 1.0 = 1 pF. Subtracting in 32 bits would
    // overflow, which is undefined for signed integers.
    EXPECT_DOUBLE_EQ(compute_calibration(3, whole_ns_period(1)).slope_ns_per_pf, 4294967295.0);
    // Equal points: 0/0 gives a capacitance that is not a number.
    slot = {"flat", 0.0, 5.0, 100, 5.0, 100};
    const Calibration flat = compute_calibration(3, whole_ns_period(10));
    // The not-a-number passes through the raw calculation; reported_capacitance is the step that
    // turns it into 0.
    EXPECT_EQ(reported_capacitance(compute_raw_capacitance(3, flat, 1000.0)), 0.0);
}

TEST(Measurement, CapacitanceFormats) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        // The values sit on both sides of each change of format: two decimals below 200 pF, one
        // from 200, microfarads from 5000. Infinity falls into the last range.
        double pf;
        const char* text;
    } cases[] = {
        {9.114, "\nCapacitance= 9.11 pF\n"},    {199.994, "\nCapacitance= 199.99 pF\n"},
        {200.0, "\nCapacitance= 200.0 pF\n"},   {4999.94, "\nCapacitance= 4999.9 pF\n"},
        {5000.0, "\nCapacitance= 0.0050 uF\n"}, {0.0, "\nCapacitance= 0.00 pF\n"},
        {inf, "\nCapacitance= inf uF\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(printed_capacitance(c.pf), c.text) << c.pf;

    // Negative, not-a-number and minus infinity all come out as 0.00 pF.
    init_builtin_ranges();
    const Calibration calibration = compute_calibration(0, whole_ns_period(10));
    // A delay of 0 lies below slot 0's 640 ns intercept, so its raw capacitance is negative: (0 -
    // 640) / 39.5 is about -16.2 pF.
    for (double delay_ns : {0.0, -inf, std::nan("")}) {
        EXPECT_EQ(printed_capacitance(
                      reported_capacitance(compute_raw_capacitance(0, calibration, delay_ns))),
                  "\nCapacitance= 0.00 pF\n")
            << delay_ns;
    }
}
