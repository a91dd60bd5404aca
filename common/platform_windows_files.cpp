// Windows files: opening a capture or a settings file only when it is a
// regular file (and saying why not), by its wide name where the command line
// gave it; what a path is and which file it names; the safe replace of
// cap_tbl.txt with its backup; the splitting of paths.
#include <windows.h>
// sys/stat.h needs sys/types.h first.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/platform.h"
#include "common/platform_windows_internal.h"

FILE* platform_binary_stdin() {
    // Text mode would end a capture at its first 0x1A byte and drop every
    // CR before an LF.
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

bool platform_file_size(FILE* file, int64_t* size) {
    // The 64-bit variant: long, and with it ftell and plain _fstat, has only
    // 32 bits here.
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return false;
    *size = static_cast<int64_t>(info.st_size);
    return true;
}

// The wide name of a file to open. A name from the command line, or a
// folder from it with a file name after it (DIR/LOGCH), takes the
// argument's wide form: in the ANSI code page a name may have lost
// characters, and the file would not be found. Any other name is read in
// the ANSI code page, as fopen reads it.
std::wstring wide_file_name(const std::string& name) {
    std::wstring wide;
    if (wide_argument(__argc, __argv, name, &wide)) return wide;
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) {
        // The folder as given, with or without its last separator.
        for (size_t length : {cut + 1, cut}) {
            if (length > 0 && wide_argument(__argc, __argv, name.substr(0, length), &wide)) {
                return wide + widen(CP_ACP, name.substr(length));
            }
        }
    }
    return widen(CP_ACP, name);
}

// The system's own words for an error code, without the full stop and line
// end it puts after them.
std::string system_words(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = text != nullptr ? text : L"error " + std::to_wstring(error);
    if (text != nullptr) LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.' ||
                             wide.back() == L' ')) {
        wide.pop_back();
    }
    return narrow(CP_ACP, wide.data(), static_cast<int>(wide.size()));
}

FILE* platform_open_regular_file(const char* name, const char* mode) {
    // _wfopen already refuses a folder here; a device (a name such as CON
    // taken by the system) is refused by its type, as it may never end.
    const std::wstring wide_name = wide_file_name(name);
    const std::wstring wide_mode = widen(CP_ACP, mode);
    FILE* file = wide_name.empty() ? nullptr : _wfopen(wide_name.c_str(), wide_mode.c_str());
    int64_t size = 0;
    if (file != nullptr && !platform_file_size(file, &size)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

FILE* platform_create_file(const char* name) {
    const std::wstring wide_name = wide_file_name(name);
    return wide_name.empty() ? nullptr : _wfopen(wide_name.c_str(), L"wb");
}

bool platform_is_folder(const char* name) {
    const std::wstring wide_name = wide_file_name(name);
    struct _stat64 info;
    return !wide_name.empty() && _wstat64(wide_name.c_str(), &info) == 0 &&
           (info.st_mode & _S_IFMT) == _S_IFDIR;
}

void platform_remove_file(const char* name) {
    const std::wstring wide_name = wide_file_name(name);
    struct _stat64 info;
    if (!wide_name.empty() && _wstat64(wide_name.c_str(), &info) == 0 &&
        (info.st_mode & _S_IFMT) == _S_IFREG) {
        _wremove(wide_name.c_str());
    }
}

FILE* platform_open_regular_file_why(const char* name, const char* mode, bool check_empty,
                                     std::string* reason) {
    const std::wstring wide_name = wide_file_name(name);
    const DWORD attributes =
        wide_name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide_name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = wide_name.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
        switch (error) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
                *reason = "no such file";
                return nullptr;
            case ERROR_ACCESS_DENIED:
                *reason = "permission denied";
                return nullptr;
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
                throw std::bad_alloc();
            default:
                break;  // a device name, say: the open tells
        }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *reason = "is a folder";
        return nullptr;
    }
    const std::wstring wide_mode = widen(CP_ACP, mode);
    FILE* file = _wfopen(wide_name.c_str(), wide_mode.c_str());
    if (file == nullptr) {
        const int error = errno;
        if (error == ENOMEM) throw std::bad_alloc();
        if (error == ENOENT) {
            *reason = "no such file";
        } else if (error == EACCES) {
            *reason = "permission denied";
        } else {
            *reason = std::string("read error: ") + strerror(error);
        }
        return nullptr;
    }
    int64_t size = 0;
    if (!platform_file_size(file, &size)) {
        fclose(file);
        *reason = "not a regular file";
        return nullptr;
    }
    if (check_empty && size == 0) {
        fclose(file);
        *reason = "is empty";
        return nullptr;
    }
    return file;
}

