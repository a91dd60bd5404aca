// What a watch looks at, made from the captures as given, and which names
// in a watched folder each target takes.
#include "watch/watch_target.h"

#include "common/name_pattern.h"

WatchTarget watch_target(const std::string& capture, bool is_folder,
                         const std::vector<std::string>& patterns) {
    WatchTarget target;
    if (is_folder) {
        target.folder = capture;
        std::string last;
        std::string name;
        platform_split_path(capture + "x", &last, &name);
        // A folder given with its separator at the end keeps it; else one
        // is put between it and each name.
        target.prefix = last.size() == capture.size() ? capture : capture + "/";
        target.patterns = patterns;
    } else {
        platform_split_path(capture, &target.folder, &target.file_name);
        target.prefix = target.folder;
    }
    return target;
}

bool watch_link_target(const std::string& capture, WatchTarget* target) {
    const std::string named = platform_final_target(capture.c_str());
    if (named == capture) return false;
    *target = watch_target(named, false, {});
    target->given = capture;
    return true;
}

std::string watch_record_path(const WatchTarget& target, const std::string& name) {
    return target.given.empty() ? target.prefix + name : target.given;
}

std::string watched_folder(const WatchTarget& target) {
    return target.folder.empty() ? "." : target.folder;
}

bool watch_link_guard(const std::string& folder, WatchTarget* guard) {
    // The link is the folder's last part, without the separators after it
    // ("line/" is the link line, followed).
    std::string link = folder;
    std::string parent;
    std::string name;
    for (;;) {
        platform_split_path(link, &parent, &name);
        if (!name.empty() || parent.empty() || link.size() == 1) break;
        link.pop_back();
    }
    if (name.empty() || platform_final_target(link.c_str()) == link) return false;
    *guard = watch_target(link, false, {});
    guard->given = folder;
    guard->guards_link = true;
    guard->link_target = platform_final_target(link.c_str());
    return true;
}

bool watch_link_repointed(const WatchTarget& guard) {
    return !platform_same_file(guard.given.c_str(), guard.link_target.c_str());
}

bool watch_wants(const WatchTarget& target, const std::string& name) {
    const bool ignore_case = platform_names_ignore_case();
    if (!target.file_name.empty()) {
        return names_equal(target.file_name, name, ignore_case);
    }
    for (const std::string& pattern : target.patterns) {
        if (name_matches(pattern, name, ignore_case)) return true;
    }
    return false;
}
