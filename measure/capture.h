// Reading a capture: in pieces of one fixed size into one buffer, each piece
// handed on as it arrives, so that a capture of any size is measured in the
// same small memory and the reading stops as soon as nothing more is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The size of one piece: large enough that a read costs little beside the
// copy, small enough to stay in the processor's second-level cache while
// it is scanned.
constexpr size_t kCapturePieceBytes = size_t{256} << 10;

// An open capture. A stream (standard input, a pipe) is read to its end, so
// that a producer in a pipeline is never cut off; a file is read no further
// than the length it had when it was opened.
struct CaptureSource {
    FILE* file;
    bool is_stream;
    // A capture that is a folder of files, which its kind reads itself
    // (file is then null); null for a capture of one file.
    const char* folder = nullptr;
};

// Whether the capture name ("-" for standard input) is a stream to be
// measured as it flows: a pipe, a FIFO or a device, standard input where it
// is one; false for a regular file, standard input redirected from one too.
bool capture_is_stream(const std::string& name);

// Takes one piece; returns true when it needs nothing more.
using PieceConsumer = bool (*)(void* context, const unsigned char* bytes, size_t length);

// Reads source in pieces of piece_bytes (kCapturePieceBytes but in tests)
// and hands each to consume. Returns false when the capture cannot be read:
// empty, its length unknown, a read error, or a file that ends before its
// length while consume still wants more. Without the memory for a piece it
// throws std::bad_alloc, as any allocation does: that is no fault of the
// capture.
// What follows the piece in which consume had enough is never read from a
// file, and is read and discarded from a stream.
bool read_capture(CaptureSource source, PieceConsumer consume, void* context,
                  size_t piece_bytes = kCapturePieceBytes);

// The rig's capture, by its fixed name.
extern const char kCaptureFileName[];

// Opens the capture name read-only; nullptr when it is not there or is no
// regular file (a folder, a FIFO, a device).
FILE* open_capture(const char* name);

// The rig's capture, opened by its fixed name.
FILE* open_capture_file();
