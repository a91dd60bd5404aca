// Logic samples of any unit size, as a logic analyzer delivers them (and a
// sigrok session stores them): one bit a channel, little-endian, the
// markers two channels by their numbers. Samples of one or two bytes with
// both markers below 16 go to the sink as they are; wider ones (an analyzer
// of 32 channels, say) are cut down to their two marker channels first, one
// byte a sample, so that the scan is the raw samples' whatever the width.
#include <memory>
#include <string>

#include "measure/capture.h"
#include "measure/capture_source.h"

namespace {

bool claims_no_name(const std::string&) {
    return false;
}

// The channels are the device's or the session's: whoever uses this kind
// has checked them against what it has.
std::string check_logic(const SourceRequest& request) {
    if (!request.parts.empty()) return "logic samples are scanned for one pair of markers";
    if (request.sample_bytes < 1 || request.start.bit < 0 || request.end.bit < 0 ||
        request.start.bit >= 8 * request.sample_bytes ||
        request.end.bit >= 8 * request.sample_bytes) {
        return "a marker channel beyond the samples' " + std::to_string(8 * request.sample_bytes) +
               " channels";
    }
    return "";
}

// The samples cut down to their marker channels: bit 0 the start's, bit 1
// the end's.
constexpr uint16_t kStartBit = 0x1;
constexpr uint16_t kEndBit = 0x2;
constexpr size_t kPickedSamples = 4096;

struct LogicState {
    SampleSink* sink;
    bool as_is;  // samples of 1 or 2 bytes, handed on unchanged
    size_t unit;
    size_t start_byte, end_byte;
    unsigned char start_mask, end_mask;
    unsigned char split[64];  // a sample cut by the last piece's end
    size_t split_length;
    unsigned char picked[kPickedSamples];
    std::string start_name, end_name;
};

unsigned char pick(const LogicState& state, const unsigned char* sample) {
    unsigned char out = 0;
    if ((sample[state.start_byte] & state.start_mask) != 0) out |= kStartBit;
    if ((sample[state.end_byte] & state.end_mask) != 0) out |= kEndBit;
    return out;
}

void* begin_logic(const SourceRequest& request, SampleSink* sink) {
    auto state = std::make_unique<LogicState>();
    state->sink = sink;
    state->unit = static_cast<size_t>(request.sample_bytes);
    state->as_is = state->unit <= 2;
    state->start_byte = static_cast<size_t>(request.start.bit / 8);
    state->end_byte = static_cast<size_t>(request.end.bit / 8);
    state->start_mask = static_cast<unsigned char>(1u << (request.start.bit % 8));
    state->end_mask = static_cast<unsigned char>(1u << (request.end.bit % 8));
    state->split_length = 0;
    state->start_name =
        request.start.name.empty() ? std::to_string(request.start.bit) : request.start.name;
    state->end_name = request.end.name.empty() ? std::to_string(request.end.bit) : request.end.name;
    if (state->as_is) {
        begin_sample_sink(sink, request.sample_bytes,
                          static_cast<uint16_t>(1u << request.start.bit),
                          static_cast<uint16_t>(1u << request.end.bit));
    } else {
        begin_sample_sink(sink, 1, kStartBit, kEndBit);
    }
    return state.release();
}

// The whole samples of bytes cut down, in batches; returns true once the
// sink needs no more.
bool take_picked(LogicState* state, const unsigned char* bytes, size_t samples) {
    while (samples > 0) {
        const size_t batch = samples < kPickedSamples ? samples : kPickedSamples;
        for (size_t i = 0; i < batch; ++i) state->picked[i] = pick(*state, bytes + i * state->unit);
        if (sink_sample_bytes(state->sink, state->picked, batch)) return true;
        bytes += batch * state->unit;
        samples -= batch;
    }
    return false;
}

bool take_logic_piece(void* opaque, const unsigned char* bytes, size_t length) {
    LogicState* state = static_cast<LogicState*>(opaque);
    if (state->as_is) return sink_sample_bytes(state->sink, bytes, length);
    if (state->split_length > 0) {
        while (state->split_length < state->unit && length > 0) {
            state->split[state->split_length++] = *bytes++;
            --length;
        }
        if (state->split_length < state->unit) return false;
        state->split_length = 0;
        if (take_picked(state, state->split, 1)) return true;
    }
    const size_t samples = length / state->unit;
    if (take_picked(state, bytes, samples)) return true;
    for (size_t at = samples * state->unit; at < length; ++at) {
        state->split[state->split_length++] = bytes[at];
    }
    return false;
}

SourceResult end_logic(void* opaque, bool read_through) {
    std::unique_ptr<LogicState> state(static_cast<LogicState*>(opaque));
    const ScanSettings& settings = state->sink->stream.settings;
    SourceResult result{read_through ? kSourceRead : kSourceReadFailed, ""};
    result.start_mask = settings.start_mask;
    result.end_mask = settings.end_mask;
    result.start_name = state->start_name;
    result.end_name = state->end_name;
    return result;
}

}  // namespace

const CaptureKind kLogicCaptureKind = {
    "logic",     kCapturePieceBytes, claims_no_name,   nullptr,
    check_logic, begin_logic,        take_logic_piece, end_logic,
};
