// Every cycle of a capture read in pieces: synthetic captures whose cycles
// are known, each read in pieces from one byte up so that edges fall on
// both sides of piece boundaries and samples are split between two; the
// statistics against a two-pass computation over a million cycles; and the
// signal trace against the capture it was taken from.
#include "measure/cycle_measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "measure/range_table.h"
#include "support/capture_file.h"

namespace {

struct Cycle {
    int64_t start, end;
};

// A capture of count 16-bit samples with the rig's bits (start 8, end 12):
// each marker high over the given stretches [from, to).
struct Stretches {
    int64_t count;
    std::vector<std::pair<int64_t, int64_t>> start, end;
};

std::string capture_of(const Stretches& s) {
    std::string bytes(static_cast<size_t>(s.count) * 2, '\0');
    for (const auto& [from, to] : s.start) {
        for (int64_t i = from; i < to; ++i) bytes[2 * static_cast<size_t>(i) + 1] |= 0x01;
    }
    for (const auto& [from, to] : s.end) {
        for (int64_t i = from; i < to; ++i) bytes[2 * static_cast<size_t>(i) + 1] |= 0x10;
    }
    // Noise in the other bits, which no scan may heed.
    for (size_t i = 0; i < bytes.size(); i += 2) bytes[i] = static_cast<char>(0xA5);
    return bytes;
}

void keep_row(void* context, const CycleRow& row) {
    static_cast<std::vector<CycleRow>*>(context)->push_back(row);
}

// The rig's raw captures: 16-bit samples, start bit 8, end bit 12.
SourceRequest rig_samples() {
    SourceRequest request = {};
    request.start.bit = 8;
    request.end.bit = 12;
    request.sample_bytes = 2;
    return request;
}

struct Measured {
    DelayResult result;
    MeasurementDetail detail;
    std::vector<CycleRow> rows;
};

Measured measure(CaptureFile* file, size_t piece_bytes, bool trace = true) {
    init_builtin_ranges();
    const Calibration calibration = compute_calibration(0, whole_ns_period(10));
    Measured m;
    DetailRequest request = {};
    request.every_cycle = true;
    request.trace = trace;
    request.count_delays = true;
    request.sink = keep_row;
    request.sink_context = &m.rows;
    SourceResult found;
    m.result = measure_capture_source(0, calibration, file->source(), kRawCaptureKind,
                                      rig_samples(), request, &m.detail, &found, piece_bytes);
    return m;
}

// Slot 0 at a 10 ns clock: 39.5 ns a pF above an intercept of 640 ns.
double capacitance_of(int64_t delay_samples) {
    return (10.0 * static_cast<double>(delay_samples) - 640.0) / 39.5;
}

// Within 1e-9 of want, relative, or absolute where want is 0.
void expect_close(double got, double want, const std::string& what) {
    ASSERT_TRUE(std::isfinite(got)) << what;
    EXPECT_NEAR(got, want, want == 0.0 ? 1e-9 : 1e-9 * std::fabs(want)) << what;
}

// Mean and sample standard deviation of values, in two passes.
std::pair<double, double> two_pass(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += v;
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    const double sd =
        values.size() < 2 ? 0.0 : std::sqrt(squares / static_cast<double>(values.size() - 1));
    return {mean, sd};
}

// The series against the values it was given, worked out apart.
void expect_series(const RunningStats& s, const std::vector<double>& values,
                   const std::string& what) {
    ASSERT_EQ(s.count, static_cast<int64_t>(values.size())) << what;
    if (values.empty()) return;
    const auto [mean, sd] = two_pass(values);
    expect_close(s.mean, mean, what + ": mean");
    expect_close(standard_deviation(s), sd, what + ": sd");
    expect_close(standard_error(s), sd / std::sqrt(static_cast<double>(values.size())),
                 what + ": sem");
    double lo = values[0], hi = values[0];
    for (double v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(s.min, lo) << what;
    EXPECT_EQ(s.max, hi) << what;
}

// The marker bits of sample i as the trace's changes have them.
uint16_t traced_levels(const std::vector<LevelChange>& changes, int64_t i) {
    uint16_t levels = 0;
    for (const LevelChange& c : changes) {
        if (c.at > i) break;
        levels = c.levels;
    }
    return levels;
}

}  // namespace

TEST(CycleMeasurement, KnownCyclesInPiecesOfAnySize) {
    struct Case {
        const char* what;
        Stretches capture;
        std::vector<Cycle> cycles;
        int64_t incomplete;
    };
    const Case cases[] = {
        {"equal delays",
         {300, {{10, 12}, {110, 112}, {210, 212}}, {{60, 61}, {160, 161}, {260, 261}}},
         {{10, 60}, {110, 160}, {210, 260}},
         0},
        // The last cycle is short enough to lie below the intercept: a
        // negative capacitance, which weighs in.
        {"spread delays, one below the intercept",
         {400, {{10, 11}, {100, 101}, {300, 301}}, {{90, 91}, {180, 181}, {310, 311}}},
         {{10, 90}, {100, 180}, {300, 310}},
         0},
        // Samples 32, 64, 96 and 128 start pieces of 64 and 128 bytes.
        {"edges at piece boundaries",
         {200, {{32, 33}, {96, 128}}, {{63, 65}, {128, 129}}},
         {{32, 63}, {96, 128}},
         0},
        {"start held high across several cycles",
         {300, {{10, 101}, {150, 160}}, {{20, 21}, {40, 41}, {60, 61}, {170, 171}}},
         {{10, 20}, {150, 170}},
         0},
        // The end bit still high as the next start rises ends that cycle
        // in the very next sample.
        {"end held high when the next start rises",
         {300, {{10, 12}, {80, 82}, {200, 202}}, {{50, 120}, {230, 231}}},
         {{10, 50}, {80, 81}, {200, 230}},
         0},
        {"the start's own end bit does not count",
         {100, {{10, 11}}, {{10, 11}, {15, 16}}},
         {{10, 15}},
         0},
        {"incomplete last cycles",
         {200, {{10, 11}, {50, 51}, {70, 71}}, {{30, 31}}},
         {{10, 30}},
         2},
        {"a single cycle", {200, {{10, 11}}, {{110, 111}}}, {{10, 110}}, 0},
        // Begun before the recording: neither a cycle nor a start without
        // an end.
        {"start bit set in sample 0", {120, {{0, 6}, {20, 22}}, {{3, 4}, {40, 41}}}, {{20, 40}}, 0},
        {"no end: markers missing", {100, {{10, 11}}, {}}, {}, 1},
        {"only a cycle begun before the recording", {100, {{0, 5}}, {{50, 51}}}, {}, 0},
    };
    for (const Case& c : cases) {
        const std::string bytes = capture_of(c.capture);
        CaptureFile file(bytes);
        std::vector<double> delays, capacitances;
        for (const Cycle& k : c.cycles) {
            delays.push_back(10.0 * static_cast<double>(k.end - k.start));
            capacitances.push_back(capacitance_of(k.end - k.start));
        }
        for (size_t piece : {1, 3, 7, 64, 128, 1000, 1 << 20}) {
            const std::string what = std::string(c.what) + ", pieces of " + std::to_string(piece);
            const Measured m = measure(&file, piece);
            ASSERT_EQ(m.rows.size(), c.cycles.size()) << what;
            for (size_t i = 0; i < c.cycles.size(); ++i) {
                EXPECT_EQ(m.rows[i].cycle, static_cast<int64_t>(i + 1)) << what;
                EXPECT_EQ(m.rows[i].start_sample, c.cycles[i].start) << what << ", cycle " << i + 1;
                EXPECT_EQ(m.rows[i].end_sample, c.cycles[i].end) << what << ", cycle " << i + 1;
                EXPECT_EQ(m.rows[i].delay_samples, c.cycles[i].end - c.cycles[i].start) << what;
                EXPECT_EQ(m.rows[i].delay_ns, delays[i]) << what;
                expect_close(m.rows[i].capacitance_pf, capacitances[i], what);
            }
            EXPECT_EQ(m.detail.stats.incomplete, c.incomplete) << what;
            expect_series(m.detail.stats.delay_ns, delays, what + ", delay");
            expect_series(m.detail.stats.capacitance_pf, capacitances, what + ", capacitance");
            // Every cycle counted at its delay.
            EXPECT_EQ(m.detail.delay_counts.cycles, static_cast<int64_t>(c.cycles.size())) << what;
            for (const DelayBin& bin : delay_bins(m.detail.delay_counts, kMaxDelayCounts)) {
                int64_t want = 0;
                for (const CycleRow& row : m.rows) {
                    want +=
                        row.delay_samples >= bin.first_delay && row.delay_samples <= bin.last_delay;
                }
                EXPECT_EQ(bin.cycles, want) << what << ", delay " << bin.first_delay;
            }

            // The report is cycle 1's, or the failure of one measurement.
            if (c.cycles.empty()) {
                EXPECT_EQ(m.result.status, kMarkersMissing) << what;
                continue;
            }
            ASSERT_EQ(m.result.status, kMeasured) << what;
            EXPECT_EQ(m.result.start_sample, c.cycles[0].start) << what;
            EXPECT_EQ(m.result.end_sample, c.cycles[0].end) << what;
            expect_close(m.result.raw_capacitance_pf, capacitances[0], what);

            // The trace holds both signals as they are over cycle 1's
            // window, margins included.
            const std::vector<LevelChange> changes = trace_changes(m.detail.trace);
            const int64_t margin = trace_margin(c.cycles[0].end - c.cycles[0].start);
            const int64_t from = std::max<int64_t>(0, c.cycles[0].start - margin);
            const int64_t to = std::min(c.capture.count, c.cycles[0].end + margin + 1);
            for (int64_t i = from; i < to; ++i) {
                const uint16_t want = static_cast<uint16_t>(
                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8) & (kStartBit | kEndBit));
                ASSERT_EQ(traced_levels(changes, i), want) << what << ", sample " << i;
            }
        }
    }
}

