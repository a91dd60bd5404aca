// The marker scan carried across pieces, against scans that see the whole
// capture at once, one sample at a time. Pieces run from one byte up and
// are of odd sizes, so that markers fall on either side of every piece
// boundary and samples are split between two pieces.
#include "measure/marker_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Cycle {
    int64_t start, end;
    bool operator==(const Cycle& o) const { return start == o.start && end == o.end; }
};

unsigned int sample_of(const std::vector<unsigned char>& bytes, int width, int64_t i) {
    if (width == 1) return bytes[static_cast<size_t>(i)];
    return bytes[2 * static_cast<size_t>(i)] |
           static_cast<unsigned int>(bytes[2 * static_cast<size_t>(i) + 1]) << 8;
}

// Whether sample i has a marker of mask at its active level: 1, or 0
// where the marker is active low.
bool active(const std::vector<unsigned char>& bytes, const ScanSettings& set, int64_t i,
            uint16_t mask, bool low) {
    return ((sample_of(bytes, set.sample_bytes, i) & mask) != 0) != low;
}

// One measurement, written straight from its definition.
MarkerPositions reference_pair(const std::vector<unsigned char>& bytes, const ScanSettings& set) {
    const int64_t count = static_cast<int64_t>(bytes.size()) / set.sample_bytes;
    int64_t i = 0;
    while (i < count && !active(bytes, set, i, set.start_mask, set.start_low)) ++i;
    if (i >= count) return {0, 0};
    for (int64_t j = i + 1; j < count; ++j) {
        if (active(bytes, set, j, set.end_mask, set.end_low)) return {i, j};
    }
    return {i, 0};
}

// Every cycle, written straight from its definition: a rising edge (start
// bit set, clear in the sample before; sample 0 never is one), then the
// first later end bit; the next edge is looked for after that end.
std::vector<Cycle> reference_cycles(const std::vector<unsigned char>& bytes,
                                    const ScanSettings& set, int64_t* incomplete) {
    const int64_t count = static_cast<int64_t>(bytes.size()) / set.sample_bytes;
    const auto start_on = [&](int64_t i) {
        return active(bytes, set, i, set.start_mask, set.start_low);
    };
    const auto end_on = [&](int64_t i) { return active(bytes, set, i, set.end_mask, set.end_low); };
    std::vector<Cycle> cycles;
    *incomplete = 0;
    int64_t i = 1;
    while (i < count) {
        if (!(start_on(i) && !start_on(i - 1))) {
            ++i;
            continue;
        }
        int64_t j = i + 1;
        while (j < count && !end_on(j)) ++j;
        if (j >= count) {
            // Every rising edge from here on is a start with no end.
            for (int64_t k = i; k < count; ++k) {
                if (start_on(k) && !start_on(k - 1)) ++*incomplete;
            }
            break;
        }
        cycles.push_back({i, j});
        i = j + 1;
    }
    return cycles;
}

void collect_cycle(void* context, int64_t start, int64_t end) {
    static_cast<std::vector<Cycle>*>(context)->push_back({start, end});
}

// Feeds bytes in pieces whose sizes come from random; returns whether the
// stream said it had enough, and where.
bool feed_in_pieces(MarkerStream* stream, const std::vector<unsigned char>& bytes,
                    std::mt19937_64* random, size_t max_piece, size_t* consumed) {
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t piece = std::min(bytes.size() - at, 1 + (*random)() % max_piece);
        // Each piece on its own copy of exactly its size, so a read beyond
        // it shows under a memory checker.
        std::vector<unsigned char> copy(bytes.begin() + static_cast<long>(at),
                                        bytes.begin() + static_cast<long>(at + piece));
        at += piece;
        if (feed_marker_stream(stream, copy.data(), copy.size())) {
            *consumed = at;
            return true;
        }
    }
    *consumed = at;
    return false;
}

// A random capture: noise in the other bits, each marker bit set in runs of
// random length with a density of this round's choosing.
std::vector<unsigned char> random_capture(std::mt19937_64* random, const ScanSettings& set,
                                          int64_t count) {
    const auto below = [random](uint64_t bound) { return (*random)() % bound; };
    std::vector<unsigned char> bytes(static_cast<size_t>(count * set.sample_bytes) + below(2));
    for (unsigned char& b : bytes) b = static_cast<unsigned char>((*random)());
    const uint16_t markers = set.start_mask | set.end_mask;
    const uint64_t odds[2] = {1 + below(4) * below(300), 1 + below(4) * below(300)};
    const uint16_t masks[2] = {set.start_mask, set.end_mask};
    int64_t run_left[2] = {0, 0};
    for (int64_t i = 0; i < count; ++i) {
        unsigned int v =
            sample_of(bytes, set.sample_bytes, i) & ~static_cast<unsigned int>(markers);
        for (int m = 0; m < 2; ++m) {
            if (run_left[m] == 0 && odds[m] > 1 && below(odds[m]) == 0) {
                run_left[m] = 1 + static_cast<int64_t>(below(4) * below(6));
            }
            if (run_left[m] > 0) {
                v |= masks[m];
                --run_left[m];
            }
        }
        // Runs of the active level: of 0 for a marker active low.
        v ^= (set.start_low ? set.start_mask : 0u) | (set.end_low ? set.end_mask : 0u);
        bytes[static_cast<size_t>(i * set.sample_bytes)] = static_cast<unsigned char>(v);
        if (set.sample_bytes == 2)
            bytes[2 * static_cast<size_t>(i) + 1] = static_cast<unsigned char>(v >> 8);
    }
    return bytes;
}

