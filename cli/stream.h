// A capture that is a stream, measured as it flows: a pipe, a FIFO or a
// device (standard input or named), or any source that pushes its pieces
// as they come (a device's acquisition). Each cycle's record is on standard
// output as soon as the piece that holds its end has been taken; without
// --cycles the one record as soon as its end marker is. The stream ends at
// its end, at --count, or at an interrupt, each time with the statistics
// of every cycle so far, as the per-capture step writes them for a file.
//
// A source that pushes its pieces (a device's acquisition, whose library
// calls back with each packet) drives a StreamMeasure itself: it holds the
// interrupts (platform_hold_interrupts) and begins the StreamMeasure, hands
// it each piece as it comes (stream_piece; it stops its acquisition when
// that says so, or when platform_interrupt_came), calls stream_idle when
// stream_wait_ms have passed without a piece, ends it once with how the
// stream ended, and lets the interrupts go. The StreamResult it gets is
// what the run needs: the outcome for the status and the picture, whether
// there was a record, whether the run ends there. measure_stream is that
// driver for a pipe, a FIFO or a device read through the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/capture_step.h"
#include "measure/bins.h"
#include "measure/cycle_measurement.h"

// Whether name is measured as a stream: standard input that is a pipe, a
// FIFO or a device, or a name that is one of them.
bool is_stream_capture(const CaptureName& name);

// How a stream's reading ended.
enum class StreamEnding {
    kEnded,         // its writer closed it
    kInterrupted,   // Ctrl-C, SIGTERM, SIGHUP, the console closed
    kCountReached,  // --count cycles taken; the input is closed
    kReadFailed,    // a read error (the reason given to end_stream_measure)
};

// What a stream gave the run.
struct StreamResult {
    CaptureOutcome outcome;
    bool recorded;     // its record written: none for a stream interrupted before its first byte
    bool interrupted;  // the run ends with this capture
    bool cycle_out;    // with bins: a cycle out of every bin
};

// A stream being measured. It holds pointers into itself: it stays where
// it was begun until it is ended.
struct StreamMeasure {
    MeasureRun* run;
    CaptureName name;
    CaptureOutcome outcome;
    PieceMeasurement measurement;
    bool measuring;  // the measurement begun and not yet ended
    bool any_bytes;
    bool recorded;  // the record is out (without --cycles, at the end marker)
    bool stop;      // nothing more is wanted: the source may close the stream
    bool at_terminal;
    // A source's own fault (a device gone), set before it ends the stream as
    // kReadFailed: the record's failure in place of a read error.
    Failure fault;
    BinCounts cycle_counts;  // with bins: every cycle's judgement
    bool cycle_out;
    // --plot of one capture with --cycles: redrawn at most once a second.
    bool live_picture;
    bool picture_failed;
    int64_t drawn_cycles;
    int64_t drawn_ms;
};

// Begins measuring the stream name with the run's range, clock and writer.
// A request its kind cannot measure is its record at once, and stop set.
void begin_stream_measure(StreamMeasure* stream, MeasureRun* run, const CaptureName& name);

// begin_stream_measure for a source that tells its own kind and request
// (an analyzer: its logic samples, its markers among its channels), with
// the run's calibration as the source has set it.
void begin_stream_measure_of(StreamMeasure* stream, MeasureRun* run, const CaptureName& name,
                             const CaptureKind& kind, const SourceRequest& source);

// Takes the stream's next piece; its records are on standard output when
// this returns. Returns true once the source may stop reading and close
// the stream (--count reached, or standard output gone); without --cycles
// the rest is still wanted after the record, read to the end and ignored,
// so that the writer can finish.
bool stream_piece(StreamMeasure* stream, const unsigned char* bytes, size_t length);

// How long the source may wait for a piece before it calls stream_idle;
// negative: as long as it likes.
int stream_wait_ms(const StreamMeasure& stream);

// No piece came within stream_wait_ms: a picture due is redrawn.
void stream_idle(StreamMeasure* stream);

// Ends the stream: its record unless written already (a stream interrupted
// before its first byte has none), the statistics of every cycle taken.
// reason says why a read failed.
StreamResult end_stream_measure(StreamMeasure* stream, StreamEnding ending,
                                const std::string& reason);

// Measures the stream name (a pipe, a FIFO, a device, or "-"): opened
// through the platform layer, read as it flows, each piece handed on as it
// is read, until its end, --count or an interrupt.
StreamResult measure_stream(MeasureRun* run, const CaptureName& name);
