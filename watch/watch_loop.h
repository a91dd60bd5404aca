// The live meter's loop: watches capture files (each one's folder,
// filtered by its name) and folders of captures (filtered by patterns), and
// hands every finished capture to the caller as it lands, until an
// interrupt, a count of records, or a folder going.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/platform.h"

// What a watch looks at.
struct WatchTarget {
    std::string folder;     // the folder watched ("" for the working one)
    std::string file_name;  // one capture: its name in folder; empty: a folder of captures
    std::string prefix;     // what comes before a name in a record's path
    std::vector<std::string> patterns;  // for a folder: the names measured
    // The file a symlinked capture names: the path its records carry, the
    // capture as given. Empty for every other target.
    std::string given;
};

// The target of CAPTURE as given on the command line: a folder (every file
// whose name matches one of patterns) or one file.
WatchTarget watch_target(const std::string& capture, bool is_folder,
                         const std::vector<std::string>& patterns);

// For a capture file that is a symlink, the second target it needs: the
// file the link names, in its own folder, which a recorder rewrites (the
// first target sees the link itself replaced). Its records carry the
// capture's name as given, so that a change seen by either is one capture.
// False when capture is no symlink.
bool watch_link_target(const std::string& capture, WatchTarget* target);

// Whether a file of this name in the watched folder is one to measure.
bool watch_wants(const WatchTarget& target, const std::string& name);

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
    // At the end, while interrupts are still held (on Windows, while a
    // closed console window still waits): the last words. The reason is the
    // folder that went, or why the watch could not be set up.
    std::function<void(WatchEnd end, const std::string& reason)> finish;
};

struct WatchSettings {
    std::vector<WatchTarget> targets;
    int64_t settle_ms = 50;
    int64_t count = 0;  // records to write, 0 for no limit
};

// Runs the watch to its end. Each capture file named is measured at once if
// it is there, in the order given; a folder's files already there are not.
// A file that two targets name is one capture.
WatchEnd run_watch(const WatchSettings& settings, const WatchHandlers& handlers);
