// The POSIX platform's folder watch on a real folder (inotify) and its
// clocks: what each way of writing a file reports, interrupts held and
// reported, the folder going, and local time in zones of known offsets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/platform.h"
#include "support/test_support.h"

namespace {

const char* change_name(FolderChange change) {
    switch (change) {
        case FolderChange::kWriting:
            return "writing";
        case FolderChange::kClosed:
            return "closed";
        case FolderChange::kRemoved:
            return "removed";
        case FolderChange::kLost:
            return "lost";
    }
    return "?";
}

// The events until a wait has nothing for 100 ms, as "change name" lines.
std::string drain(PlatformFolderWatch* watch, WatchWakeup* last) {
    // Shared by all the waits and never cleared between them, so this relies on each wait
    // appending its events. Whatever ends the loop stays in *last for the caller to check.
    std::vector<FolderEvent> events;
    while ((*last = platform_wait_for_changes(watch, 100, &events)) == WatchWakeup::kChanges) {
    }
    std::string lines;
    std::string previous;
    for (const FolderEvent& event : events) {
        // Repeated writes of one file are one line: how many a write gives
        // is the kernel's business.
        const std::string line = std::string(change_name(event.change)) + " " + event.name + "\n";
        // Only neighbouring repeats fold: writing, writing, closed gives two lines, while writing,
        // closed, writing keeps all three.
        if (line != previous) lines += line;
        previous = line;
    }
    return lines;
}

}  // namespace

TEST(FolderWatch, ReportsEachWayOfWritingAFile) {
    struct Case {
        const char* what;
        // dir is watched and other is not. A plain function pointer takes only lambdas that
        // capture nothing, so both folders come in as arguments.
        void (*act)(const ScopedTempDir& dir, const ScopedTempDir& other);
        const char* events;
    };
    const Case cases[] = {
        {"written in place and closed",
         [](const ScopedTempDir& dir, const ScopedTempDir&) {
             write_file(dir.file("a.bin"), std::string(5000, 'x'));
         },
         "writing a.bin\nclosed a.bin\n"},
        {"rewritten in place: emptied, written, closed",
         [](const ScopedTempDir& dir, const ScopedTempDir&) {
             write_file(dir.file("old.bin"), "x");
         },
         "writing old.bin\nclosed old.bin\n"},
        {"renamed into place within the folder",
         [](const ScopedTempDir& dir, const ScopedTempDir& other) {
             // Written outside the watched folder, so neither its writing nor its closing is
             // reported; the first event is the rename that brings the finished file in.
             write_file(other.file("t"), "x");
             ASSERT_EQ(rename(other.file("t").c_str(), dir.file("new.bin").c_str()), 0);
             // One rename gives two events, the old name removed and the new name closed. The
             // old.bin it replaces gets no removal of its own.
             ASSERT_EQ(rename(dir.file("new.bin").c_str(), dir.file("old.bin").c_str()), 0);
         },
         "closed new.bin\nremoved new.bin\nclosed old.bin\n"},
        {"deleted",
         [](const ScopedTempDir& dir, const ScopedTempDir&) {
             ASSERT_EQ(unlink(dir.file("old.bin").c_str()), 0);
         },
         "removed old.bin\n"},
        {"a subfolder made: nothing",
         [](const ScopedTempDir& dir, const ScopedTempDir&) {
             ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
         },
         ""},
        {"opened and read only: nothing",
         [](const ScopedTempDir& dir, const ScopedTempDir&) {
             // The file is closed again too, but a close reports only when the file was open for
             // writing.
             FILE* file = std::fopen(dir.file("old.bin").c_str(), "rb");
             ASSERT_NE(file, nullptr);
             std::fgetc(file);
             std::fclose(file);
         },
         ""},
    };
    for (const Case& c : cases) {
        // New folders for each case, since several cases replace or delete old.bin.
        ScopedTempDir dir(false);
        ScopedTempDir other(false);
        // Has to come before the watch opens, or its own writing and closing would join the
        // expected events.
        write_file(dir.file("old.bin"), "before");
        std::string reason;
        PlatformFolderWatch* watch = platform_watch_folders({dir.path()}, &reason);
        ASSERT_NE(watch, nullptr) << reason;
        c.act(dir, other);
        WatchWakeup last;
        EXPECT_EQ(drain(watch, &last), c.events) << c.what;
        // A timeout shows that the watch was still running after the change, rather than ended by
        // an interrupt or a lost folder.
        EXPECT_EQ(last, WatchWakeup::kTimeout) << c.what;
        platform_stop_watching(watch);
    }
}

