// The POSIX platform's files on real folders: a file replaced whole or not
// at all (through symlinks, with a backup, keeping its permission bits),
// what a path is, whether two paths are one file, why a file cannot be read,
// and whether its bits let this user write it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform.h"
#include "support/test_support.h"

namespace {

// Calls the platform's file functions on files, links, FIFOs and folders built in a temporary
// folder, then looks at the disk itself to see what they did. In the replacement tables a row
// carries a setup function; the loop runs it in a fresh folder, makes the call, and compares
// bytes, permission bits, reason text and the folder's names. Links are told apart with lstat,
// which looks at the link, where stat would follow it. One test also lowers a limit of the whole
// process and has to put it back before it goes on.
bool is_symlink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Follows links, so a link's path gives the bits of its target. A path that stat cannot reach
// gives 0, the same as a file with no bits set.
mode_t mode_of(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// The mask can only be read by setting it, so it is 0 for a moment and then put back. With a mask
// of 022 the result is 0666 & ~022 = 0644.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

TEST(ReplaceFile, WritesTheFinalTargetWholeAndLeavesNothingBeside) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture; the folder reaches
        // them as the argument.
        void (*setup)(const ScopedTempDir& dir);
        const char* path;           // written, in the folder
        const char* backup_suffix;  // or nullptr
        const char* target;         // where the bytes must land
        mode_t mode;                // 0: as a new file gets
        std::vector<std::string> names;
        std::vector<std::pair<std::string, std::string>> others;  // other files' bytes
    };
    const Case cases[] = {
        {"a new file",
         [](const ScopedTempDir&) {},
         "out.svg",
         nullptr,
         "out.svg",
         0,
         {"out.svg"},
         {}},
        {"an existing file keeps its permission bits",
         [](const ScopedTempDir& dir) {
             write_file(dir.file("out.svg"), "old picture");
             // Under the common mask 022 a new file would get 0644, so 0640 shows that the bits
             // were carried over from the old file.
             chmod(dir.file("out.svg").c_str(), 0640);
         },
         "out.svg",
         nullptr,
         "out.svg",
         0640,
         {"out.svg"},
         {}},
        {"through a symlink, which stays a link",
         [](const ScopedTempDir& dir) {
             mkdir(dir.file("real").c_str(), 0755);
             write_file(dir.file("real/picture.svg"), "old picture");
             // A link's text is resolved from the folder the link lies in, not from the working
             // directory.
             symlink("real/picture.svg", dir.file("link.svg").c_str());
         },
         "link.svg",
         nullptr,
         "real/picture.svg",
         0,
         {"link.svg", "real"},
         {}},
        {"through a chain of relative links",
         [](const ScopedTempDir& dir) {
             mkdir(dir.file("a").c_str(), 0755);
             mkdir(dir.file("b").c_str(), 0755);
             write_file(dir.file("b/file"), "old");
             // Resolved from a/, where this link lies: first leads to a/second, then a/../b/file,
             // which is b/file. Resolved from the folder of first, it would point outside the
             // temporary folder.
             symlink("../b/file", dir.file("a/second").c_str());
             symlink("a/second", dir.file("first").c_str());
         },
         "first",
         nullptr,
         "b/file",
         0,
         {"a", "b", "first"},
         {}},
        {"through a dangling symlink: the file is made where it points",
         [](const ScopedTempDir& dir) {
             mkdir(dir.file("real").c_str(), 0755);
             // The folder real exists but new.svg does not, so stat on the link fails while lstat
             // succeeds; the target has to be worked out from the link's text.
             symlink("real/new.svg", dir.file("link.svg").c_str());
         },
         "link.svg",
         nullptr,
         "real/new.svg",
         0,
         {"link.svg", "real"},
         {}},
        {"with a backup, replacing an older one",
         [](const ScopedTempDir& dir) {
             write_file(dir.file("cap_tbl.txt"), "old table");
             write_file(dir.file("cap_tbl.txt.bak"), "older table");
         },
         "cap_tbl.txt",
         ".bak",
         "cap_tbl.txt",
         0,
         {"cap_tbl.txt", "cap_tbl.txt.bak"},
         {{"cap_tbl.txt.bak", "old table"}}},
        {"with a backup of a file that was not there: none",
         [](const ScopedTempDir&) {},
         "cap_tbl.txt",
         ".bak",
         "cap_tbl.txt",
         0,
         {"cap_tbl.txt"},
         {}},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir(false);
        c.setup(dir);
        // The length is given because construction from the pointer alone would stop at the NUL
        // and keep 9 of the 20 bytes.
        const std::string content = std::string("new bytes\0with a NUL", 20);
        std::string reason;
        // A failure here ends the whole test, later rows included, as the checks below need the
        // written file.
        ASSERT_TRUE(
            platform_replace_file(dir.file(c.path).c_str(), content, c.backup_suffix, &reason))
            << c.what << ": " << reason;
        EXPECT_EQ(whole_file(dir.file(c.target)), content) << c.what;
        EXPECT_EQ(mode_of(dir.file(c.target)), c.mode != 0 ? c.mode : new_file_mode()) << c.what;
        EXPECT_EQ(names_in(dir.path()), c.names) << c.what;
        // Path and target differ just in the link rows. A replacement that renamed its new file
        // over the link would leave the right bytes for a reader, but no link.
        if (std::string(c.path) != c.target) {
            EXPECT_TRUE(is_symlink(dir.file(c.path))) << c.what;
        }
        // For link.svg this is the folder real, whose contents the comparison of names above does
        // not see.
        const std::string target_folder =
            dir.file(c.target).substr(0, dir.file(c.target).rfind('/'));
        for (const std::string& name : names_in(target_folder)) {
            // No setup makes a name that begins with a dot, so one found here came from the
            // replacement.
            EXPECT_NE(name[0], '.') << c.what << ": left behind " << name;
        }
        for (const auto& other : c.others) {
            EXPECT_EQ(whole_file(dir.file(other.first)), other.second) << c.what;
        }
    }
}

