// What a watch looks at for each form of CAPTURE, and which names it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch/watch_loop.h"

TEST(WatchTarget, FolderAndNameOfEachForm) {
    struct Case {
        const char* capture;
        bool is_folder;
        const char* folder;
        const char* file_name;
        const char* prefix;
    };
    const Case cases[] = {
        {"tmp_vexo.bin", false, "", "tmp_vexo.bin", ""},
        {"rig/tmp_vexo.bin", false, "rig/", "tmp_vexo.bin", "rig/"},
        {"/var/rig/cap.vcd", false, "/var/rig/", "cap.vcd", "/var/rig/"},
        {"captures", true, "captures", "", "captures/"},
        {"captures/", true, "captures/", "", "captures/"},
        {".", true, ".", "", "./"},
    };
    for (const Case& c : cases) {
        const WatchTarget target = watch_target(c.capture, c.is_folder, {"*.bin"});
        EXPECT_EQ(target.folder, c.folder) << c.capture;
        EXPECT_EQ(target.file_name, c.file_name) << c.capture;
        EXPECT_EQ(target.prefix, c.prefix) << c.capture;
    }
}

TEST(WatchTarget, NamesTaken) {
    const WatchTarget file = watch_target("rig/tmp_vexo.bin", false, {"*.bin", "*.vcd"});
    const WatchTarget folder = watch_target("rig", true, {"*.bin", "*.vcd"});
    struct Case {
        const char* name;
        bool by_file;
        bool by_folder;
    };
    const Case cases[] = {
        {"tmp_vexo.bin", true, true},
        {"other.bin", false, true},
        {"part.vcd", false, true},
        {"tmp_vexo.bin.new", false, false},
        {"notes.txt", false, false},
        {"TMP_VEXO.BIN", false, false},  // POSIX names keep their case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(watch_wants(file, c.name), c.by_file) << c.name;
        EXPECT_EQ(watch_wants(folder, c.name), c.by_folder) << c.name;
    }
}
