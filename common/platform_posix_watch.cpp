// A POSIX folder watch: inotify reports the folders' files, and the
// interrupts the watch holds come through a signalfd beside it in one poll,
// so the wait sleeps in the kernel until either has something. Beside it
// what a watch asks of a file: its form, a folder's names, and whether a
// writer still holds it open.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/platform_posix_internal.h"

struct PlatformFolderWatch {
    int notify_fd = -1;
    std::vector<int> descriptors;  // inotify's watch of each folder, by place
    HeldSignals signals;           // the interrupts held while the watch is open
};

namespace {

constexpr uint32_t kFolderMask = IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO |
                                 IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_ONLYDIR;

// What one inotify event means for the caller; false when it means nothing
// (a subfolder's event, say). *gone when the folder itself went.
bool translate_event(const struct inotify_event& event, FolderEvent* out, bool* gone) {
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
        *gone = true;
        return false;
    }
    if ((event.mask & IN_ISDIR) != 0 || event.len == 0) return false;
    if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
        out->change = FolderChange::kClosed;
    } else if ((event.mask & (IN_MOVED_FROM | IN_DELETE)) != 0) {
        out->change = FolderChange::kRemoved;
    } else if ((event.mask & (IN_MODIFY | IN_CREATE)) != 0) {
        out->change = FolderChange::kWriting;
    } else {
        return false;
    }
    out->name = event.name;  // NUL-padded to len
    return true;
}

// Reads every event waiting; false when a folder has gone (its event last).
// A folder named twice shares one inotify watch: its events go to each.
bool read_folder_events(const PlatformFolderWatch& watch, std::vector<FolderEvent>* events) {
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = read(watch.notify_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;  // EAGAIN: all read
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                // The queue is one for every folder: each has lost changes.
                for (size_t folder = 0; folder < watch.descriptors.size(); ++folder) {
                    events->push_back({FolderChange::kLost, folder, std::string()});
                }
                continue;
            }
            for (size_t folder = 0; folder < watch.descriptors.size(); ++folder) {
                if (watch.descriptors[folder] != event->wd) continue;
                FolderEvent translated;
                translated.folder = folder;
                bool gone = false;
                if (translate_event(*event, &translated, &gone)) events->push_back(translated);
                if (gone) {
                    events->push_back({FolderChange::kRemoved, folder, std::string()});
                    return false;
                }
            }
        }
    }
}

}  // namespace

PlatformFolderWatch* platform_watch_folders(const std::vector<std::string>& folders,
                                            std::string* reason) {
    auto* watch = new PlatformFolderWatch;
    watch->notify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->notify_fd < 0) {
        *reason = strerror(errno);
        delete watch;
        return nullptr;
    }
    for (const std::string& folder : folders) {
        const int descriptor = inotify_add_watch(watch->notify_fd, folder.c_str(), kFolderMask);
        if (descriptor < 0) {
            *reason = folder + ": " + strerror(errno);
            close(watch->notify_fd);
            delete watch;
            return nullptr;
        }
        watch->descriptors.push_back(descriptor);
    }
    if (!hold_ending_signals(&watch->signals)) {
        *reason = strerror(errno);
        platform_stop_watching(watch);
        return nullptr;
    }
    return watch;
}

WatchWakeup platform_wait_for_changes(PlatformFolderWatch* watch, int timeout_ms,
                                      std::vector<FolderEvent>* events) {
    struct pollfd ready[2] = {{watch->signals.fd, POLLIN, 0}, {watch->notify_fd, POLLIN, 0}};
    int count;
    do {
        count = poll(ready, 2, timeout_ms < 0 ? -1 : timeout_ms);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return WatchWakeup::kTimeout;
    if ((ready[0].revents & POLLIN) != 0) {
        take_held_signals(watch->signals);
        return WatchWakeup::kInterrupted;
    }
    if (!read_folder_events(*watch, events)) return WatchWakeup::kFolderGone;
    return WatchWakeup::kChanges;
}

void platform_stop_watching(PlatformFolderWatch* watch) {
    if (watch == nullptr) return;
    release_ending_signals(&watch->signals);
    close(watch->notify_fd);
    delete watch;
}

bool platform_file_form(const char* path, FileForm* form) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    form->size = static_cast<int64_t>(info.st_size);
    form->modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        static_cast<int64_t>(info.st_mtim.tv_nsec);
    form->device = static_cast<uint64_t>(info.st_dev);
    form->file = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool platform_list_folder(const std::string& folder, std::vector<std::string>* names) {
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return false;
    while (const struct dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    closedir(listing);
    return true;
}

WriterState platform_writer_state(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return WriterState::kUnknown;
    // A writer that opens the file in the instant the lease is held breaks
    // it, and the system tells the holder by a signal: SIGURG, whose default
    // is to be ignored, rather than SIGIO, which would end the process.
    WriterState state = WriterState::kUnknown;
    if (fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            fcntl(fd, F_SETLEASE, F_UNLCK);
            state = WriterState::kNone;
        } else if (errno == EAGAIN) {
            state = WriterState::kHeld;
        }
    }
    close(fd);
    return state;
}
