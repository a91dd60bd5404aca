// When a watched capture is finished: measured once its writer has closed
// it and no further change has come for the settle time. A writer that
// writes in several slow chunks, or closes the file and opens it again to
// go on, gives one capture, never half of one.
//
// Pure functions on time stamps in milliseconds (any clock that only moves
// forward), so that the watch loop and the tests drive them alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/platform.h"

// One capture that has changed and is not yet measured.
struct SettlingCapture {
    std::string name;
    bool closed = false;      // closed (or moved in) since its last change
    int64_t ready_at_ms = 0;  // closed: when it has settled
    uint64_t landed = 0;      // closed: the order of its last close among all
    LocalTime seen = {};      // closed: the local time of its last close
};

struct SettleQueue {
    int64_t settle_ms = 50;
    uint64_t next_landed = 0;
    std::vector<SettlingCapture> captures;
};

// A capture ready to be measured.
struct SettledCapture {
    std::string name;
    LocalTime seen;
};

// A writer is at work on name: it is not finished, whatever came before.
void settle_note_writing(SettleQueue* queue, const std::string& name, int64_t now_ms);

// name was closed after writing, or moved in complete, at now_ms (seen in
// local time): finished unless something changes it within the settle time.
void settle_note_closed(SettleQueue* queue, const std::string& name, int64_t now_ms,
                        const LocalTime& seen);

// name was deleted or moved away: nothing to measure.
void settle_note_removed(SettleQueue* queue, const std::string& name);

// Takes the captures that have settled by now_ms, in the order they were
// last closed.
std::vector<SettledCapture> settle_take_ready(SettleQueue* queue, int64_t now_ms);

// Whether name has changed and waits to be measured (written or closed).
bool settle_waits_for(const SettleQueue& queue, const std::string& name);

// How long from now_ms until the next capture settles (0 when one has), or
// -1 when none is closed and waiting.
int64_t settle_time_to_next(const SettleQueue& queue, int64_t now_ms);
