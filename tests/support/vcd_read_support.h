// What the tests of the VCD reader share: a capture read once, in pieces
// of any size, and every way (whole, in pieces of every size from one
// byte up, and through the token parse alone), each way's outcome, and the
// small declarations most cases start from.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "measure/vcd_capture.h"

namespace vcd_test {

struct Outcome {
    int status;
    std::string message;
    int64_t start;
    int64_t end;
    int64_t samples;  // handed to the scan's hook
    std::string start_name;
    std::string end_name;
};

inline void count_samples(void* context, uint16_t, int64_t count) {
    *static_cast<int64_t*>(context) += count;
}

inline VcdRequest request_for(const VcdSignalPick& start, const VcdSignalPick& end,
                              int64_t clock_ns) {
    VcdRequest request = {};
    request.start = start;
    request.end = end;
    request.clock_period = whole_ns_period(clock_ns);
    request.scan = default_scan_settings();
    return request;
}

inline Outcome read_once(const std::string& text, size_t piece, VcdRequest request) {
    Outcome outcome = {};
    request.on_samples = count_samples;
    request.samples_context = &outcome.samples;
    MarkerStream stream;
    const VcdResult result = read_vcd_bytes(reinterpret_cast<const unsigned char*>(text.data()),
                                            text.size(), piece, request, &stream);
    const MarkerPositions markers = stream_markers(stream);
    outcome.status = result.status;
    outcome.message = result.message;
    outcome.start = markers.start;
    outcome.end = markers.end;
    outcome.start_name = result.start_name;
    outcome.end_name = result.end_name;
    return outcome;
}

inline bool same(const Outcome& a, const Outcome& b) {
    return a.status == b.status && a.message == b.message && a.start == b.start && a.end == b.end &&
           a.start_name == b.start_name && a.end_name == b.end_name &&
           (a.status != kVcdRead || a.samples == b.samples);
}

// Reads text whole, then in pieces of every size and through the token
// parse, and fails the test where any read differs from the whole one.
inline Outcome read_every_way(const std::string& text, const VcdRequest& request) {
    const Outcome whole = read_once(text, text.size(), request);
    for (size_t piece = 1; piece < text.size(); ++piece) {
        const Outcome cut = read_once(text, piece, request);
        if (!same(whole, cut)) {
            ADD_FAILURE() << "pieces of " << piece << " bytes: status " << cut.status << " '"
                          << cut.message << "' " << cut.start << ", " << cut.end;
            break;
        }
    }
    VcdRequest tokens = request;
    tokens.tokens_only = true;
    const Outcome by_tokens = read_once(text, text.size(), tokens);
    EXPECT_TRUE(same(whole, by_tokens))
        << "token parse: status " << by_tokens.status << " '" << by_tokens.message << "' "
        << by_tokens.start << ", " << by_tokens.end;
    return whole;
}

inline VcdSignalPick named(const char* name) {
    return VcdSignalPick{name, 0};
}
inline VcdSignalPick number(int64_t bit) {
    return VcdSignalPick{"", bit};
}

inline constexpr char kTwoSignals[] =
    "$timescale 1ns $end\n"
    "$scope module top $end\n"
    "$var wire 1 ! go $end\n"
    "$var wire 1 \" done $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

inline constexpr char kThreeSignals[] =
    "$timescale 1ns $end\n"
    "$var wire 1 ! go $end\n"
    "$var wire 1 \" done $end\n"
    "$var wire 1 # data $end\n"
    "$enddefinitions $end\n";

}  // namespace vcd_test