TEST(FolderWatch, TheFolderGoingEndsTheWatch) {
    ScopedTempDir parent(false);
    const std::string folder = parent.file("watched");
    // Both rounds make the same path, so each must leave it free for the next mkdir.
    for (const char* how : {"removed", "moved away"}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::string reason;
        PlatformFolderWatch* watch = platform_watch_folders({parent.path(), folder}, &reason);
        ASSERT_NE(watch, nullptr) << reason;
        if (std::string(how) == "removed") {
            ASSERT_EQ(rmdir(folder.c_str()), 0);
        } else {
            ASSERT_EQ(rename(folder.c_str(), parent.file("elsewhere").c_str()), 0);
            ASSERT_EQ(rmdir(parent.file("elsewhere").c_str()), 0);
        }
        std::vector<FolderEvent> events;
        EXPECT_EQ(platform_wait_for_changes(watch, 2000, &events), WatchWakeup::kFolderGone) << how;
        // An assertion that stops the test, because back() on an empty vector is undefined.
        ASSERT_FALSE(events.empty()) << how;
        EXPECT_EQ(events.back().change, FolderChange::kRemoved) << how;
        // The number is the folder's place in the list given to the watch: 0 is the parent, 1 the
        // folder that went. The parent may report the same change, so only the last event is
        // checked.
        EXPECT_EQ(events.back().folder, 1u) << how;
        EXPECT_EQ(events.back().name, "") << how;
        platform_stop_watching(watch);
    }
}

TEST(FolderWatch, SeveralFoldersTellTheirEventsApart) {
    ScopedTempDir first(false);
    ScopedTempDir second(false);
    std::string reason;
    // The first folder named twice, under a second spelling.
    PlatformFolderWatch* watch =
        platform_watch_folders({first.path(), second.path(), first.path() + "/."}, &reason);
    ASSERT_NE(watch, nullptr) << reason;
    // The second folder is written first, so the expected text also checks that order in time is
    // kept across folders.
    write_file(second.file("b.bin"), "x");
    write_file(first.file("a.bin"), "x");
    std::vector<FolderEvent> events;
    while (platform_wait_for_changes(watch, 100, &events) == WatchWakeup::kChanges) {
    }
    std::string closed;
    for (const FolderEvent& event : events) {
        if (event.change == FolderChange::kClosed) {
            closed += std::to_string(event.folder) + ":" + event.name + " ";
        }
    }
    // One write to the first folder is reported under both of its places in the list, 0 and 2.
    EXPECT_EQ(closed, "1:b.bin 0:a.bin 2:a.bin ");
    platform_stop_watching(watch);
}

TEST(FolderWatch, CannotWatchWhatIsNoFolder) {
    ScopedTempDir dir(false);
    write_file(dir.file("file"), "x");
    // The first folder in the list is valid, so one bad name must fail the whole call; no watch
    // comes back to be stopped.
    for (const std::string& name : {dir.file("missing"), dir.file("file")}) {
        std::string reason;
        EXPECT_EQ(platform_watch_folders({dir.path(), name}, &reason), nullptr) << name;
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the system's own wording open.
        EXPECT_EQ(reason.rfind(name + ": ", 0), 0u) << reason;
    }
}

