// What a watch has measured, form by form (name, size, modification time
// and file identity), so that every form of a capture is measured once:
// after change events were lost, the folders are looked through again and
// only what is new is taken; a change seen twice is one record.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/platform.h"
#include "watch/watch_target.h"

struct MeasuredForms {
    std::map<std::string, FileForm> by_path;  // by the paths records carry
};

// The captures the targets take that are there now, by the paths of their
// records, each once, in name order (links that guard a folder are none).
std::vector<std::string> captures_there(const std::vector<WatchTarget>& targets);

// Whether path is there in the form last measured. *form is its present
// form and *there whether it is there at all.
bool measured_as_it_is(const MeasuredForms& measured, const std::string& path, FileForm* form,
                       bool* there);

void note_measured(MeasuredForms* measured, const std::string& path, const FileForm& form);
