// The marker scan one sample at a time: the reference the fast scans are
// checked against, in the tests and by the fuzz targets.
#pragma once

#include <cstdint>

#include "measure/marker_scan.h"

// Kept apart from the fast searches' shared parts on purpose, so that a
// fault in those shows up against it.
inline MarkerPositions scan_markers_reference(const unsigned char* samples, int64_t count) {
    const auto has_bit = [samples](int64_t index, uint16_t bit) {
        const unsigned int word = static_cast<unsigned int>(samples[2 * index]) |
                                  static_cast<unsigned int>(samples[2 * index + 1]) << 8;
        return (word & bit) != 0;
    };
    MarkerPositions found = {0, 0};
    int64_t i = 0;
    while (i < count && !has_bit(i, kStartBit)) ++i;
    if (i >= count) return found;
    found.start = i;
    for (++i; i < count; ++i) {
        if (has_bit(i, kEndBit)) {
            found.end = i;
            break;
        }
    }
    return found;
}