TEST(FolderWatch, InterruptsAreHeldAndReported) {
    ScopedTempDir dir(false);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        std::string reason;
        PlatformFolderWatch* watch = platform_watch_folders({dir.path()}, &reason);
        ASSERT_NE(watch, nullptr) << reason;
        // Sent while the caller is busy: it waits for the next wait.
        kill(getpid(), signal_number);
        std::vector<FolderEvent> events;
        // By default each of these signals ends the process, so getting here at all shows that the
        // signal was held.
        EXPECT_EQ(platform_wait_for_changes(watch, 2000, &events), WatchWakeup::kInterrupted)
            << signal_number;
        platform_stop_watching(watch);
    }
    // One the caller ignores stays ignored: the wait goes on to its timeout.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous;
    sigaction(SIGINT, &ignore, &previous);
    std::string reason;
    PlatformFolderWatch* watch = platform_watch_folders({dir.path()}, &reason);
    ASSERT_NE(watch, nullptr) << reason;
    kill(getpid(), SIGINT);
    std::vector<FolderEvent> events;
    EXPECT_EQ(platform_wait_for_changes(watch, 100, &events), WatchWakeup::kTimeout);
    platform_stop_watching(watch);
    sigaction(SIGINT, &previous, nullptr);
    // After the watch the signal mask is as it was.
    sigset_t mask;
    // With no new set given, the call only reads the mask and ignores its first argument.
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGTERM), 0);
}

namespace {

bool is_pending(int signal_number) {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal_number) == 1;
}

bool is_blocked(int signal_number) {
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal_number) == 1;
}

}  // namespace

TEST(FolderWatch, AnInterruptHeldAtTheEndIsDropped) {
    // Sent after the last wait: stopping the watch takes it, so that the
    // unblock does not end the process before the caller's last words, and
    // the next watch starts with nothing held.
    ScopedTempDir dir(false);
    std::string reason;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        PlatformFolderWatch* watch = platform_watch_folders({dir.path()}, &reason);
        ASSERT_NE(watch, nullptr) << reason;
        kill(getpid(), signal_number);
        platform_stop_watching(watch);
        EXPECT_FALSE(is_pending(signal_number)) << signal_number;
        EXPECT_FALSE(is_blocked(signal_number)) << signal_number;
    }
    PlatformFolderWatch* watch = platform_watch_folders({dir.path()}, &reason);
    ASSERT_NE(watch, nullptr) << reason;
    std::vector<FolderEvent> events;
    EXPECT_EQ(platform_wait_for_changes(watch, 100, &events), WatchWakeup::kTimeout);
    platform_stop_watching(watch);
}

TEST(FolderWatch, MonotonicClockMoves) {
    const int64_t start = platform_monotonic_ms();
    usleep(20000);
    // Whole milliseconds do not lose the margin: 5.9 and 25.9 read as 5 and 25, still 20 apart.
    // There is no upper limit, as a sleep may run long.
    EXPECT_GE(platform_monotonic_ms() - start, 20);
}

TEST(FolderWatch, LocalTimeFollowsTheZone) {
    struct Case {
        const char* zone;
        int offset_minutes;
    };
    // POSIX zone rules need no zone files: the sign is west of UTC.
    const Case cases[] = {{"UTC0", 0}, {"JST-9", 540}, {"XST+5", -300}, {"IST-5:30", 330}};
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards saved serves
    // only to tell whether TZ was set.
    const std::string previous = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        // Makes the C library take up the new TZ; not every conversion function rereads it.
        tzset();
        const LocalTime now = platform_local_time_now();
        EXPECT_EQ(now.utc_offset_minutes, c.offset_minutes) << c.zone;
        EXPECT_GE(now.millisecond, 0);
        EXPECT_LT(now.millisecond, 1000);
        // The local hour is UTC's moved by the offset.
        const std::time_t utc_now = std::time(nullptr);
        std::tm utc;
        gmtime_r(&utc_now, &utc);
        const int minutes_of_day = now.hour * 60 + now.minute;
        // The remainder of a negative number is negative in C++, hence the second wrap: 02:00 UTC
        // at -300 gives 120 - 300 = -180, then 1260, which is 21:00.
        const int expected =
            ((utc.tm_hour * 60 + utc.tm_min + c.offset_minutes) % 1440 + 1440) % 1440;
        // The two clock readings may fall on either side of a minute, so a difference of 1 passes.
        // Across midnight 1439 against 0 differs by 1439, which the remainder turns into 0.
        EXPECT_LE(std::abs(minutes_of_day - expected) % 1439, 1) << c.zone;
    }
    if (saved != nullptr) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
