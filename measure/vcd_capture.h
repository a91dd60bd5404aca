// Captures as Value Change Dump files (IEEE 1364), as any logic analyzer
// or simulator exports them. The file is read in pieces like a raw capture
// and turned into the same sample grid a sampling analyzer would have
// recorded: a change at time t lies in sample floor((t - t0) * timescale /
// clock period), t0 being the first time stamp (with half a unit added to
// t - t0 where the unit is finer than the period: see sample_on_grid), and
// a signal holds in each sample the value of its last change at or before
// it. The two signals
// picked as start and end marker then go through the same marker scan as
// the bits of a raw sample, so both kinds of capture measure alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/capture_source.h"
#include "measure/marker_stream.h"

// One marker signal: by its declared name (the reference, its words joined
// by one blank and a bit select by none, with or without the bit select,
// "x[4:4]", "x [4:4]" and "x[4]" alike), alone or after the scopes above
// it, all or the innermost of them (the end of its dotted name at a dot:
// "tb.q" for "TOP.tb.q"; a full name before such an end), or when name is
// empty by its number among the declared single-bit signals, from 0.
using VcdSignalPick = MarkerPick;

// Beside the scan, the samples as they come: count samples that all hold
// value (bit 0 the start signal, bit 1 the end signal, or bit 0 both when
// they are one signal).
using VcdSampleHook = void (*)(void* context, uint16_t value, int64_t count);

struct VcdRequest {
    VcdSignalPick start;
    VcdSignalPick end;
    ClockPeriod clock_period;  // the sample grid, above 0
    // How to scan (every_cycle, on_cycle, context); the masks are set by
    // the reader once it knows whether start and end are the same signal.
    ScanSettings scan;
    VcdSampleHook on_samples = nullptr;
    void* samples_context = nullptr;
    // Several parts: their marker signals in the order of the end markers,
    // which take the place of start and end, and the scan of them all
    // (its settings' cycle hooks set; the reader gives each signal a bit
    // and begins it); empty and null: one part.
    std::vector<MarkerPair> parts = {};
    PartStream* part_stream = nullptr;
    // Tests and fuzzing: every line through the token-by-token parse, the
    // definition that the fast parse of the common lines must match.
    bool tokens_only = false;
};

// What the reader found: the marker signals' full names, and their bits in
// the samples the scan saw; else why the file cannot be measured
// (malformed: "line N: what"; signal not found: which, and the signals the
// file declares).
enum VcdStatus {
    kVcdRead = kSourceRead,
    kVcdMalformed = kSourceMalformed,
    kVcdSignalNotFound = kSourceSignalNotFound,
    kVcdReadFailed = kSourceReadFailed,
};
using VcdResult = SourceResult;

// Pieces smaller than a raw capture's: each is read once, a line at a
// time, and the copy out of the system's file cache costs less into a
// buffer that stays in the processor's nearest caches (measured on the
// bench's capture: 32 KiB beat 16, 64 and 256 KiB).
constexpr size_t kVcdPieceBytes = size_t{32} << 10;

// The reading of one VCD capture, piece by piece, every line checked; its
// marker signals are scanned through stream (begun here with request.scan).
struct VcdReader;
VcdReader* begin_vcd_reader(const VcdRequest& request, MarkerStream* stream);

// Takes the next piece; returns true once the reader has stopped at a
// fault and needs nothing more.
bool feed_vcd_reader(VcdReader* reader, const unsigned char* bytes, size_t length);

// The file has ended (read_through) or could not be read on; releases the
// reader.
VcdResult finish_vcd_reader(VcdReader* reader, bool read_through);

// The same over bytes in memory, handed over in pieces of piece_bytes (at
// least 1): for tests and fuzzing, which cut a file at every place.
VcdResult read_vcd_bytes(const unsigned char* bytes, size_t size, size_t piece_bytes,
                         const VcdRequest& request, MarkerStream* stream);

// Whether a capture's name says VCD: it ends in ".vcd" in any case.
bool has_vcd_name(const std::string& name);

// Whether a capture's first bytes say VCD whatever its name: after an
// optional UTF-8 byte-order mark and any spaces, tabs, CR or LF, one of
// the keywords a VCD file opens with ($date, $version, $timescale,
// $comment, $scope, $var), whole. Raw samples hardly ever begin so.
bool looks_like_vcd(const unsigned char* bytes, size_t size);
