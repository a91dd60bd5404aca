// The live meter's loop: watches capture files (each one's folder,
// filtered by its name) and folders of captures (filtered by patterns), and
// hands every finished capture to the caller as it lands, until an
// interrupt, a count of records, or a folder going. Where the system loses
// change events, the folders are looked through again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "watch/watch_target.h"

enum class WatchEnd {
    kInterrupted,   // Ctrl-C, SIGINT, SIGTERM or the console closed
    kCountReached,  // the records asked for are written
    kFolderGone,    // a folder was deleted, moved or unmounted
    kStopped,       // the caller said to stop (its output failed)
    kNotWatched,    // the watch could not be set up
};

struct WatchHandlers {
    // Once the watch is set up, before anything is measured.
    std::function<void()> announce;
    // One finished capture: its path (prefix and name) and the local time it
    // was seen complete. Returns false to stop the watch.
    std::function<bool(const std::string& path, const LocalTime& seen)> record;
    // Once for each watched folder, the first time the system says its
    // change events were lost (the folder as watched): the folders are
    // looked through again.
    std::function<void(const std::string& folder)> events_lost;
    // Before the watch waits for changes: how many milliseconds until it
    // wants to be called again (-1: not until something happens). A redraw
    // that is owed waits here, so that a burst gives few.
    std::function<int64_t()> idle;
    // Waits up to timeout_ms for the records handed on to be written;
    // true once they are (or nothing more can be).
    std::function<bool(int timeout_ms)> written;
    // At the end, while interrupts are still held (on Windows, while a
    // closed console window still waits): the last words. The reason is the
    // folder that went, or why the watch could not be set up.
    std::function<void(WatchEnd end, const std::string& reason)> finish;
};

struct WatchSettings {
    std::vector<WatchTarget> targets;
    int64_t settle_ms = 50;
    int64_t count = 0;  // records to write, 0 for no limit
    // The files already in the watched folders are measured first, in
    // name order; else they are left alone until they change.
    bool existing = false;
};

// Runs the watch to its end. Each capture file named is measured at once if
// it is there, in the order given; a folder's files already there are not
// (unless settings.existing). A file that two targets name is one capture,
// and each form of a capture is measured once. A capture is taken as
// finished only once no process holds it open for writing, where the
// system can tell. After an interrupt the records handed on have a moment
// to be written, no more.
WatchEnd run_watch(const WatchSettings& settings, const WatchHandlers& handlers);
