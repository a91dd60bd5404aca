// What a watch looks at: a capture file (its folder, filtered by its
// name), a folder of captures (filtered by patterns), the file a symlinked
// capture names, and the link that names a watched folder.
#pragma once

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
    // A folder given by a symlink: this target watches the link (file_name
    // in folder), given is the folder as given and link_target the folder
    // it named when the watch began. Its events are never captures.
    bool guards_link = false;
    std::string link_target;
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

// For a folder given by a symlink, the target that watches the link, so
// that the watch knows when it is pointed elsewhere. False when folder is
// no symlink.
bool watch_link_guard(const std::string& folder, WatchTarget* guard);

// Whether the link a guard watches no longer names the folder it named.
bool watch_link_repointed(const WatchTarget& guard);

// Whether a file of this name in the watched folder is one to measure.
bool watch_wants(const WatchTarget& target, const std::string& name);

// The path of a record of the file called name in the target's folder.
std::string watch_record_path(const WatchTarget& target, const std::string& name);

// The folder watched for the target ("." for the working one).
std::string watched_folder(const WatchTarget& target);
