// The fast marker scans against the simple one: every marker position at
// every buffer alignment, and many random captures. The fast scans step over
// several samples at once, so their faults sit at step boundaries, in the
// tail after the last whole step and in a start sample whose own end bit
// must not count.
#include "measure/marker_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "measure/sample_search_words.h"
#include "support/scan_reference.h"

namespace {

struct Scan {
    const char* name;
    MarkerPositions (*scan)(const unsigned char*, int64_t);
};

MarkerPositions scan_markers_by_words(const unsigned char* samples, int64_t count) {
    return scan_markers_with(find_by_words, samples, count);
}

const Scan kFastScans[] = {
    {"scan_markers", scan_markers},
    {"scan_markers_by_words", scan_markers_by_words},
};

void put_sample(std::vector<unsigned char>* bytes, size_t offset, int64_t index, uint16_t word) {
    (*bytes)[offset + 2 * index] = static_cast<unsigned char>(word & 0xFF);
    (*bytes)[offset + 2 * index + 1] = static_cast<unsigned char>(word >> 8);
}

// Runs every fast scan over count samples at bytes + offset and compares it
// with the reference; what tells the case apart goes into the message.
void expect_same_as_reference(const std::vector<unsigned char>& bytes, size_t offset, int64_t count,
                              const std::string& what) {
    const unsigned char* samples = bytes.data() + offset;
    const MarkerPositions want = scan_markers_reference(samples, count);
    for (const Scan& fast : kFastScans) {
        const MarkerPositions got = fast.scan(samples, count);
        ASSERT_EQ(got.start, want.start) << fast.name << ": " << what;
        ASSERT_EQ(got.end, want.end) << fast.name << ": " << what;
    }
}

}  // namespace

// The reference itself, on cases whose answers are known.
TEST(MarkerScan, ReferenceKnownAnswers) {
    const std::vector<unsigned char> bytes = {0x00, 0x00, 0x00, 0x01, 0x00,
                                              0x11, 0x00, 0x00, 0x00, 0x10};
    const MarkerPositions found = scan_markers_reference(bytes.data(), 5);
    EXPECT_EQ(found.start, 1);
    EXPECT_EQ(found.end, 2);
    // Start bit in sample 0: the scan reports 0 there and still goes on to
    // the end bit; the run treats the 0 as not found.
    const std::vector<unsigned char> at_zero = {0x00, 0x11, 0x00, 0x00, 0x00, 0x10};
    EXPECT_EQ(scan_markers_reference(at_zero.data(), 3).start, 0);
    EXPECT_EQ(scan_markers_reference(at_zero.data(), 3).end, 2);
}

// Each start position with each end position at or after it, the pointer at
// each byte offset within a vector, and every bit set in the bytes after
// the last counted sample, which no scan may see.
TEST(MarkerScan, EveryMarkerPositionAtEveryAlignment) {
    const int64_t kCount = 75;  // two whole vector steps and an odd tail
    for (size_t offset = 0; offset < 16; ++offset) {
        for (int64_t start = -1; start < kCount; ++start) {
            for (int64_t end = start; end <= kCount; ++end) {
                std::vector<unsigned char> bytes(offset + 2 * kCount + 64, 0xFF);
                for (int64_t i = 0; i < kCount; ++i) put_sample(&bytes, offset, i, 0xEEFF);
                // start -1 means no start bit; end kCount means no end bit.
                if (start >= 0) put_sample(&bytes, offset, start, kStartBit);
                if (end >= 0 && end < kCount) {
                    put_sample(&bytes, offset, end,
                               end == start ? kStartBit | kEndBit : kEndBit | 0x00FF);
                }
                for (int64_t count : {kCount, end + 1, start + 1}) {
                    if (count < 0 || count > kCount) continue;
                    // Every bit set from the end of the counted samples on.
                    std::vector<unsigned char> counted(bytes);
                    memset(counted.data() + offset + 2 * count, 0xFF,
                           counted.size() - offset - 2 * static_cast<size_t>(count));
                    expect_same_as_reference(
                        counted, offset, count,
                        "offset " + std::to_string(offset) + " start " + std::to_string(start) +
                            " end " + std::to_string(end) + " count " + std::to_string(count));
                }
            }
        }
    }
}

