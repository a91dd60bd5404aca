// Several parts in one capture: generated captures whose markers lie where
// the test puts them, read in pieces from one byte up, as raw samples of 2
// and 1 bytes and as VCD recordings picked by name, each part's pair and
// cycles against the test's own sample-by-sample reading of the same
// levels.
#include "measure/part_measurement.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "measure/range_table.h"
#include "measure/vcd_capture.h"
#include "support/capture_file.h"

namespace {

// A capture as the levels of its marker lines, sample by sample: line k
// of sample i is bit k of levels[i].
struct Lines {
    int count;  // lines
    std::vector<uint32_t> levels;
};

struct Part {
    int start_line;
    int end_line;
    bool start_low = false;
    bool end_low = false;
};

struct Pair {
    int64_t start, end;
};

struct Expected {
    Pair first;  // 0 for either: none (a start in sample 0 too)
    std::vector<Pair> cycles;
    int64_t incomplete;
};

bool level(const Lines& lines, int64_t i, int line, bool low) {
    return ((lines.levels[static_cast<size_t>(i)] >> line) & 1) != (low ? 1u : 0u);
}

// A part read the slow way: the first start and the first end after it;
// every cycle from a start edge (the line as if active before sample 0)
// to the first end after it, the edges while an end is awaited counted as
// starts with no end.
Expected read_slowly(const Lines& lines, const Part& part) {
    Expected e = {{0, 0}, {}, 0};
    const int64_t n = static_cast<int64_t>(lines.levels.size());
    int64_t start = -1;
    for (int64_t i = 0; i < n; ++i) {
        if (start < 0 && level(lines, i, part.start_line, part.start_low)) {
            start = i;
        } else if (start >= 0 && level(lines, i, part.end_line, part.end_low)) {
            if (start > 0) e.first = {start, i};
            break;
        }
    }
    bool was_active = true, awaiting = false;
    int64_t rises = 0, from = 0;
    for (int64_t i = 0; i < n; ++i) {
        const bool active = level(lines, i, part.start_line, part.start_low);
        if (awaiting && level(lines, i, part.end_line, part.end_low)) {
            e.cycles.push_back({from, i});
            awaiting = false;
        } else if (active && !was_active) {
            if (awaiting) {
                ++rises;
            } else {
                awaiting = true;
                from = i;
                rises = 0;
            }
        }
        was_active = active;
    }
    e.incomplete = awaiting ? 1 + rises : 0;
    return e;
}

// Raw samples of width bytes, little-endian, line k in bit k.
std::string raw_capture(const Lines& lines, int width) {
    std::string bytes;
    for (const uint32_t v : lines.levels) {
        bytes += static_cast<char>(v & 0xFF);
        if (width == 2) bytes += static_cast<char>((v >> 8) & 0xFF);
    }
    return bytes;
}

// A VCD recording of the lines at 1 ns a sample, line k the signal "line
// k", with a signal of no marker beside them; the last sample is the last
// time stamp.
std::string vcd_capture(const Lines& lines) {
    std::string text = "$timescale 1 ns $end\n$scope module fixture $end\n";
    for (int k = 0; k < lines.count; ++k) {
        text += "$var wire 1 " + std::string(1, static_cast<char>('A' + k)) + " line " +
                std::to_string(k) + " $end\n";
    }
    text += "$var wire 1 z other $end\n$upscope $end\n$enddefinitions $end\n";
    uint32_t last = ~lines.levels[0];
    for (size_t i = 0; i < lines.levels.size(); ++i) {
        const uint32_t v = lines.levels[i];
        if (v == last && i + 1 < lines.levels.size()) continue;
        text += "#" + std::to_string(i) + "\n";
        for (int k = 0; k < lines.count; ++k) {
            if (((v ^ last) >> k & 1) == 0) continue;
            text += std::string(1, (v >> k & 1) ? '1' : '0') + static_cast<char>('A' + k) + "\n";
        }
        text += std::string(1, i % 2 ? '1' : '0') + "z\n";
        last = v;
    }
    return text;
}

enum Kind { kRaw2, kRaw1, kVcdByName };

struct Found {
    std::vector<PartMeasurement> parts;
    std::vector<std::vector<Pair>> cycles;  // as the sink got them
};

void keep_cycle(void* context, int part, const CycleRow& row) {
    Found* found = static_cast<Found*>(context);
    found->cycles[static_cast<size_t>(part)].push_back({row.start_sample, row.end_sample});
}

Found measure(const Lines& lines, const std::vector<Part>& parts, Kind kind, bool every_cycle,
              size_t piece_bytes) {
    init_builtin_ranges();
    CaptureFile file(kind == kVcdByName ? vcd_capture(lines)
                                        : raw_capture(lines, kind == kRaw2 ? 2 : 1));
    SourceRequest source = {};
    source.sample_bytes = kind == kRaw1 ? 1 : 2;
    source.clock_period = whole_ns_period(1);
    std::vector<PartSlot> slots;
    for (const Part& p : parts) {
        MarkerPair pair = {};
        pair.start = MarkerPick{"", p.start_line, p.start_low};
        pair.end = MarkerPick{"", p.end_line, p.end_low};
        if (kind == kVcdByName) {
            pair.start.name = "line " + std::to_string(p.start_line);
            pair.end.name = "line " + std::to_string(p.end_line);
        }
        source.parts.push_back(pair);
        slots.push_back({0, compute_calibration(0, whole_ns_period(10))});
    }
    source.start = source.parts[0].start;
    source.end = source.parts[0].end;
    Found found;
    found.cycles.resize(parts.size());
    const PartDetailRequest request = {every_cycle, keep_cycle, &found};
    SourceResult result;
    found.parts = measure_capture_parts(slots, file.source(),
                                        kind == kVcdByName ? kVcdCaptureKind : kRawCaptureKind,
                                        source, request, &result, piece_bytes);
    EXPECT_EQ(result.status, kSourceRead) << result.message;
    return found;
}

// Every part of lines measured every way against its slow reading.
void expect_parts(const Lines& lines, const std::vector<Part>& parts, const std::string& what) {
    std::vector<Kind> kinds = {kVcdByName};
    if (lines.count <= 16) kinds.push_back(kRaw2);
    if (lines.count <= 8) kinds.push_back(kRaw1);
    for (const Kind kind : kinds) {
        for (const size_t piece : {size_t{1}, size_t{3}, size_t{64}, size_t{4099}, size_t{0}}) {
            for (const bool every_cycle : {false, true}) {
                const Found found = measure(lines, parts, kind, every_cycle, piece);
                const std::string how = what + " kind " + std::to_string(kind) + " piece " +
                                        std::to_string(piece) + (every_cycle ? " cycles" : "");
                ASSERT_EQ(found.parts.size(), parts.size()) << how;
                for (size_t p = 0; p < parts.size(); ++p) {
                    const Expected e = read_slowly(lines, parts[p]);
                    const DelayResult& r = found.parts[p].result;
                    const std::string of = how + " part " + std::to_string(p);
                    if (!every_cycle) {
                        if (e.first.end == 0) {
                            EXPECT_EQ(r.status, kMarkersMissing) << of;
                            continue;
                        }
                        ASSERT_EQ(r.status, kMeasured) << of;
                        EXPECT_EQ(r.start_sample, e.first.start) << of;
                        EXPECT_EQ(r.end_sample, e.first.end) << of;
                        EXPECT_EQ(r.delay_samples, e.first.end - e.first.start) << of;
                        continue;
                    }
                    const std::vector<Pair>& got = found.cycles[p];
                    ASSERT_EQ(got.size(), e.cycles.size()) << of;
                    for (size_t c = 0; c < got.size(); ++c) {
                        EXPECT_EQ(got[c].start, e.cycles[c].start) << of << " cycle " << c;
                        EXPECT_EQ(got[c].end, e.cycles[c].end) << of << " cycle " << c;
                    }
                    EXPECT_EQ(found.parts[p].stats.delay_ns.count,
                              static_cast<int64_t>(e.cycles.size()))
                        << of;
                    EXPECT_EQ(found.parts[p].stats.incomplete, e.incomplete) << of;
                    EXPECT_EQ(r.status, e.cycles.empty() ? kMarkersMissing : kMeasured) << of;
                }
            }
        }
    }
}

// Lines held high from a sample to the end, or over stretches [from, to).
void raise(Lines* lines, int line, int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) lines->levels[static_cast<size_t>(i)] |= 1u << line;
}

}  // namespace

