#include "watch/watch_loop.h"

#include "common/name_pattern.h"
#include "watch/watch_settle.h"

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

namespace {

// The path of a record of the file called name in the target's folder.
std::string record_path(const WatchTarget& target, const std::string& name) {
    return target.given.empty() ? target.prefix + name : target.given;
}

}  // namespace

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

namespace {

struct Watching {
    const WatchSettings& settings;
    const WatchHandlers& handlers;
    std::vector<std::string> folders;      // each watched once
    std::vector<size_t> folder_of_target;  // the place of each target's folder
    PlatformFolderWatch* watch = nullptr;
    SettleQueue queue;                // by the captures' paths
    std::vector<FolderEvent> events;  // come and not yet taken in
    int64_t recorded = 0;
};

std::string watched_folder(const WatchTarget& target) {
    return target.folder.empty() ? "." : target.folder;
}

void list_folders(Watching* w) {
    for (const WatchTarget& target : w->settings.targets) {
        const std::string folder = watched_folder(target);
        size_t place = 0;
        while (place < w->folders.size() && w->folders[place] != folder) ++place;
        if (place == w->folders.size()) w->folders.push_back(folder);
        w->folder_of_target.push_back(place);
    }
}

void take_in_events(Watching* w) {
    const int64_t now = platform_monotonic_ms();
    for (const FolderEvent& event : w->events) {
        for (size_t t = 0; t < w->settings.targets.size(); ++t) {
            const WatchTarget& target = w->settings.targets[t];
            if (w->folder_of_target[t] != event.folder || !watch_wants(target, event.name)) {
                continue;
            }
            const std::string path = record_path(target, event.name);
            switch (event.change) {
                case FolderChange::kWriting:
                    settle_note_writing(&w->queue, path, now);
                    break;
                case FolderChange::kClosed:
                    settle_note_closed(&w->queue, path, now, platform_local_time_now());
                    break;
                case FolderChange::kRemoved:
                    settle_note_removed(&w->queue, path);
                    break;
            }
        }
    }
    w->events.clear();
}

// The folder whose going ended the watch: the last event's.
std::string gone_folder(const Watching& w) {
    return w.events.empty() ? std::string() : w.folders[w.events.back().folder];
}

// One record; false when the watch ends after it. An interrupt that came
// during the record ends the watch before the next one starts.
bool record(Watching* w, const std::string& path, const LocalTime& seen, WatchEnd* end) {
    if (!w->handlers.record(path, seen)) {
        *end = WatchEnd::kStopped;
        return false;
    }
    ++w->recorded;
    if (w->settings.count > 0 && w->recorded >= w->settings.count) {
        *end = WatchEnd::kCountReached;
        return false;
    }
    const WatchWakeup wakeup = platform_wait_for_changes(w->watch, 0, &w->events);
    if (wakeup == WatchWakeup::kInterrupted || wakeup == WatchWakeup::kFolderGone) {
        *end = wakeup == WatchWakeup::kInterrupted ? WatchEnd::kInterrupted : WatchEnd::kFolderGone;
        return false;
    }
    return true;
}

// The capture files named that are there as the watch starts, each once.
std::vector<std::string> files_there(const WatchSettings& settings) {
    std::vector<std::string> there;
    for (const WatchTarget& target : settings.targets) {
        if (target.file_name.empty()) continue;
        const std::string path = record_path(target, target.file_name);
        bool again = false;
        for (const std::string& known : there) again = again || known == path;
        if (!again && platform_path_kind(path.c_str()) != kPathMissing) there.push_back(path);
    }
    return there;
}

// there: the capture files there before the watch was announced. One that
// a writer has begun to change since is measured once it has settled, not
// now.
WatchEnd watch_until_the_end(Watching* w, const std::vector<std::string>& there) {
    WatchEnd end = WatchEnd::kInterrupted;
    switch (platform_wait_for_changes(w->watch, 0, &w->events)) {
        case WatchWakeup::kInterrupted:
            return WatchEnd::kInterrupted;
        case WatchWakeup::kFolderGone:
            return WatchEnd::kFolderGone;
        default:
            break;
    }
    take_in_events(w);
    for (const std::string& path : there) {
        if (settle_waits_for(w->queue, path)) continue;
        if (!record(w, path, platform_local_time_now(), &end)) return end;
    }
    for (;;) {
        take_in_events(w);
        for (const SettledCapture& capture :
             settle_take_ready(&w->queue, platform_monotonic_ms())) {
            if (!record(w, capture.name, capture.seen, &end)) return end;
        }
        if (!w->events.empty()) continue;
        const int64_t wait = settle_time_to_next(w->queue, platform_monotonic_ms());
        switch (platform_wait_for_changes(w->watch, static_cast<int>(wait), &w->events)) {
            case WatchWakeup::kInterrupted:
                return WatchEnd::kInterrupted;
            case WatchWakeup::kFolderGone:
                return WatchEnd::kFolderGone;
            case WatchWakeup::kChanges:
            case WatchWakeup::kTimeout:
                break;
        }
    }
}

}  // namespace

WatchEnd run_watch(const WatchSettings& settings, const WatchHandlers& handlers) {
    Watching w{settings, handlers, {}, {}, nullptr, SettleQueue{}, {}, 0};
    w.queue.settle_ms = settings.settle_ms;
    list_folders(&w);
    std::string reason;
    w.watch = platform_watch_folders(w.folders, &reason);
    if (w.watch == nullptr) {
        handlers.finish(WatchEnd::kNotWatched, reason);
        return WatchEnd::kNotWatched;
    }
    const std::vector<std::string> there = files_there(settings);
    handlers.announce();
    const WatchEnd end = watch_until_the_end(&w, there);
    handlers.finish(end, end == WatchEnd::kFolderGone ? gone_folder(w) : std::string());
    platform_stop_watching(w.watch);
    return end;
}