namespace {

// What a wide path is, links followed.
PathKind kind_of(const std::wstring& path) {
    struct _stat64 info;
    if (path.empty() || _wstat64(path.c_str(), &info) != 0) return kPathMissing;
    if ((info.st_mode & _S_IFMT) == _S_IFREG) return kPathRegular;
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) return kPathFolder;
    return kPathOther;
}

size_t last_separator(const std::wstring& path) {
    return path.find_last_of(L"\\/");
}

// A symbolic link's reparse data, as the file system keeps it.
struct SymlinkReparse {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset;
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
    ULONG flags;
    WCHAR path[1];
};
constexpr ULONG kSymlinkRelative = 1;

// Where the symbolic link at path points, as it is written in the link;
// empty when path is no symbolic link (a junction or any other reparse
// point is left as it is).
std::wstring link_target(const std::wstring& path) {
    HANDLE link = CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) return std::wstring();
    alignas(ULONG) char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD got = 0;
    const bool read = DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer,
                                      sizeof buffer, &got, nullptr) != 0;
    CloseHandle(link);
    const auto* data = reinterpret_cast<const SymlinkReparse*>(buffer);
    if (!read || got < offsetof(SymlinkReparse, path) || data->tag != IO_REPARSE_TAG_SYMLINK) {
        return std::wstring();
    }
    const size_t room = (got - offsetof(SymlinkReparse, path)) / sizeof(WCHAR);
    const bool printable = data->print_length > 0;
    const size_t offset =
        (printable ? data->print_offset : data->substitute_offset) / sizeof(WCHAR);
    const size_t length =
        (printable ? data->print_length : data->substitute_length) / sizeof(WCHAR);
    if (offset + length > room) return std::wstring();
    std::wstring target(data->path + offset, length);
    if (!printable && target.compare(0, 4, L"\\??\\") == 0) target.erase(0, 4);
    if ((data->flags & kSymlinkRelative) != 0) {
        const size_t cut = last_separator(path);
        if (cut != std::wstring::npos) target = path.substr(0, cut + 1) + target;
    }
    return target;
}

// The file that path finally names, each symbolic link followed, a dangling
// one too. Empty, with *error, when it cannot be known.
std::wstring final_target(const std::wstring& path, DWORD* error) {
    constexpr int kMaxLinks = 40;
    std::wstring current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        const DWORD attributes = GetFileAttributesW(current.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            *error = GetLastError();
            return *error == ERROR_FILE_NOT_FOUND ? current : std::wstring();
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return current;
        const std::wstring target = link_target(current);
        if (target.empty()) return current;
        current = target;
    }
    *error = ERROR_CANT_RESOLVE_FILENAME;
    return std::wstring();
}

// path in full, from the drive: the system's replace takes no name
// relative to the working folder. Empty when path is.
std::wstring full_path(const std::wstring& path) {
    if (path.empty()) return path;
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) return std::wstring();
    full.resize(length);
    return full;
}