// The fixture's case: one drive line on line 0, the parts' ends on lines
// 1 to 8 (8 to 15 of a 2-byte sample there too), each end coming at its
// own known delay and the last parts' ends last in the capture.
TEST(PartMeasurement, EightPartsWithKnownDelays) {
    Lines lines = {16, std::vector<uint32_t>(3000, 0)};
    raise(&lines, 0, 100, 3000);
    std::vector<Part> parts;
    for (int k = 0; k < 8; ++k) {
        const int line = 8 + k;
        raise(&lines, line, 100 + 37 * (k + 1) + k * k, 3000);
        parts.push_back({0, line});
    }
    expect_parts(lines, parts, "eight");
    const Found found = measure(lines, parts, kRaw2, false, 0);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(found.parts[static_cast<size_t>(k)].result.delay_samples, 37 * (k + 1) + k * k);
    }
    // Seven parts in a sample of one byte, start on line 0.
    Lines narrow = {8, std::vector<uint32_t>(500, 0)};
    raise(&narrow, 0, 10, 500);
    std::vector<Part> seven;
    for (int line = 1; line < 8; ++line) {
        raise(&narrow, line, 10 + 11 * line, 500);
        seven.push_back({0, line});
    }
    expect_parts(narrow, seven, "seven");
}

// One part whose end never comes fails alone; a start in sample 0 (a
// cycle begun before the recording) and active-low lines.
TEST(PartMeasurement, APartMissingItsEndFailsAlone) {
    Lines lines = {4, std::vector<uint32_t>(400, 0)};
    raise(&lines, 0, 50, 60);
    raise(&lines, 1, 90, 400);
    raise(&lines, 3, 0, 120);  // active low: low from 120 on
    const std::vector<Part> parts = {{0, 1}, {0, 2}, {0, 3, false, true}};
    expect_parts(lines, parts, "missing");
    const Found found = measure(lines, parts, kRaw2, false, 0);
    EXPECT_EQ(found.parts[0].result.status, kMeasured);
    EXPECT_EQ(found.parts[1].result.status, kMarkersMissing);
    EXPECT_EQ(found.parts[2].result.delay_samples, 70);
}