// The statistics over a million cycles of a capture against the two-pass
// computation of the cycles' known delays. The delays come from a simple
// generator; the rig's samples are written around them. At a 100 ns clock
// delays of up to 6 samples lie below slot 0's intercept of 640 ns, so
// that the capacitances change sign about their mean.
TEST(CycleMeasurement, MillionCyclesMatchTwoPasses) {
    const int64_t cycles = 1000000;
    const int64_t period = 24;  // samples a cycle
    std::string bytes(static_cast<size_t>(cycles * period + 5) * 2, '\0');
    std::vector<double> delays, capacitances;
    delays.reserve(cycles);
    capacitances.reserve(cycles);
    uint64_t state = 12345;
    for (int64_t k = 0; k < cycles; ++k) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const int64_t delay = 1 + static_cast<int64_t>((state >> 33) % 20);
        const int64_t start = k * period + 1;
        bytes[2 * static_cast<size_t>(start) + 1] |= 0x01;
        bytes[2 * static_cast<size_t>(start + delay) + 1] |= 0x10;
        const double delay_ns = 100.0 * static_cast<double>(delay);
        delays.push_back(delay_ns);
        capacitances.push_back((delay_ns - 640.0) / 39.5);
    }
    // And a start with no end after the last cycle.
    bytes[2 * static_cast<size_t>(cycles * period + 2) + 1] |= 0x01;

    init_builtin_ranges();
    const Calibration calibration = compute_calibration(0, whole_ns_period(100));
    CaptureFile file(bytes);
    MeasurementDetail detail;
    DetailRequest request = {};
    request.every_cycle = true;
    SourceResult found;
    const DelayResult result = measure_capture_source(
        0, calibration, file.source(), kRawCaptureKind, rig_samples(), request, &detail, &found);
    ASSERT_EQ(result.status, kMeasured);
    EXPECT_EQ(result.start_sample, 1);
    EXPECT_EQ(detail.stats.incomplete, 1);
    expect_series(detail.stats.delay_ns, delays, "delay");
    expect_series(detail.stats.capacitance_pf, capacitances, "capacitance");
    EXPECT_EQ(detail.delay_counts.cycles, 0) << "counted without being asked";
}

