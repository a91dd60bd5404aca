// The capture read whole into memory, at sizes on both sides of the one from
// which its memory is laid out in huge pages, and the markers found at its
// far end.
#include "measure/capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "measure/marker_scan.h"
#include "support/test_support.h"

TEST(Capture, ReadWholeAtEverySizeClass) {
    constexpr size_t kMiB = size_t{1} << 20;
    ScopedTempDir dir;
    std::mt19937 random(7);
    for (size_t size : {size_t{3}, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 3, 5 * kMiB + 2}) {
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & ~((kStartBit | kEndBit) >> 8));
        // Markers in the last two whole samples, so the scan crosses it all.
        const size_t samples = size / 2;
        if (samples >= 3) {
            bytes[2 * samples - 3] = static_cast<char>(kStartBit >> 8);
            bytes[2 * samples - 1] = static_cast<char>(kEndBit >> 8);
        }
        write_file(dir.file("tmp_vexo.bin"), bytes);

        CaptureBuffer capture;
        ASSERT_TRUE(load_capture_file(&capture)) << size;
        ASSERT_EQ(capture.size, static_cast<int64_t>(size));
        EXPECT_EQ(memcmp(capture.bytes, bytes.data(), size), 0) << size;
        if (samples >= 3) {
            const MarkerPositions found =
                scan_markers(capture.bytes, static_cast<int64_t>(samples));
            EXPECT_EQ(found.start, static_cast<int64_t>(samples - 2)) << size;
            EXPECT_EQ(found.end, static_cast<int64_t>(samples - 1)) << size;
        }
        release_capture(&capture);
        EXPECT_EQ(capture.bytes, nullptr);
        EXPECT_EQ(capture.size, 0);
    }
}
