// The watch loop: changes taken in, captures settled and measured once in
// each form, lost changes looked for again, and the end.
#include "watch/watch_loop.h"

#include <algorithm>

#include "watch/watch_forms.h"
#include "watch/watch_settle.h"

namespace {

// After an interrupt, how long the records still waiting for a stalled
// reader have to be written before the watch ends without them.
constexpr int64_t kOutputGraceMs = 500;

// How long after the settle time a capture still held open by a writer is
// asked about again, where no event of its close has come first.
constexpr int64_t kHeldRecheckMs = 1000;

struct Watching {
    const WatchSettings& settings;
    const WatchHandlers& handlers;
    std::vector<std::string> folders;      // each watched once
    std::vector<size_t> folder_of_target;  // the place of each target's folder
    PlatformFolderWatch* watch = nullptr;
    SettleQueue queue;                // by the captures' paths
    std::vector<FolderEvent> events;  // come and not yet taken in
    int64_t recorded = 0;
    MeasuredForms measured;
    std::vector<bool> lost_told;  // by folder: its lost events told
    std::string gone;             // a folder given by a link pointed elsewhere
};

void list_folders(Watching* w) {
    for (const WatchTarget& target : w->settings.targets) {
        const std::string folder = watched_folder(target);
        size_t place = 0;
        while (place < w->folders.size() && w->folders[place] != folder) ++place;
        if (place == w->folders.size()) w->folders.push_back(folder);
        w->folder_of_target.push_back(place);
    }
    w->lost_told.assign(w->folders.size(), false);
}

// Every capture there whose present form is not yet measured, as if it had
// just been closed, in name order: what lost events would have told.
void look_again(Watching* w) {
    const int64_t now = platform_monotonic_ms();
    const LocalTime seen = platform_local_time_now();
    for (const std::string& path : captures_there(w->settings.targets)) {
        FileForm form;
        bool there = false;
        if (!measured_as_it_is(w->measured, path, &form, &there)) {
            settle_note_closed(&w->queue, path, now, seen);
        }
    }
}

void take_in_events(Watching* w) {
    const int64_t now = platform_monotonic_ms();
    bool lost = false;
    for (const FolderEvent& event : w->events) {
        if (event.change == FolderChange::kLost) {
            if (!w->lost_told[event.folder]) w->handlers.events_lost(w->folders[event.folder]);
            w->lost_told[event.folder] = true;
            lost = true;
            continue;
        }
        for (size_t t = 0; t < w->settings.targets.size(); ++t) {
            const WatchTarget& target = w->settings.targets[t];
            if (w->folder_of_target[t] != event.folder || !watch_wants(target, event.name)) {
                continue;
            }
            if (target.guards_link) {
                if (w->gone.empty() && watch_link_repointed(target)) w->gone = target.given;
                continue;
            }
            const std::string path = watch_record_path(target, event.name);
            switch (event.change) {
                case FolderChange::kWriting:
                    settle_note_writing(&w->queue, path, now);
                    break;
                case FolderChange::kClosed:
                    settle_note_closed(&w->queue, path, now, platform_local_time_now());
                    break;
                default:
                    // Its form is forgotten with it: a watch that runs for
                    // months keeps the forms of the files that are there.
                    settle_note_removed(&w->queue, path);
                    w->measured.by_path.erase(path);
                    break;
            }
        }
    }
    w->events.clear();
    if (lost) look_again(w);
}

// The folder whose going ended the watch: a link's, or the last event's.
std::string gone_folder(const Watching& w) {
    if (!w.gone.empty()) return w.gone;
    return w.events.empty() ? std::string() : w.folders[w.events.back().folder];
}

// Whether path is to be measured now: not in a form measured already, and
// held open by no writer (one that is waits for its close).
bool ready_to_measure(Watching* w, const std::string& path) {
    FileForm form;
    bool there = false;
    if (measured_as_it_is(w->measured, path, &form, &there)) return false;
    if (there && platform_writer_state(path.c_str()) == WriterState::kHeld) {
        // Its writer's close is awaited; should that event never come (it
        // was lost, or the system tells of no close), it is asked again a
        // while later.
        settle_note_closed(&w->queue, path, platform_monotonic_ms() + kHeldRecheckMs,
                           platform_local_time_now());
        return false;
    }
    if (there) note_measured(&w->measured, path, form);
    return true;
}

// What ended a wait, where it ends the watch.
bool wait_ends(WatchWakeup wakeup, WatchEnd* end) {
    if (wakeup == WatchWakeup::kInterrupted) *end = WatchEnd::kInterrupted;
    if (wakeup == WatchWakeup::kFolderGone) *end = WatchEnd::kFolderGone;
    return wakeup == WatchWakeup::kInterrupted || wakeup == WatchWakeup::kFolderGone;
}

// One record; false when the watch ends after it. An interrupt that came
// during the record ends the watch before the next one starts.
bool record(Watching* w, const std::string& path, const LocalTime& seen, WatchEnd* end) {
    if (!ready_to_measure(w, path)) return true;
    if (!w->handlers.record(path, seen)) {
        *end = WatchEnd::kStopped;
        return false;
    }
    ++w->recorded;
    if (w->settings.count > 0 && w->recorded >= w->settings.count) {
        *end = WatchEnd::kCountReached;
        return false;
    }
    return !wait_ends(platform_wait_for_changes(w->watch, 0, &w->events), end);
}

// The captures to measure as the watch begins: the capture files named that
// are there, each once, in the order given; then with --existing the
// folders' files, in name order. Without it, a folder's files are taken as
// measured in the form they have.
std::vector<std::string> files_there(Watching* w) {
    std::vector<std::string> there;
    for (const WatchTarget& target : w->settings.targets) {
        if (target.file_name.empty() || target.guards_link) continue;
        const std::string path = watch_record_path(target, target.file_name);
        bool again = false;
        for (const std::string& known : there) again = again || known == path;
        if (!again && platform_path_kind(path.c_str()) != kPathMissing) there.push_back(path);
    }
    std::vector<WatchTarget> folders;
    for (const WatchTarget& target : w->settings.targets) {
        if (target.file_name.empty()) folders.push_back(target);
    }
    for (const std::string& path : captures_there(folders)) {
        bool again = false;
        for (const std::string& known : there) again = again || known == path;
        FileForm form;
        if (again) continue;
        if (w->settings.existing) {
            there.push_back(path);
        } else if (platform_file_form(path.c_str(), &form)) {
            note_measured(&w->measured, path, form);
        }
    }
    return there;
}

// How long to wait for the next change: until the next capture settles or
// the caller wants to be called again, whichever comes first.
int64_t next_wait(Watching* w) {
    const int64_t settle = settle_time_to_next(w->queue, platform_monotonic_ms());
    const int64_t idle = w->handlers.idle();
    if (settle < 0) return idle;
    return idle < 0 ? settle : std::min(settle, idle);
}

// there: the capture files there before the watch was announced. One that
// a writer has begun to change since is measured once it has settled, not
// now.
WatchEnd watch_until_the_end(Watching* w, const std::vector<std::string>& there) {
    WatchEnd end = WatchEnd::kInterrupted;
    if (wait_ends(platform_wait_for_changes(w->watch, 0, &w->events), &end)) return end;
    take_in_events(w);
    for (const std::string& path : there) {
        if (settle_waits_for(w->queue, path)) continue;
        if (!record(w, path, platform_local_time_now(), &end)) return end;
    }
    for (;;) {
        take_in_events(w);
        if (!w->gone.empty()) return WatchEnd::kFolderGone;
        for (const SettledCapture& capture :
             settle_take_ready(&w->queue, platform_monotonic_ms())) {
            if (!record(w, capture.name, capture.seen, &end)) return end;
        }
        if (!w->events.empty()) continue;
        const int64_t wait = next_wait(w);
        if (wait_ends(platform_wait_for_changes(w->watch, static_cast<int>(wait), &w->events),
                      &end)) {
            return end;
        }
    }
}

// Lets the records handed on be written: as long as they take, until an
// interrupt, and after one a moment more.
void let_output_out(Watching* w, bool interrupted) {
    int64_t deadline = interrupted ? platform_monotonic_ms() + kOutputGraceMs : -1;
    for (;;) {
        int step = 100;
        if (deadline >= 0) {
            const int64_t left = deadline - platform_monotonic_ms();
            if (left <= 0) return;
            step = static_cast<int>(std::min<int64_t>(step, left));
        }
        if (w->handlers.written(step)) return;
        if (deadline < 0 &&
            platform_wait_for_changes(w->watch, 0, &w->events) == WatchWakeup::kInterrupted) {
            deadline = platform_monotonic_ms() + kOutputGraceMs;
        }
        w->events.clear();
    }
}

}  // namespace

WatchEnd run_watch(const WatchSettings& settings, const WatchHandlers& handlers) {
    Watching w{settings, handlers, {}, {}, nullptr, SettleQueue{}, {}, 0, {}, {}, {}};
    w.queue.settle_ms = settings.settle_ms;
    list_folders(&w);
    std::string reason;
    w.watch = platform_watch_folders(w.folders, &reason);
    if (w.watch == nullptr) {
        handlers.finish(WatchEnd::kNotWatched, reason);
        return WatchEnd::kNotWatched;
    }
    const std::vector<std::string> there = files_there(&w);
    handlers.announce();
    const WatchEnd end = watch_until_the_end(&w, there);
    handlers.finish(end, end == WatchEnd::kFolderGone ? gone_folder(w) : std::string());
    let_output_out(&w, end == WatchEnd::kInterrupted);
    platform_stop_watching(w.watch);
    return end;
}
