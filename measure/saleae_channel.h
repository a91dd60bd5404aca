// One channel's file of Saleae Logic 2's binary export, read a buffer at a
// time as the events it makes: the level at a chunk's begin, each
// transition (the channel's change to the other level), and unknown at a
// chunk's end where another chunk follows. Each file is, little-endian,
//   "<SALEAE>", int32 version, int32 type (0 digital, 1 analog), then
//   version 0: uint32 initial_state, double begin_time, double end_time,
//              uint64 num_transitions, num_transitions doubles;
//   version 1: uint64 chunk_count, and for each chunk uint32
//              initial_state, double sample_rate, double begin_time,
//              double end_time, uint64 num_transitions, num_transitions
//              doubles;
// the times in seconds. Every fault of a file is found here, and its
// channel's problem says what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kSaleaeBufferBytes = size_t{64} << 10;

enum SaleaeLevel : uint8_t { kSaleaeLow = 0, kSaleaeHigh = 1, kSaleaeUnknown = 2 };
enum SaleaeStage { kChunkHeader, kTransitions, kChunkEnd, kChannelDone };

// One channel's file, read a buffer at a time, as the events it makes: the
// level at a chunk's begin, each transition, unknown at a chunk's end where
// another chunk follows.
struct SaleaeChannel {
    std::string name;     // digital_N.bin, for the messages
    std::string problem;  // what is wrong with the file, once something is
    FILE* file = nullptr;
    unsigned char buffer[kSaleaeBufferBytes];
    size_t at = 0;
    size_t size = 0;
    int version = 0;
    uint64_t chunks_left = 0;
    uint64_t chunk = 0;
    uint64_t promised = 0;  // transitions of the chunk
    uint64_t held = 0;      // read so far
    int stage = kChunkHeader;
    uint8_t level = kSaleaeLow;
    double begin = 0.0;
    double end = 0.0;
    double last = 0.0;  // the last event's time
    // The next event, where stage is not kChannelDone.
    double time = 0.0;
    uint8_t next_level = kSaleaeLow;
};

// The fixed header, after the file is opened; false with the problem set.
bool read_channel_header(SaleaeChannel* c);

// Makes the channel's next event (time, next_level), or ends it
// (kChannelDone, its file read through); false with the problem set.
bool next_channel_event(SaleaeChannel* c);

// The rest of the chunk's transitions once the scan needs none of them:
// each checked, none placed, no level kept; then the next event.
bool check_channel_transitions(SaleaeChannel* c);

// The transitions from the buffer that come before limit, each checked
// (the first that fails is left for next_channel_event to tell of) and
// taken for its level alone; the next event is then still to be made.
void skip_channel_transitions(SaleaeChannel* c, double limit);

// A little-endian double, as the export writes it whatever the processor.
double le_double(const unsigned char* b);
