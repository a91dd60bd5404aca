// A Windows folder watch: ReadDirectoryChangesW reports the folders' files
// into an overlapped buffer; the wait sleeps on its event and on the event
// of the held interrupts in one WaitForMultipleObjects. Windows tells of no
// close: a file written to is checked by opening it without sharing write,
// which succeeds only once no writer has it open. Only while such a file is
// still open is it checked again, a few milliseconds later; an idle watch
// costs no CPU. Beside it what a watch asks of a file: its form, a
// folder's names, and whether a writer still holds it open.
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/platform_windows_internal.h"

namespace {

constexpr DWORD kFolderFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
// How long a file that a writer still holds waits before the next check.
constexpr DWORD kStillOpenRecheckMs = 5;

}  // namespace

// One watched folder.
struct WatchedFolder {
    std::wstring path;  // with its separator at the end
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped = {};
    alignas(DWORD) char buffer[64 * 1024];
    std::vector<std::wstring> still_open;  // written, not yet seen closed
};

struct PlatformFolderWatch {
    std::vector<WatchedFolder*> folders;
    HANDLE interrupt = nullptr;  // the event an interrupt sets
};

namespace {

bool request_changes(WatchedFolder* folder) {
    ResetEvent(folder->overlapped.hEvent);
    return ReadDirectoryChangesW(folder->handle, folder->buffer, sizeof folder->buffer, FALSE,
                                 kFolderFilter, nullptr, &folder->overlapped, nullptr) != 0;
}

bool folder_exists(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

enum class OpenState { kClosed, kStillOpen, kNotFile };

// Whether any writer still has the file open: an open that shares reading
// only fails then.
OpenState open_state(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        const bool folder = GetFileInformationByHandle(file, &info) != 0 &&
                            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        CloseHandle(file);
        return folder ? OpenState::kNotFile : OpenState::kClosed;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return OpenState::kStillOpen;
    }
    return OpenState::kNotFile;  // gone again, or a folder
}

std::string narrow_name(const std::wstring& name) {
    return narrow(CP_ACP, name.data(), static_cast<int>(name.size()));
}

void remember_still_open(WatchedFolder* folder, const std::wstring& name) {
    for (const std::wstring& known : folder->still_open) {
        if (known == name) return;
    }
    folder->still_open.push_back(name);
}

void forget_still_open(WatchedFolder* folder, const std::wstring& name) {
    std::vector<std::wstring>& open = folder->still_open;
    for (size_t i = 0; i < open.size(); ++i) {
        if (open[i] == name) {
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// Files that were being written and are closed now, in the order they were
// first written.
void check_still_open(WatchedFolder* folder, size_t index, std::vector<FolderEvent>* events) {
    std::vector<std::wstring> open;
    for (const std::wstring& name : folder->still_open) {
        const OpenState state = open_state(folder->path + name);
        if (state == OpenState::kStillOpen) {
            open.push_back(name);
        } else if (state == OpenState::kClosed) {
            events->push_back({FolderChange::kClosed, index, narrow_name(name)});
        }
    }
    folder->still_open.swap(open);
}

// The notifications in the buffer as events; a written file is also checked
// for its close.
void read_notifications(WatchedFolder* folder, size_t index, DWORD length,
                        std::vector<FolderEvent>* events) {
    DWORD at = 0;
    while (at < length) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(folder->buffer + at);
        const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
        switch (info->Action) {
            case FILE_ACTION_ADDED:
            case FILE_ACTION_MODIFIED:
            case FILE_ACTION_RENAMED_NEW_NAME:
                if (open_state(folder->path + name) == OpenState::kNotFile) break;
                events->push_back({FolderChange::kWriting, index, narrow_name(name)});
                remember_still_open(folder, name);
                break;
            case FILE_ACTION_REMOVED:
            case FILE_ACTION_RENAMED_OLD_NAME:
                forget_still_open(folder, name);
                events->push_back({FolderChange::kRemoved, index, narrow_name(name)});
                break;
            default:
                break;
        }
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
    }
    check_still_open(folder, index, events);
}

void close_folder(WatchedFolder* folder) {
    if (folder->handle != INVALID_HANDLE_VALUE) {
        CancelIo(folder->handle);
        CloseHandle(folder->handle);
    }
    if (folder->overlapped.hEvent != nullptr) CloseHandle(folder->overlapped.hEvent);
    delete folder;
}

}  // namespace

PlatformFolderWatch* platform_watch_folders(const std::vector<std::string>& folders,
                                            std::string* reason) {
    // One event for the interrupt and one for each folder in one wait.
    if (folders.size() + 1 > MAXIMUM_WAIT_OBJECTS) {
        *reason = "too many folders to watch";
        return nullptr;
    }
    auto* watch = new PlatformFolderWatch;
    for (const std::string& name : folders) {
        auto* folder = new WatchedFolder;
        watch->folders.push_back(folder);
        folder->path = wide_file_name(name);
        if (!folder->path.empty() && folder->path.back() != L'\\' && folder->path.back() != L'/') {
            folder->path += L'\\';
        }
        folder->handle =
            CreateFileW(folder->path.c_str(), FILE_LIST_DIRECTORY,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        folder->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (folder->handle == INVALID_HANDLE_VALUE || folder->overlapped.hEvent == nullptr ||
            !request_changes(folder)) {
            *reason = name + ": " + system_words(GetLastError());
            for (WatchedFolder* made : watch->folders) close_folder(made);
            delete watch;
            return nullptr;
        }
    }
    watch->interrupt = hold_interrupts();
    return watch;
}

WatchWakeup platform_wait_for_changes(PlatformFolderWatch* watch, int timeout_ms,
                                      std::vector<FolderEvent>* events) {
    DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    std::vector<HANDLE> waits = {watch->interrupt};
    for (WatchedFolder* folder : watch->folders) {
        waits.push_back(folder->overlapped.hEvent);
        if (!folder->still_open.empty() && timeout > kStillOpenRecheckMs) {
            timeout = kStillOpenRecheckMs;
        }
    }
    const DWORD woke =
        WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, timeout);
    if (woke == WAIT_OBJECT_0) return WatchWakeup::kInterrupted;
    const size_t before = events->size();
    for (size_t index = 0; index < watch->folders.size(); ++index) {
        WatchedFolder* folder = watch->folders[index];
        if (WaitForSingleObject(folder->overlapped.hEvent, 0) != WAIT_OBJECT_0) {
            check_still_open(folder, index, events);
            continue;
        }
        DWORD length = 0;
        const bool read = GetOverlappedResult(folder->handle, &folder->overlapped, &length, FALSE);
        // No bytes: more changes than the buffer held, or the folder went.
        const DWORD error = read ? ERROR_SUCCESS : GetLastError();
        if (read && length > 0) read_notifications(folder, index, length, events);
        const bool there = folder_exists(folder->path);
        if (there && ((read && length == 0) || error == ERROR_NOTIFY_ENUM_DIR)) {
            events->push_back({FolderChange::kLost, index, std::string()});
        }
        if (((!read || length == 0) && !there) || !request_changes(folder)) {
            events->push_back({FolderChange::kRemoved, index, std::string()});
            return WatchWakeup::kFolderGone;
        }
    }
    return events->size() > before ? WatchWakeup::kChanges : WatchWakeup::kTimeout;
}

void platform_stop_watching(PlatformFolderWatch* watch) {
    if (watch == nullptr) return;
    for (WatchedFolder* folder : watch->folders) close_folder(folder);
    delete watch;
    release_interrupts();
}

bool platform_file_form(const char* path, FileForm* form) {
    const std::wstring wide = wide_file_name(path);
    HANDLE file =
        wide.empty()
            ? INVALID_HANDLE_VALUE
            : CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0 &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(file);
    if (!known) return false;
    form->size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    const uint64_t written =
        (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    form->modified_ns = static_cast<int64_t>(written * 100);
    form->device = info.dwVolumeSerialNumber;
    form->file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

bool platform_list_folder(const std::string& folder, std::vector<std::string>* names) {
    std::wstring pattern = wide_file_name(folder.empty() ? "." : folder);
    if (pattern.empty()) return false;
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names->push_back(narrow_name(name));
    } while (FindNextFileW(listing, &found) != 0);
    FindClose(listing);
    return true;
}

WriterState platform_writer_state(const char* path) {
    switch (open_state(wide_file_name(path))) {
        case OpenState::kClosed:
            return WriterState::kNone;
        case OpenState::kStillOpen:
            return WriterState::kHeld;
        default:
            return WriterState::kUnknown;
    }
}