// A measurement fed by a source that pushes its pieces (a stream, a
// device): the pair so far while the pieces still come, and a cycle limit
// that takes the first cycles only, stops wanting more at once, and counts
// no start after them as incomplete.
TEST(CycleMeasurement, PushedPiecesWithACycleLimit) {
    init_builtin_ranges();
    const Calibration calibration = compute_calibration(0, whole_ns_period(10));
    // Four cycles of 100 samples, delays 10, 20, 30 and 40, then a start.
    Stretches s{500, {}, {}};
    for (int64_t k = 0; k < 4; ++k) {
        s.start.push_back({100 * k + 5, 100 * k + 6});
        s.end.push_back({100 * k + 5 + 10 * (k + 1), 100 * k + 6 + 10 * (k + 1)});
    }
    s.start.push_back({450, 451});
    const std::string bytes = capture_of(s);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (const int64_t limit : {int64_t{0}, int64_t{2}}) {
        SCOPED_TRACE(limit);
        std::vector<int64_t> delays;
        DetailRequest request = {};
        request.every_cycle = true;
        request.cycle_limit = limit;
        request.sink = [](void* context, const CycleRow& row) {
            static_cast<std::vector<int64_t>*>(context)->push_back(row.delay_samples);
        };
        request.sink_context = &delays;
        MeasurementDetail detail;
        PieceMeasurement measurement;
        begin_piece_measurement(&measurement, 0, calibration, kRawCaptureKind, rig_samples(),
                                request, &detail);
        // The first cycle's bytes, an odd number of them: the pair so far.
        EXPECT_FALSE(feed_piece_measurement(&measurement, data, 2 * 30 + 1));
        EXPECT_EQ(piece_measurement_so_far(measurement).delay_samples, 10);
        bool enough = false;
        for (size_t at = 61; at < bytes.size() && !enough; at += 50) {
            enough = feed_piece_measurement(&measurement, data + at,
                                            std::min<size_t>(50, bytes.size() - at));
        }
        EXPECT_EQ(enough, limit > 0);
        SourceResult found;
        const DelayResult result = end_piece_measurement(&measurement, true, &found);
        EXPECT_EQ(result.delay_samples, 10);
        if (limit == 0) {
            EXPECT_EQ(delays, (std::vector<int64_t>{10, 20, 30, 40}));
            EXPECT_EQ(detail.stats.incomplete, 1);
        } else {
            EXPECT_EQ(delays, (std::vector<int64_t>{10, 20}));
            EXPECT_EQ(detail.stats.delay_ns.count, 2);
            EXPECT_EQ(detail.stats.incomplete, 0);
        }
    }
}
