// The forms a watch has measured, and the captures its folders hold now.
#include "watch/watch_forms.h"

#include <algorithm>

std::vector<std::string> captures_there(const std::vector<WatchTarget>& targets) {
    std::vector<std::string> paths;
    for (const WatchTarget& target : targets) {
        if (target.guards_link) continue;
        std::vector<std::string> names;
        if (!target.file_name.empty()) {
            names.push_back(target.file_name);
        } else if (!platform_list_folder(watched_folder(target), &names)) {
            continue;
        }
        for (const std::string& name : names) {
            if (!watch_wants(target, name)) continue;
            const std::string path = watch_record_path(target, name);
            if (platform_path_kind(path.c_str()) == kPathRegular) paths.push_back(path);
        }
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

bool measured_as_it_is(const MeasuredForms& measured, const std::string& path, FileForm* form,
                       bool* there) {
    *there = platform_file_form(path.c_str(), form);
    if (!*there) return false;
    const auto known = measured.by_path.find(path);
    if (known == measured.by_path.end()) return false;
    const FileForm& was = known->second;
    return was.size == form->size && was.modified_ns == form->modified_ns &&
           was.device == form->device && was.file == form->file;
}

void note_measured(MeasuredForms* measured, const std::string& path, const FileForm& form) {
    measured->by_path[path] = form;
}