TEST(ReplaceFile, AFailureLeavesTheOldPathUntouched) {
    struct Case {
        const char* what;
        void (*setup)(const ScopedTempDir& dir);
        const char* path;
        const char* reason;  // nullptr: the system's words, whatever they are
    };
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so its row
    // would hang if the target were opened that way before its kind was checked.
    const Case cases[] = {
        {"a folder", [](const ScopedTempDir& dir) { mkdir(dir.file("out").c_str(), 0755); }, "out",
         "is a folder"},
        {"a FIFO, refused without blocking",
         [](const ScopedTempDir& dir) { mkfifo(dir.file("out").c_str(), 0644); }, "out",
         "not a regular file"},
        {"a link to a folder",
         [](const ScopedTempDir& dir) {
             mkdir(dir.file("sub").c_str(), 0755);
             symlink("sub", dir.file("out").c_str());
         },
         "out", "is a folder"},
        {"a loop of links",
         [](const ScopedTempDir& dir) {
             // Following a leads to b and back to a without end. The wording of that error is the
             // system's, so the row asks only for some reason.
             symlink("b", dir.file("a").c_str());
             symlink("a", dir.file("b").c_str());
         },
         "a", nullptr},
        {"a missing folder", [](const ScopedTempDir&) {}, "none/out", nullptr},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir(false);
        c.setup(dir);
        // Taken after the setup, so that a lost entry and a leftover new file both show up as a
        // difference.
        const std::vector<std::string> before = names_in(dir.path());
        std::string reason;
        EXPECT_FALSE(platform_replace_file(dir.file(c.path).c_str(), "x", nullptr, &reason))
            << c.what;
        if (c.reason != nullptr) {
            EXPECT_EQ(reason, c.reason) << c.what;
        } else {
            EXPECT_FALSE(reason.empty()) << c.what;
        }
        EXPECT_EQ(names_in(dir.path()), before) << c.what;
    }
}

// A write that runs out of room (here the file size limit, which any user
// can set, in place of a full disk) keeps the old file, reached directly or
// through a link, and its backup, and leaves no new file behind.
TEST(ReplaceFile, AWriteThatFailsKeepsTheOldFile) {
    ScopedTempDir dir(false);
    write_file(dir.file("picture.svg"), "old picture");
    write_file(dir.file("picture.svg.bak"), "older picture");
    symlink("picture.svg", dir.file("link.svg").c_str());
    const std::vector<std::string> before = names_in(dir.path());

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with EFBIG, an error that can be reported.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit goes down. The hard limit stays as it was, so an ordinary user may raise
    // the soft one again afterwards. The 64 KiB written below are 16 times this size.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(64 * 1024, 'x');
    std::string reasons[2];
    // Results are stored first and checked once the limit is restored, because the limit would
    // also apply to test output going to a file. The braces guarantee that the direct call runs
    // before the one through the link.
    const bool wrote[2] = {
        platform_replace_file(dir.file("picture.svg").c_str(), big, ".bak", &reasons[0]),
        platform_replace_file(dir.file("link.svg").c_str(), big, nullptr, &reasons[1])};
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(wrote[i]) << i;
        // The system's text for EFBIG.
        EXPECT_EQ(reasons[i], "File too large") << i;
    }
    EXPECT_EQ(whole_file(dir.file("picture.svg")), "old picture");
    // If the backup were renewed before the new bytes were known to be written, this would read
    // "old picture".
    EXPECT_EQ(whole_file(dir.file("picture.svg.bak")), "older picture");
    EXPECT_TRUE(is_symlink(dir.file("link.svg")));
    EXPECT_EQ(names_in(dir.path()), before);
}

