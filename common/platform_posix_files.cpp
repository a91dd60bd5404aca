// POSIX files: opening a capture or a settings file only when it is a
// regular file (and saying why not), what a path is and which file it names,
// the safe replace of cap_tbl.txt with its backup, and the splitting of
// paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/platform.h"

namespace {

// Why a file could not be opened for reading.
enum class OpenProblem {
    kNone,
    kMissing,
    kFolder,
    kEmpty,
    kDenied,
    kNotRegular,
    kNoMemory,
    kOther
};

FILE* open_regular(const char* name, const char* mode, bool check_empty, OpenProblem* problem,
                   int* error) {
    // Non-blocking only for the open itself, so that a FIFO is seen and
    // refused instead of waited on; a regular file reads as usual after.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    *error = errno;
    if (fd < 0) {
        switch (*error) {
            case ENOENT:
            case ENOTDIR:
                *problem = OpenProblem::kMissing;
                break;
            case EACCES:
            case EPERM:
                *problem = OpenProblem::kDenied;
                break;
            case ENOMEM:
                *problem = OpenProblem::kNoMemory;
                break;
            case ENXIO:  // a socket, or a device with nothing behind it
                *problem = OpenProblem::kNotRegular;
                break;
            default:
                *problem = OpenProblem::kOther;
                break;
        }
        return nullptr;
    }
    struct stat info;
    int flags = -1;
    if (fstat(fd, &info) != 0) {
        *error = errno;
        *problem = OpenProblem::kOther;
    } else if (S_ISDIR(info.st_mode)) {
        *problem = OpenProblem::kFolder;
    } else if (!S_ISREG(info.st_mode)) {
        *problem = OpenProblem::kNotRegular;
    } else if (check_empty && info.st_size == 0) {
        *problem = OpenProblem::kEmpty;
    } else if ((flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = errno;
        *problem = OpenProblem::kOther;
    } else {
        FILE* file = fdopen(fd, mode);
        if (file != nullptr) {
            *problem = OpenProblem::kNone;
            return file;
        }
        *error = errno;
        *problem = *error == ENOMEM ? OpenProblem::kNoMemory : OpenProblem::kOther;
    }
    close(fd);
    return nullptr;
}

}  // namespace

FILE* platform_open_regular_file(const char* name, const char* mode) {
    OpenProblem problem;
    int error;
    return open_regular(name, mode, false, &problem, &error);
}

FILE* platform_open_regular_file_why(const char* name, const char* mode, bool check_empty,
                                     std::string* reason) {
    OpenProblem problem;
    int error;
    FILE* file = open_regular(name, mode, check_empty, &problem, &error);
    switch (problem) {
        case OpenProblem::kNone:
            break;
        case OpenProblem::kMissing:
            *reason = "no such file";
            break;
        case OpenProblem::kFolder:
            *reason = "is a folder";
            break;
        case OpenProblem::kEmpty:
            *reason = "is empty";
            break;
        case OpenProblem::kDenied:
            *reason = "permission denied";
            break;
        case OpenProblem::kNotRegular:
            *reason = "not a regular file";
            break;
        case OpenProblem::kNoMemory:
            throw std::bad_alloc();
        case OpenProblem::kOther:
            *reason = std::string("read error: ") + strerror(error);
            break;
    }
    return file;
}

namespace {

// The folder part of path ("." for a bare name) and its last part.
std::string folder_of(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

std::string last_part_of(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The file that path finally names: each symlink followed, a dangling one
// too (its target is then the missing file to make). Empty, with errno set,
// when the chain cannot be followed (a loop, a folder that cannot be read).
std::string final_target(const std::string& path) {
    constexpr int kMaxLinks = 40;  // as the kernel allows
    std::string current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) return errno == ENOENT ? current : std::string();
        if (!S_ISLNK(info.st_mode)) return current;
        std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
        const ssize_t got = readlink(current.c_str(), &target[0], target.size());
        if (got < 0) return std::string();
        if (static_cast<size_t>(got) >= target.size()) continue;  // grew meanwhile: read again
        target.resize(static_cast<size_t>(got));
        if (target.empty()) {
            errno = ENOENT;
            return std::string();
        }
        if (target[0] != '/' && current.find('/') != std::string::npos) {
            target = folder_of(current) + "/" + target;
        }
        current = target;
    }
    errno = ELOOP;
    return std::string();
}

bool write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t done = write(fd, bytes, length);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        bytes += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

// Makes a new file with a name of its own in folder, holding content with
// the permission bits mode (and the owner of like, where this user may
// give it), flushed to disk. Its name in *made; false with errno set (and
// nothing left behind) on any failure.
bool write_new_file(const std::string& folder, const std::string& name, const std::string& content,
                    mode_t mode, const struct stat* like, std::string* made) {
    // A hidden name that tells whose it is; cut short so that the name
    // stays within the system's limit.
    std::string pattern = folder + "/." + name.substr(0, 200) + ".XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) return false;
    if (like != nullptr && (like->st_uid != geteuid() || like->st_gid != getegid())) {
        // Only root may give a file away; anyone else keeps it as theirs.
        const int ignored = fchown(fd, like->st_uid, like->st_gid);
        (void)ignored;
    }
    if (fchmod(fd, mode) != 0 || !write_all(fd, content.data(), content.size()) || fsync(fd) != 0) {
        const int error = errno;
        close(fd);
        unlink(pattern.c_str());
        errno = error;
        return false;
    }
    if (close(fd) != 0) {
        const int error = errno;
        unlink(pattern.c_str());
        errno = error;
        return false;
    }
    *made = pattern;
    return true;
}

// The whole of a file, for a backup where no hard link can be made.
bool read_whole(const std::string& path, std::string* content) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        if (got == 0) break;
        content->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// Keeps the file target, as it is now, as backup: a hard link to it made
// under a fresh name and renamed over backup, or where the file system has
// no hard links, a copy written as any other file.
bool keep_backup(const std::string& target, const struct stat& info, const std::string& backup) {
    const std::string folder = folder_of(target);
    const std::string name = last_part_of(target);
    std::string fresh;
    if (!write_new_file(folder, name, std::string(), 0600, nullptr, &fresh)) return false;
    unlink(fresh.c_str());
    if (link(target.c_str(), fresh.c_str()) != 0) {
        std::string old;
        if (!read_whole(target, &old) ||
            !write_new_file(folder, name, old, info.st_mode & 07777, &info, &fresh)) {
            return false;
        }
    }
    if (rename(fresh.c_str(), backup.c_str()) != 0) {
        const int error = errno;
        unlink(fresh.c_str());
        errno = error;
        return false;
    }
    return true;
}

// Flushes a folder's entries, so that a rename in it survives a crash.
void flush_folder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

std::string platform_final_target(const char* path) {
    const std::string target = final_target(path);
    return target.empty() ? std::string(path) : target;
}

bool platform_replace_file(const char* path, const std::string& content, const char* backup_suffix,
                           std::string* reason) {
    const std::string target = final_target(path);
    if (target.empty()) {
        *reason = strerror(errno);
        return false;
    }
    struct stat info;
    const bool exists = stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        *reason = S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file";
        return false;
    }
    mode_t mode;
    if (exists) {
        mode = info.st_mode & 0777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const std::string folder = folder_of(target);
    std::string made;
    if (!write_new_file(folder, last_part_of(target), content, mode, exists ? &info : nullptr,
                        &made)) {
        *reason = strerror(errno);
        return false;
    }
    if (exists && backup_suffix != nullptr && !keep_backup(target, info, target + backup_suffix)) {
        // The message names the file that failed: the backup, not the target.
        *reason = target + backup_suffix + ": " + strerror(errno);
        unlink(made.c_str());
        return false;
    }
    if (rename(made.c_str(), target.c_str()) != 0) {
        *reason = strerror(errno);
        unlink(made.c_str());
        return false;
    }
    flush_folder(folder);
    return true;
}

PathKind platform_path_kind(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return kPathMissing;
    if (S_ISREG(info.st_mode)) return kPathRegular;
    if (S_ISDIR(info.st_mode)) return kPathFolder;
    return kPathOther;
}

bool platform_same_file(const char* a, const char* b) {
    struct stat first;
    struct stat second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool platform_is_standard_input(const char* path) {
    struct stat input;
    struct stat named;
    return fstat(STDIN_FILENO, &input) == 0 && stat(path, &named) == 0 &&
           input.st_dev == named.st_dev && input.st_ino == named.st_ino;
}

bool platform_mode_lets_user_write(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    const uid_t user = geteuid();
    if (user == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (info.st_uid == user) return (info.st_mode & S_IWUSR) != 0;
    bool in_group = info.st_gid == getegid();
    if (!in_group) {
        const int count = getgroups(0, nullptr);
        if (count > 0) {
            std::vector<gid_t> groups(static_cast<size_t>(count));
            const int got = getgroups(count, groups.data());
            for (int i = 0; i < got && !in_group; ++i)
                in_group = groups[static_cast<size_t>(i)] == info.st_gid;
        }
    }
    return (info.st_mode & (in_group ? S_IWGRP : S_IWOTH)) != 0;
}

FILE* platform_create_file(const char* name) {
    return fopen(name, "wb");
}

bool platform_is_folder(const char* name) {
    struct stat info;
    return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

void platform_remove_file(const char* name) {
    struct stat info;
    if (lstat(name, &info) == 0 && S_ISREG(info.st_mode)) unlink(name);
}

FILE* platform_binary_stdin() {
    // No text mode here: standard input already gives its bytes unchanged.
    return stdin;
}

bool platform_file_size(FILE* file, int64_t* size) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    *size = static_cast<int64_t>(info.st_size);
    return true;
}

void platform_split_path(const std::string& path, std::string* folder, std::string* name) {
    const size_t cut = path.rfind('/');
    *folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    *name = cut == std::string::npos ? path : path.substr(cut + 1);
}

bool platform_names_ignore_case() {
    return false;
}
