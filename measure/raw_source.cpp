// Raw captures: headerless little-endian samples of 1 or 2 bytes, the
// markers two bits of each sample. Its bytes go to the sink as they are.
#include <string>

#include "measure/capture.h"
#include "measure/capture_source.h"

namespace {

bool claims_no_name(const std::string&) {
    return false;
}

std::string check_raw(const SourceRequest& request) {
    bool named = !request.start.name.empty() || !request.end.name.empty();
    for (const MarkerPair& part : request.parts) {
        named = named || !part.start.name.empty() || !part.end.name.empty();
    }
    if (named) {
        return "a raw capture has no signal names: pick its marker bits with --start-bit and "
               "--end-bit (a VCD capture is known by a name ending in .vcd, by its first bytes, "
               "or by --input vcd)";
    }
    if (!raw_bits_fit(request)) {
        return "a marker bit beyond the raw sample: " + raw_bit_range(request.sample_bytes);
    }
    return "";
}

uint16_t bit_mask(int64_t bit) {
    return static_cast<uint16_t>(1u << bit);
}

// The bit of a one-bit mask.
int bit_of(uint16_t mask) {
    int bit = 0;
    while (bit < 15 && (mask >> bit) != 1) ++bit;
    return bit;
}

// The sink is all the state a raw capture needs.
void* begin_raw(const SourceRequest& request, SampleSink* sink) {
    if (sink->parts != nullptr) {
        PartMarkers markers[kMaxParts] = {};
        for (size_t p = 0; p < request.parts.size() && p < kMaxParts; ++p) {
            const MarkerPair& pair = request.parts[p];
            markers[p] = PartMarkers{bit_mask(pair.start.bit), bit_mask(pair.end.bit),
                                     pair.start.active_low, pair.end.active_low};
        }
        begin_part_sink(sink, request.sample_bytes, markers);
        return sink;
    }
    begin_sample_sink(sink, request.sample_bytes, bit_mask(request.start.bit),
                      bit_mask(request.end.bit));
    return sink;
}

bool take_raw_piece(void* state, const unsigned char* bytes, size_t length) {
    return sink_sample_bytes(static_cast<SampleSink*>(state), bytes, length);
}

SourceResult end_raw(void* state, bool read_through) {
    const ScanSettings& settings = static_cast<SampleSink*>(state)->stream.settings;
    SourceResult result{read_through ? kSourceRead : kSourceReadFailed, "", "", "", 0, 0};
    result.start_mask = settings.start_mask;
    result.end_mask = settings.end_mask;
    result.start_name = "bit " + std::to_string(bit_of(settings.start_mask));
    result.end_name = "bit " + std::to_string(bit_of(settings.end_mask));
    return result;
}

}  // namespace

bool raw_bits_fit(const SourceRequest& request) {
    const int64_t bits = 8 * request.sample_bytes;
    const auto fits = [bits](const MarkerPick& pick) { return pick.bit >= 0 && pick.bit < bits; };
    for (const MarkerPair& part : request.parts) {
        if (!fits(part.start) || !fits(part.end)) return false;
    }
    return fits(request.start) && fits(request.end);
}

std::string raw_bit_range(int sample_bytes) {
    return "with --sample-bytes " + std::to_string(sample_bytes) + " bits run from 0 to " +
           std::to_string(8 * sample_bytes - 1);
}

const CaptureKind kRawCaptureKind = {
    "raw",     kCapturePieceBytes, claims_no_name, nullptr,
    check_raw, begin_raw,          take_raw_piece, end_raw,
};