ScanSettings random_settings(std::mt19937_64* random, bool every_cycle) {
    ScanSettings set = default_scan_settings();
    set.every_cycle = every_cycle;
    switch ((*random)() % 4) {
        case 0:
            break;  // the rig's own layout
        case 1:
            set.sample_bytes = 1;
            set.start_mask = static_cast<uint16_t>(1u << ((*random)() % 8));
            set.end_mask = static_cast<uint16_t>(1u << ((*random)() % 8));
            break;
        case 2:  // one bit for both markers
            set.start_mask = set.end_mask = static_cast<uint16_t>(1u << ((*random)() % 16));
            break;
        default:
            set.start_mask = static_cast<uint16_t>(1u << ((*random)() % 16));
            set.end_mask = static_cast<uint16_t>(1u << ((*random)() % 16));
            break;
    }
    // Either marker active low, now and then; one bit may then be active
    // at opposite levels for the two.
    set.start_low = (*random)() % 3 == 0;
    set.end_low = (*random)() % 3 == 0;
    return set;
}

}  // namespace

TEST(MarkerStream, FirstPairMatchesReferenceInPiecesOfAnySize) {
    std::mt19937_64 random(1207);
    for (int round = 0; round < 6000; ++round) {
        const ScanSettings set = random_settings(&random, false);
        const int64_t count = static_cast<int64_t>(random() % (round < 3000 ? 120 : 3000));
        const std::vector<unsigned char> bytes = random_capture(&random, set, count);
        const size_t max_piece = 1 + random() % (round % 3 == 0 ? 7 : 700);
        MarkerStream stream;
        begin_marker_stream(&stream, set);
        size_t consumed = 0;
        const bool done = feed_in_pieces(&stream, bytes, &random, max_piece, &consumed);
        const MarkerPositions want = reference_pair(bytes, set);
        const MarkerPositions got = stream_markers(stream);
        const std::string what = "round " + std::to_string(round);
        ASSERT_EQ(got.start, want.start) << what;
        ASSERT_EQ(got.end, want.end) << what;
        // Done exactly when an end was found, and then no byte was asked
        // for beyond the piece holding the end sample.
        ASSERT_EQ(done, want.end != 0) << what;
        if (done) {
            ASSERT_LT(consumed, static_cast<size_t>((want.end + 1) * set.sample_bytes) + max_piece)
                << what;
        }
    }
}

TEST(MarkerStream, EveryCycleMatchesReferenceInPiecesOfAnySize) {
    std::mt19937_64 random(2612);
    for (int round = 0; round < 6000; ++round) {
        const ScanSettings base = random_settings(&random, true);
        const int64_t count = static_cast<int64_t>(random() % (round < 3000 ? 120 : 3000));
        const std::vector<unsigned char> bytes = random_capture(&random, base, count);
        std::vector<Cycle> got;
        ScanSettings set = base;
        set.on_cycle = collect_cycle;
        set.context = &got;
        MarkerStream stream;
        begin_marker_stream(&stream, set);
        size_t consumed = 0;
        ASSERT_FALSE(feed_in_pieces(&stream, bytes, &random, 1 + random() % 300, &consumed));
        int64_t incomplete = 0;
        const std::vector<Cycle> want = reference_cycles(bytes, set, &incomplete);
        const std::string what = "round " + std::to_string(round);
        ASSERT_EQ(got.size(), want.size()) << what;
        ASSERT_TRUE(got == want) << what;
        ASSERT_EQ(stream.cycles, static_cast<int64_t>(want.size())) << what;
        ASSERT_EQ(incomplete_cycles(stream), incomplete) << what;
        const MarkerPositions first = stream_markers(stream);
        ASSERT_EQ(first.start, want.empty() ? 0 : want[0].start) << what;
        ASSERT_EQ(first.end, want.empty() ? 0 : want[0].end) << what;
    }
}

// A recording given as stretches of constant samples scans as the same
// samples one by one.
TEST(MarkerStream, ConstantStretchesScanAsTheirSamples) {
    std::mt19937_64 random(77);
    for (int round = 0; round < 3000; ++round) {
        ScanSettings set = default_scan_settings();
        set.start_mask = 1;
        set.end_mask = random() % 3 == 0 ? 1 : 2;
        set.every_cycle = round % 2 == 1;
        set.start_low = random() % 3 == 0;
        set.end_low = random() % 3 == 0;
        std::vector<Cycle> by_stretch, by_sample;
        MarkerStream stretches, samples;
        set.on_cycle = collect_cycle;
        set.context = &by_stretch;
        begin_marker_stream(&stretches, set);
        set.context = &by_sample;
        begin_marker_stream(&samples, set);
        const int stretch_count = static_cast<int>(random() % 40);
        for (int s = 0; s < stretch_count; ++s) {
            const uint16_t value = static_cast<uint16_t>(random() % 4);
            const int64_t length = static_cast<int64_t>(random() % 5);
            feed_constant_samples(&stretches, value, length);
            for (int64_t k = 0; k < length; ++k) {
                const unsigned char word[2] = {static_cast<unsigned char>(value), 0};
                feed_marker_stream(&samples, word, 2);
            }
        }
        const std::string what = "round " + std::to_string(round);
        ASSERT_EQ(stream_markers(stretches).start, stream_markers(samples).start) << what;
        ASSERT_EQ(stream_markers(stretches).end, stream_markers(samples).end) << what;
        ASSERT_TRUE(by_stretch == by_sample) << what;
        ASSERT_EQ(incomplete_cycles(stretches), incomplete_cycles(samples)) << what;
    }
}