// A start line a part, and cycles of each part with counts of their own:
// parts whose ends come for some charges only.
TEST(PartMeasurement, PairsAndCyclesOfEachPart) {
    Lines lines = {8, std::vector<uint32_t>(4000, 0)};
    for (int c = 0; c < 20; ++c) {
        const int64_t at = 200 * c + 10;
        raise(&lines, 0, at, at + 50);                               // drive of parts 0 and 1
        raise(&lines, 1, at + 20 + c % 3, at + 100);                 // every charge
        if (c % 2 == 0) raise(&lines, 2, at + 40, at + 90);          // every other charge
        raise(&lines, 4, at + 5, at + 30);                           // part 2's own drive
        if (c % 5 != 4) raise(&lines, 5, at + 30 + c, at + 31 + c);  // its end, pulses
    }
    const std::vector<Part> pairs = {{0, 1}, {0, 2}, {4, 5}};
    expect_parts(lines, pairs, "pairs");
    const Found found = measure(lines, pairs, kRaw1, true, 0);
    EXPECT_EQ(found.cycles[0].size(), 20u);
    EXPECT_EQ(found.cycles[1].size(), 10u);
    EXPECT_EQ(found.cycles[2].size(), 16u);
}

// Random recordings of many lines: parts against a shared start, pairs,
// low-active markers, a line awaited high by one part and low by another;
// VCD recordings of up to 32 marker signals.
TEST(PartMeasurement, RandomRecordingsMatchTheSlowReading) {
    std::mt19937 random(33);
    for (int round = 0; round < 12; ++round) {
        const int line_count = round < 8 ? 16 : 32;
        Lines lines = {line_count, std::vector<uint32_t>(600, 0)};
        uint32_t v = static_cast<uint32_t>(random());
        for (uint32_t& sample : lines.levels) {
            // Few changes a sample, so that pairs and cycles come about.
            if (random() % 8 == 0) v ^= 1u << (random() % static_cast<uint32_t>(line_count));
            sample = v & (line_count == 32 ? ~0u : 0xFFFFu);
        }
        std::vector<Part> parts;
        const int count = 2 + static_cast<int>(random() % 15);
        const bool paired = line_count == 32 || round % 2 == 1;
        for (int p = 0; p < count && (paired ? 2 * p + 1 : p + 1) < line_count; ++p) {
            Part part = {paired ? 2 * p : 0, paired ? 2 * p + 1 : p + 1};
            part.start_low = random() % 4 == 0;
            part.end_low = random() % 3 == 0;
            parts.push_back(part);
        }
        expect_parts(lines, parts, "round " + std::to_string(round));
    }
}