TEST(PathChecks, KindAndSameFile) {
    ScopedTempDir dir(false);
    write_file(dir.file("file"), "bytes");
    // Same bytes as file but a separate file: sameness goes by identity, not by content.
    write_file(dir.file("twin"), "bytes");
    mkdir(dir.file("folder").c_str(), 0755);
    mkfifo(dir.file("fifo").c_str(), 0644);
    symlink("file", dir.file("link").c_str());
    symlink("folder", dir.file("folder-link").c_str());
    symlink("nowhere", dir.file("dangling").c_str());
    // A second name for the same inode, with no link to follow.
    link(dir.file("file").c_str(), dir.file("hard").c_str());

    const std::pair<const char*, PathKind> kinds[] = {
        {"file", kPathRegular},       {"link", kPathRegular}, {"folder", kPathFolder},
        {"folder-link", kPathFolder}, {"fifo", kPathOther},   {"missing", kPathMissing},
        {"dangling", kPathMissing},
    };
    for (const auto& kind : kinds) {
        EXPECT_EQ(platform_path_kind(dir.file(kind.first).c_str()), kind.second) << kind.first;
    }
    EXPECT_EQ(platform_path_kind("/dev/null"), kPathOther);

    struct Pair {
        const char* a;
        const char* b;
        bool same;
    };
    // A path that leads nowhere is not the same file even as itself, as the dangling row shows.
    const Pair pairs[] = {
        {"file", "file", true},          {"file", "link", true},
        {"file", "hard", true},          {"link", "hard", true},
        {"file", "twin", false},         {"file", "missing", false},
        {"dangling", "dangling", false}, {"folder", "folder-link", true},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(platform_same_file(dir.file(pair.a).c_str(), dir.file(pair.b).c_str()), pair.same)
            << pair.a << " and " << pair.b;
    }
    // Another spelling of the same path.
    EXPECT_TRUE(
        platform_same_file(dir.file("file").c_str(), (dir.path() + "/./folder/../file").c_str()));
}

TEST(OpenRegularFileWhy, SaysWhyAFileCannotBeRead) {
    ScopedTempDir dir(false);
    write_file(dir.file("data"), "bytes");
    write_file(dir.file("empty"), "");
    write_file(dir.file("locked"), "bytes");
    chmod(dir.file("locked").c_str(), 0);
    mkdir(dir.file("folder").c_str(), 0755);
    mkfifo(dir.file("fifo").c_str(), 0644);  // no writer: an open that waited would hang
    symlink("nowhere", dir.file("dangling").c_str());

    struct Case {
        const char* name;
        bool check_empty;
        const char* reason;  // nullptr: opens
    };
    // Root may read a file whatever its permission bits, so for root the locked file opens.
    const bool root = geteuid() == 0;
    // In data/below a regular file stands where a folder is needed. The system reports that as
    // ENOTDIR rather than ENOENT, yet the expected words are those for a missing file.
    const Case cases[] = {
        {"data", true, nullptr},
        {"empty", false, nullptr},
        {"empty", true, "is empty"},
        {"missing", false, "no such file"},
        {"dangling", false, "no such file"},
        {"data/below", false, "no such file"},
        {"folder", false, "is a folder"},
        {"fifo", false, "not a regular file"},
        {"locked", false, root ? nullptr : "permission denied"},
    };
    for (const Case& c : cases) {
        std::string reason;
        FILE* file =
            platform_open_regular_file_why(dir.file(c.name).c_str(), "rb", c.check_empty, &reason);
        if (c.reason == nullptr) {
            // Stops before fclose, which must not be given a null pointer.
            ASSERT_NE(file, nullptr) << c.name << ": " << reason;
            fclose(file);
        } else {
            EXPECT_EQ(file, nullptr) << c.name;
            EXPECT_EQ(reason, c.reason) << c.name;
        }
    }
    std::string reason;
    EXPECT_EQ(platform_open_regular_file_why("/dev/null", "rb", false, &reason), nullptr);
    EXPECT_EQ(reason, "not a regular file");
}

TEST(ModeLetsUserWrite, FollowsThePermissionBitsAsRootToo) {
    ScopedTempDir dir(false);
    // The owner's write bit 0200 decides these rows: 0644 & 0200 is set, 0444 & 0200 is 0. The
    // kernel would let root write to all of them, so trying to open the file would give root
    // another answer.
    const std::pair<mode_t, bool> modes[] = {
        {0644, true}, {0600, true}, {0444, false}, {0400, false}, {0, false}};
    for (const auto& mode : modes) {
        const std::string path = dir.file("file");
        write_file(path, "x");
        ASSERT_EQ(chmod(path.c_str(), mode.first), 0);
        EXPECT_EQ(platform_mode_lets_user_write(path.c_str()), mode.second)
            << std::oct << mode.first;
        // The next round writes the same name, and an ordinary user could not open a 0444 file for
        // writing. Removing it needs write permission on the folder only.
        unlink(path.c_str());
    }
    EXPECT_FALSE(platform_mode_lets_user_write(dir.file("missing").c_str()));
}