// Random captures of random lengths: noise in every other bit, marker bits
// from rare to dense, held for runs of samples, at both ends and in sample
// 0. Each buffer is exactly as long as its samples (and perhaps an odd last
// byte), so a scan that reads past them shows under a memory checker.
TEST(MarkerScan, RandomCapturesMatchReference) {
    std::mt19937_64 random(20240607);
    const auto below = [&random](uint64_t bound) { return random() % bound; };
    for (int round = 0; round < 20000; ++round) {
        const int64_t count = static_cast<int64_t>(round < 10000 ? below(200) : below(5000));
        const size_t offset = below(16);
        const size_t odd_byte = below(2);
        std::vector<unsigned char> bytes(offset + 2 * static_cast<size_t>(count) + odd_byte);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
        // Clear the marker bits, then set them again with a density of this
        // round's choosing: from none at all to about every other sample.
        const uint64_t start_odds = 1 + below(4) * below(2000);
        const uint64_t end_odds = 1 + below(4) * below(2000);
        for (int64_t i = 0; i < count; ++i) {
            unsigned char& high = bytes[offset + 2 * static_cast<size_t>(i) + 1];
            high = static_cast<unsigned char>(high & ~((kStartBit | kEndBit) >> 8));
            if (start_odds > 1 && below(start_odds) == 0) high |= kStartBit >> 8;
            if (end_odds > 1 && below(end_odds) == 0) high |= kEndBit >> 8;
        }
        if (count > 0) {
            switch (below(4)) {
                case 0:
                    bytes[offset + 1] |= kStartBit >> 8;
                    break;  // sample 0
                case 1:
                    bytes[offset + 2 * static_cast<size_t>(count) - 1] |= kEndBit >> 8;
                    break;
                case 2:
                    bytes[offset + 2 * static_cast<size_t>(count) - 1] |= kStartBit >> 8;
                    break;
                default:
                    break;
            }
        }
        expect_same_as_reference(bytes, offset, count,
                                 "round " + std::to_string(round) + " count " +
                                     std::to_string(count) + " offset " + std::to_string(offset));
    }
}

// The search step itself, as the cycle scan uses it: any width, a set or a
// clear bit, from anywhere, over short and long runs. A short search ends
// inside the first or last vector, whose bytes are read unaligned and may
// overlap the steps before them.
TEST(MarkerScan, SearchStepFindsTheFirstPassingSample) {
    std::mt19937_64 random(4242);
    const auto below = [&random](uint64_t bound) { return random() % bound; };
    for (int round = 0; round < 40000; ++round) {
        const int width = 1 + static_cast<int>(below(2));
        const uint16_t mask = static_cast<uint16_t>(1u << below(static_cast<uint64_t>(8 * width)));
        const uint16_t flip = below(2) == 0 ? 0 : mask;
        const int64_t count = static_cast<int64_t>(round < 20000 ? below(100) : below(1500));
        const size_t offset = below(32);
        // The samples, exactly as long as they are after offset.
        std::vector<unsigned char> bytes(offset + static_cast<size_t>(count * width));
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
        const auto set_level = [&](int64_t i, bool passing) {
            unsigned char* p = bytes.data() + offset + i * width;
            const unsigned int word =
                width == 1 ? p[0] : p[0] | static_cast<unsigned int>(p[1]) << 8;
            const unsigned int level = passing == (flip == 0) ? word | mask : word & ~mask;
            p[0] = static_cast<unsigned char>(level);
            if (width == 2) p[1] = static_cast<unsigned char>(level >> 8);
        };
        // Nothing passes but at a few places, if any.
        for (int64_t i = 0; i < count; ++i) set_level(i, false);
        const int hits = static_cast<int>(below(4));
        for (int h = 0; h < hits && count > 0; ++h) {
            set_level(static_cast<int64_t>(below(static_cast<uint64_t>(count))), true);
        }
        const int64_t from =
            count == 0 ? 0 : static_cast<int64_t>(below(static_cast<uint64_t>(count) + 1));
        const SampleTest test{width, mask, flip};
        const unsigned char* samples = bytes.data() + offset;
        int64_t want = from;
        while (want < count) {
            const unsigned char* p = samples + want * width;
            const unsigned int word =
                width == 1 ? p[0] : p[0] | static_cast<unsigned int>(p[1]) << 8;
            if (((word ^ flip) & mask) != 0) break;
            ++want;
        }
        const std::string what = "round " + std::to_string(round) + " width " +
                                 std::to_string(width) + " count " + std::to_string(count) +
                                 " from " + std::to_string(from) + " offset " +
                                 std::to_string(offset);
        ASSERT_EQ(find_sample(samples, from, count, test), want) << what;
        ASSERT_EQ(find_by_words(samples, from, count, test), want) << what;
    }
}
