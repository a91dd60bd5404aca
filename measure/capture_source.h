// One interface for every kind of capture. A kind (raw samples, a VCD
// file, any added later) is told how to find the markers, is handed the
// capture's bytes piece by piece as they are read, and feeds the samples
// it makes of them to one sink: the marker scan, and beside it the trace
// of the marker signals. Whatever the kind, a measurement then finds its
// pair and its cycles in the same scan.
//
// A new kind is one source file that defines a CaptureKind, and one line
// in the list of kinds in capture_source.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/clock_period.h"
#include "measure/marker_stream.h"
#include "measure/part_stream.h"
#include "measure/signal_trace.h"

// One marker signal: by its name where a kind names its signals, else by
// its number (a raw sample's bit; a VCD file's single-bit signals counted
// from 0).
struct MarkerPick {
    std::string name;  // empty: by bit
    int64_t bit;
    bool active_low = false;  // the marker is on where its signal is 0
};

// One part's markers where a capture holds several parts.
struct MarkerPair {
    MarkerPick start;
    MarkerPick end;
};

// What a capture of any kind is measured with.
struct SourceRequest {
    MarkerPick start;
    MarkerPick end;
    // Several parts, in the order of their end markers: their pairs, which
    // then take the place of start and end; empty: the one pair.
    std::vector<MarkerPair> parts;
    int sample_bytes;          // raw samples: 1 or 2, little-endian
    ClockPeriod clock_period;  // kinds that record times: the sample grid
    // The period was given on the command line (-c, --samplerate): it
    // overrides a sample rate that a capture states itself.
    // The clock was given on the command line: it overrides the sample rate
    // a capture holds of its own (a sigrok session's).
    bool clock_given = false;
};

// Where a capture's samples go. The measurement sets scan's cycle
// settings (every_cycle, on_cycle) and trace; the kind starts the sink
// with its sample layout once it knows it.
struct SampleSink {
    ScanSettings scan;
    MarkerStream stream;
    SignalTrace* trace;  // the marker signals for the picture; null: none
    // Several parts: their scan, which takes the place of stream (its
    // settings' cycle hooks set by the measurement, the markers by the
    // kind); null: one part.
    PartStream* parts = nullptr;
    // A kind whose capture states its own sample rate (a sigrok session, a
    // per-sample CSV) tells it here before its first sample, so that the
    // cycles found are reckoned at it; null: nobody asks.
    void (*on_clock)(void* context, ClockPeriod period) = nullptr;
    void* clock_context = nullptr;
};

// Starts the scan, and the trace when there is one, for samples of
// sample_bytes whose marker bits are start_mask and end_mask.
void begin_sample_sink(SampleSink* sink, int sample_bytes, uint16_t start_mask, uint16_t end_mask);

// Takes samples as they lie in a raw capture, length bytes of them (a
// sample may be split between two calls). Returns true once neither the
// scan nor the trace needs more.
bool sink_sample_bytes(SampleSink* sink, const unsigned char* bytes, size_t length);

// Starts the scan of several parts with their markers' masks, for samples
// of sample_bytes.
void begin_part_sink(SampleSink* sink, int sample_bytes, const PartMarkers* markers);

// The trace's share of count samples that all hold value, for a kind that
// drives the scan with level stretches itself.
void sink_trace_levels(SampleSink* sink, uint16_t value, int64_t count);

// The samples of a kind that records changes rather than samples: the
// marker levels so far (bit 0 the start signal, bit 1 the end signal, or
// bit 0 both when they are one), handed to the scan and the trace in
// stretches up to each change. Begun with the sink's layout of 2-byte
// samples, start mask 1 and end mask 1 or 2.
struct LevelFeed {
    SampleSink* sink;
    int64_t fed;     // samples handed on so far
    uint16_t value;  // the levels from there on
    bool scan_done;  // the scan needs no more; the trace may still
};

// Hands on the samples before position, all at the levels so far.
void feed_levels_until(LevelFeed* feed, int64_t position);

// Whether a kind needs nothing more: the scan has its pair, and the trace
// (where there is one) its margin past it.
bool level_feed_done(const LevelFeed& feed);

// The markers whose changes the scan still looks at, for a kind that may
// take a change for its level alone, the samples before it handed on later
// at the levels then (which differ only in a bit the scan does not look
// at). One measurement looks at one marker at a time: while it waits for
// the start, the end's changes matter only where the start is active (the
// end may come right after it); while it waits for the end, the start's
// not at all. Every cycle needs each start change. Neither is needed once
// the feed is done; until then a trace needs every change, and so does one
// signal that is both markers.
struct MarkerNeeds {
    bool start;
    bool end;
};
MarkerNeeds markers_needed(const LevelFeed& feed);