// Makes a new file with a name of its own beside target, holding content,
// written through to the disk. Its name in *made; false with *error (and
// nothing left behind) on any failure.
bool write_new_file(const std::wstring& target, const std::string& content, std::wstring* made,
                    DWORD* error) {
    const size_t cut = last_separator(target);
    const std::wstring folder =
        cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
    const std::wstring name = target.substr(cut == std::wstring::npos ? 0 : cut + 1).substr(0, 200);
    static unsigned attempt = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring candidate;
    for (int tries = 0; tries < 100 && file == INVALID_HANDLE_VALUE; ++tries) {
        candidate = folder + L"." + name + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(++attempt) + L".tmp";
        file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    bool written = true;
    for (size_t at = 0; at < content.size() && written;) {
        const size_t left = content.size() - at;
        const DWORD chunk = left > 0x100000 ? 0x100000 : static_cast<DWORD>(left);
        DWORD done = 0;
        written = WriteFile(file, content.data() + at, chunk, &done, nullptr) != 0 && done > 0;
        at += done;
    }
    if (written) written = FlushFileBuffers(file) != 0;
    if (!written) *error = GetLastError();
    if (!CloseHandle(file) && written) {
        written = false;
        *error = GetLastError();
    }
    if (!written) {
        DeleteFileW(candidate.c_str());
        return false;
    }
    *made = candidate;
    return true;
}

}  // namespace

std::string platform_final_target(const char* path) {
    DWORD error = 0;
    const std::wstring wide = wide_file_name(path);
    const std::wstring target = final_target(wide, &error);
    // The name as given where no link was followed: it may hold characters
    // that the code page lacks.
    if (target.empty() || target == wide) return path;
    return narrow(CP_ACP, target.data(), static_cast<int>(target.size()));
}

bool platform_replace_file(const char* path, const std::string& content, const char* backup_suffix,
                           std::string* reason) {
    DWORD error = 0;
    const std::wstring target = full_path(final_target(wide_file_name(path), &error));
    if (target.empty()) {
        *reason = system_words(error != 0 ? error : GetLastError());
        return false;
    }
    const PathKind kind = kind_of(target);
    if (kind == kPathFolder || kind == kPathOther) {
        *reason = kind == kPathFolder ? "is a folder" : "not a regular file";
        return false;
    }
    std::wstring made;
    if (!write_new_file(target, content, &made, &error)) {
        *reason = system_words(error);
        return false;
    }
    bool replaced;
    if (kind == kPathRegular) {
        // The system's replace keeps the old file's attributes and security.
        const std::wstring backup =
            backup_suffix != nullptr ? target + widen(CP_ACP, backup_suffix) : std::wstring();
        replaced =
            ReplaceFileW(target.c_str(), made.c_str(), backup.empty() ? nullptr : backup.c_str(),
                         REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr) != 0;
        error = GetLastError();
        // The old file already moved to the backup's name, the new one not
        // in its place: the old one goes back.
        if (!replaced && error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && !backup.empty()) {
            MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        }
    } else {
        replaced = MoveFileExW(made.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        error = GetLastError();
    }
    if (!replaced) {
        DeleteFileW(made.c_str());
        *reason = system_words(error);
        return false;
    }
    return true;
}

PathKind platform_path_kind(const char* path) {
    return kind_of(wide_file_name(path));
}

namespace {

// The volume and file ID of a file, links followed; false when it is not
// there.
bool file_identity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
    const std::wstring wide_name = wide_file_name(path);
    if (wide_name.empty()) return false;
    HANDLE file =
        CreateFileW(wide_name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

bool platform_same_file(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return file_identity(a, &first) && file_identity(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool platform_is_standard_input(const char* path) {
    // A console or a pipe has no file ID to match; only a disk file does.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return input != nullptr && input != INVALID_HANDLE_VALUE &&
           GetFileType(input) == FILE_TYPE_DISK && GetFileInformationByHandle(input, &first) != 0 &&
           file_identity(path, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool platform_mode_lets_user_write(const char* path) {
    const std::wstring wide_name = wide_file_name(path);
    const DWORD attributes =
        wide_name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide_name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

void platform_split_path(const std::string& path, std::string* folder, std::string* name) {
    // A drive alone ("C:cap.bin") ends its folder too. Names are in the
    // ANSI code page, where the trail byte of a double-byte character may be
    // 0x5C: such a byte is no separator.
    size_t cut = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(c)) && i + 1 < path.size()) {
            ++i;
        } else if (c == '/' || c == '\\' || c == ':') {
            cut = i;
        }
    }
    *folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    *name = cut == std::string::npos ? path : path.substr(cut + 1);
}

bool platform_names_ignore_case() {
    return true;
}