enum SourceStatus {
    kSourceRead,            // the sink holds the scan of the whole capture
    kSourceMalformed,       // message: what is wrong, in English
    kSourceSignalNotFound,  // message: which signal, and what the capture has
    kSourceReadFailed,      // the capture could not be read (empty, a read error)
    kSourceUnsupported,     // message: a kind this build cannot read, and what to do instead
    kSourceNoClock,         // message: the capture holds no sample rate and none was given
};

// What a kind found in its capture.
struct SourceResult {
    int status;  // a SourceStatus
    std::string message;
    // The marker signals as the picture labels them, and their bits in
    // the samples the sink saw.
    std::string start_name = {};
    std::string end_name = {};
    uint16_t start_mask = 0;
    uint16_t end_mask = 0;
    // The sample clock the capture stated itself and was measured at;
    // numerator 0: the request's.
    ClockPeriod own_clock = {0, 1};
    // Said on standard error beside the record (a session's sample rate
    // overridden); empty: nothing.
    std::string note = {};
};

// A kind of capture, in the manner of an input module: begin, pieces, end.
struct CaptureKind {
    const char* name;    // as --input names it
    size_t piece_bytes;  // the size of the pieces it reads best
    // Whether a capture's name (a file's, or "-") says it is of this kind.
    bool (*claims_name)(const std::string& name);
    // Whether a capture's first bytes (its first piece, or all of it where
    // shorter) say it is of this kind; null for a kind they never tell.
    bool (*claims_content)(const unsigned char* bytes, size_t size);
    // Why request cannot measure a capture of this kind; empty when it can.
    std::string (*check)(const SourceRequest& request);
    // Sets up the reading of one capture into sink; returns its state.
    void* (*begin)(const SourceRequest& request, SampleSink* sink);
    // Takes the next piece; returns true when nothing more is needed.
    bool (*piece)(void* state, const unsigned char* bytes, size_t length);
    // The capture has ended (read_through) or could not be read further;
    // releases the state.
    SourceResult (*end)(void* state, bool read_through);
    // A kind whose capture is a folder of files reads it itself, in place
    // of the pieces: false where it could not be read through. Null for a
    // capture of one file.
    bool (*read_folder)(void* state, const char* folder) = nullptr;
};

extern const CaptureKind kRawCaptureKind;
// Whether every marker bit (of each part, where there are several) lies
// within a raw sample of request.sample_bytes.
bool raw_bits_fit(const SourceRequest& request);

// "with --sample-bytes K bits run from 0 to N", for the messages of a bit
// that does not fit.
std::string raw_bit_range(int sample_bytes);

extern const CaptureKind kVcdCaptureKind;
extern const CaptureKind kCsvCaptureKind;
extern const CaptureKind kSaleaeCaptureKind;

// Whether a capture's name ends in suffix (".vcd"), in any case of ASCII
// letters: the test of a kind known by its name.
bool name_ends_with(const std::string& name, const char* suffix);

// Logic samples of any unit size (an analyzer's, a session's chunks), the
// markers channel numbers: request.sample_bytes is the unit size, the bits
// are channel numbers below 8 times it. Chosen by the kinds and the device
// that deliver such samples, never by a name or by content.
extern const CaptureKind kLogicCaptureKind;

// sigrok sessions (.sr, as sigrok-cli and PulseView save them): a zip
// archive with a metadata member and the samples in chunks. Builds without
// analyzer support refuse them (kSourceUnsupported).
extern const CaptureKind kSessionCaptureKind;
bool has_session_name(const std::string& name);
bool looks_like_session(const unsigned char* bytes, size_t size);

// The names of every kind, as --input takes them.
std::vector<std::string> capture_kind_names();

// The kind --input names; nullptr when there is none of that name.
const CaptureKind* find_capture_kind(const std::string& name);

// A capture whose name claims no kind (standard input, a recording saved
// under another name): of the first kind its first bytes claim, else raw
// samples. Its pieces are a raw capture's.
extern const CaptureKind kContentCaptureKind;

// The kind of a capture by its name: the first kind that claims it, else
// the kind its content claims (kContentCaptureKind).
const CaptureKind* capture_kind_of(const std::string& name);

// Whether a capture of kind is raw samples unless its content says
// otherwise: the rules of a raw sample hold for it when the options are
// checked.
bool raw_unless_content(const CaptureKind* kind);
