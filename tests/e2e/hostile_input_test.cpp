// Hostile inputs through the real tool: garbage, huge and oddly shaped
// settings files and captures, files that change between two runs, no
// standard input and no terminal. Whatever the files hold, the tool prints
// what it should, ends with status 0 and leaves every file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/pty_session.h"
#include "e2e/unprivileged_run.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

// Every entry of a folder with its kind, permissions and bytes, to show
// that the tool wrote, created and removed nothing.
std::map<std::string, std::string> snapshot(const std::string& directory) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        const fs::file_status status = entry.symlink_status();
        std::string state = std::to_string(static_cast<int>(status.type())) + ":" +
                            std::to_string(static_cast<int>(status.permissions())) + ":";
        if (status.type() == fs::file_type::regular) {
            std::ifstream in(entry.path(), std::ios::binary);
            state += in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<unreadable>";
        }
        entries[entry.path().string()] = state;
    }
    return entries;
}

class HostileInput : public ToolFolderTest {};

}  // namespace

TEST_F(HostileInput, BadFilesTable) {
    struct Case {
        const char* what;
        std::function<void(const ScopedTempDir&)> prepare;
        std::string input;  // the choices, all given at once
        int keys;           // key waits the tool must get to
        std::string expected;
    };
    std::vector<Case> cases;

    cases.push_back(
        {"garbage and NUL bytes in LOGCH",
         [](const ScopedTempDir& d) {
             // The NUL after "$CLK" still leaves a section line;
             // the value ends at its NUL.
             write_file(d.file("LOGCH"),
                        "\x00\xff$CLK\n\x01garbage\x00\n$CLK\x00junk\n12\x00 34\n\xff\xfe"s);
         },
         "0\n5\n", 0,
         menu(false) +
             measurement_head("0, R=56KΩ /0.5pF-1000pF", "1pF=39.500ns, 分解能0.30pF (CLK 12ns)") +
             "delay= 100, 1200ns\n\nCapacitance= 14.18 pF\n\n" + menu(false)});
    cases.push_back(
        {"garbage and NUL bytes in cap_tbl.txt",
         [](const ScopedTempDir& d) {
             // A "$" behind a NUL starts no block; a name and a
             // number end at their NUL.
             write_file(d.file("cap_tbl.txt"),
                        "\xff\x00$9\n$3\nna\x00me\n12.5\x00\xff\n1035\n100\n4590\n\x80\x81\x82"s);
         },
         "3\n5\n", 0,
         menu(true, {"3. na"}) +
             measurement_head("3, R=na", "1pF=40.629ns, 分解能0.25pF (CLK 10ns)") +
             "delay= 100, 1000ns\n\nCapacitance= 11.64 pF\n\n" + menu(true, {"3. na"})});
    cases.push_back({"settings files of NUL bytes only",
                     [](const ScopedTempDir& d) {
                         write_file(d.file("LOGCH"), std::string(1000, '\0'));
                         write_file(d.file("cap_tbl.txt"), std::string(1000, '\0'));
                     },
                     "0\n5\n", 0, menu(true) + kClock0Slot0 + menu(true)});
    cases.push_back({"a 1 MB line in LOGCH",
                     [](const ScopedTempDir& d) {
                         // Its first piece is the value (0); a later section wins.
                         write_file(d.file("LOGCH"),
                                    "$CLK\n" + std::string(1 << 20, 'x') + "\n$CLK\n10\n");
                     },
                     "0\n5\n", 0, menu(false) + kSlot0Head + kWorkedResult + menu(false)});
    cases.push_back({"a 1 MB remark in cap_tbl.txt",
                     [](const ScopedTempDir& d) {
                         write_file(d.file("cap_tbl.txt"), "; " + std::string(1 << 20, 'x') + "\n" +
                                                               table_block(3, sjis("三番")));
                     },
                     "3\n5\n", 0,
                     menu(true, {"3. 三番"}) +
                         measurement_head("3, R=三番", "1pF=39.500ns, 分解能0.25pF (CLK 10ns)") +
                         kWorkedResult + menu(true, {"3. 三番"})});
    {
        // 100 000 blocks over slots 3 to 9; the last one of each slot wins.
        std::string table;
        std::map<int, std::string> last_names;
        for (int i = 0; i < 100000; ++i) {
            const int slot = 3 + i % 7;
            last_names[slot] = "N" + std::to_string(i);
            table += table_block(slot, last_names[slot]);
        }
        std::vector<std::string> listed;
        for (const auto& [slot, name] : last_names)
            listed.push_back(std::to_string(slot) + ". " + name);
        cases.push_back(
            {"100 000 blocks",
             [table](const ScopedTempDir& d) { write_file(d.file("cap_tbl.txt"), table); },
             "9\n5\n", 0,
             menu(true, listed) +
                 measurement_head("9, R=" + last_names[9],
                                  "1pF=39.500ns, 分解能0.25pF (CLK 10ns)") +
                 kWorkedResult + menu(true, listed)});
    }
    cases.push_back({"CR-only line ends",
                     [](const ScopedTempDir& d) {
                         // Each file is one line: a section line without a
                         // value line, and a block line without its block.
                         write_file(d.file("LOGCH"), "$CLK\r10\r");
                         write_file(d.file("cap_tbl.txt"),
                                    "$3\r" + sjis("三番") + "\r10.0\r1035\r100.0\r4590\r");
                     },
                     "3\n0\n5\n", 1,
                     menu(true) + kNotRegistered + menu(true) + kClock0Slot0 + menu(true)});
    {
        // Integers saturate at the 32-bit limits, reals overflow to
        // infinity or underflow to 0; the report spells out what comes of
        // it, hundreds of digits included.
        char slope[512];
        snprintf(slope, sizeof slope, "%1.3f", 1.0 / (2e-300 - 1e-300));
        cases.push_back(
            {"numbers beyond 32 and 64 bits",
             [](const ScopedTempDir& d) {
                 write_file(d.file("LOGCH"), "$CLK\n99999999999999999999999\n");
                 write_file(d.file("cap_tbl.txt"),
                            table_block(3, "inf", "1e400", "-99999999999999999999", "1e-400",
                                        "99999999999999999999999999") +
                                table_block(4, "huge", "1e-300", "0", "2e-300", "1"));
             },
             "3\n4\n5\n", 0,
             menu(true, {"3. inf", "4. huge"}) +
                 measurement_head("3, R=inf", "1pF=-0.000ns, 分解能-infpF (CLK 2147483647ns)") +
                 "delay= 100, 214748364700ns\n\nCapacitance= 0.00 pF\n\n" +
                 menu(true, {"3. inf", "4. huge"}) +
                 measurement_head("4, R=huge", std::string("1pF=") + slope +
                                                   "ns, 分解能0.00pF (CLK 2147483647ns)") +
                 "delay= 100, 214748364700ns\n\nCapacitance= 0.00 pF\n\n" +
                 menu(true, {"3. inf", "4. huge"})});
    }
    cases.push_back({"capture of odd length",
                     [](const ScopedTempDir& d) {
                         write_file(d.file("tmp_vexo.bin"), kWorkedCapture + "\x10");
                     },
                     "0\n5\n", 0, menu(false) + kSlot0Head + kWorkedResult + menu(false)});
    cases.push_back({"capture of one byte",
                     [](const ScopedTempDir& d) { write_file(d.file("tmp_vexo.bin"), "\x01"); },
                     "0\n5\n", 1, menu(false) + kSlot0Head + kMarkersMissing + menu(false)});
    cases.push_back({"capture of garbage",
                     [](const ScopedTempDir& d) {
                         // Every byte 0xEE: no start bit anywhere.
                         write_file(d.file("tmp_vexo.bin"), std::string(4096, '\xee'));
                     },
                     "0\n5\n", 1, menu(false) + kSlot0Head + kMarkersMissing + menu(false)});
    cases.push_back({"capture that is a folder",
                     [](const ScopedTempDir& d) {
                         unlink(d.file("tmp_vexo.bin").c_str());
                         mkdir(d.file("tmp_vexo.bin").c_str(), 0755);
                     },
                     "0\n5\n", 1, menu(false) + kSlot0Head + kUnreadable + menu(false)});

    // Only regular files are read. A FIFO would block the open until a
    // writer comes, a device such as /dev/zero never ends, and a folder is
    // no file: each counts as a file that cannot be opened.
    cases.push_back({"capture that is a FIFO",
                     [](const ScopedTempDir& d) {
                         unlink(d.file("tmp_vexo.bin").c_str());
                         mkfifo(d.file("tmp_vexo.bin").c_str(), 0644);
                     },
                     "0\n5\n", 1, menu(false) + kSlot0Head + kUnreadable + menu(false)});
    cases.push_back({"LOGCH that never ends",
                     [](const ScopedTempDir& d) {
                         unlink(d.file("LOGCH").c_str());
                         symlink("/dev/zero", d.file("LOGCH").c_str());
                         write_file(d.file("cap_tbl.txt"), "");
                     },
                     "0\n5\n", 0, menu(true) + kNoEnvironment + kClock0Slot0 + menu(true)});
    cases.push_back({"settings files that are a folder and a FIFO",
                     [](const ScopedTempDir& d) {
                         unlink(d.file("LOGCH").c_str());
                         mkdir(d.file("LOGCH").c_str(), 0755);
                         mkfifo(d.file("cap_tbl.txt").c_str(), 0644);
                     },
                     "0\n5\n", 0, menu(false) + kNoEnvironment + kClock0Slot0 + menu(false)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir d(false);
        write_file(d.file("LOGCH"), clock_file(10));
        write_file(d.file("tmp_vexo.bin"), kWorkedCapture);
        c.prepare(d);
        const auto before = snapshot(d.path());
        SessionOptions options;
        options.piped_input = true;
        options.piped_text = c.input;
        PtySession session(d.path(), options);
        for (int key = 0; key < c.keys; ++key) session.press_key();
        expect_clean_exit(session, c.expected);
        EXPECT_EQ(snapshot(d.path()), before);
    }
}

namespace {

// Whether the tool, started as UnprivilegedRun starts it, is kept from
// reading path (a user with CAP_DAC_OVERRIDE is not).
bool unreadable_to_tool(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (drop_to_unprivileged_user() != 0) _exit(2);
        _exit(open(path.c_str(), O_RDONLY) < 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST_F(HostileInput, UnreadableCapture) {
    UnprivilegedRun run;
    if (!run.unavailable().empty()) GTEST_SKIP() << run.unavailable();
    write_worked_example(run.folder());
    const std::string capture = run.file("tmp_vexo.bin");
    chmod(capture.c_str(), 0);
    if (!unreadable_to_tool(capture)) {
        GTEST_SKIP() << "a file with no permissions stays readable to the tool here";
    }
    const auto before = snapshot(run.folder());
    PtySession session(run.folder(), run.session_options());
    session.type_line("0");
    session.press_key();
    session.type_line("5");
    expect_clean_exit(session, menu(false) + kSlot0Head + kUnreadable + menu(false));
    EXPECT_EQ(snapshot(run.folder()), before);
}

TEST_F(HostileInput, CaptureReplacedOrTruncatedBetweenRuns) {
    const std::string capture = dir.file("tmp_vexo.bin");
    PtySession session(dir.path());
    session.type_line("0");
    std::string expected = menu(false) + kSlot0Head + kWorkedResult + menu(false);
    ASSERT_TRUE(session.wait_for_output_ending(expected));

    // Replaced by a new file under the same name: the next run reads it.
    write_file(dir.file("new.bin"), make_capture(100, {{10, 0x0100}, {60, 0x1000}}));
    ASSERT_EQ(rename(dir.file("new.bin").c_str(), capture.c_str()), 0);
    session.type_line("0");
    expected += kSlot0Head + "delay= 50, 500ns\n\nCapacitance= 0.00 pF\n\n" + menu(false);
    ASSERT_TRUE(session.wait_for_output_ending(expected));

    // Truncated in place to nothing, then to ten samples without the markers.
    ASSERT_EQ(truncate(capture.c_str(), 0), 0);
    session.type_line("0");
    session.press_key();
    expected += kSlot0Head + kUnreadable + menu(false);
    ASSERT_TRUE(session.wait_for_output_ending(expected));
    write_file(capture, kWorkedCapture);
    ASSERT_EQ(truncate(capture.c_str(), 21), 0);
    const auto before = snapshot(dir.path());
    session.type_line("0");
    session.press_key();
    session.type_line("5");
    expected += kSlot0Head + kMarkersMissing + menu(false);
    expect_clean_exit(session, expected);
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(HostileInput, StandardInputClosed) {
    // Descriptor 0 is free, so the tool's own files may land on it; the
    // menu still finds no input and the tool ends.
    write_file(dir.file("cap_tbl.txt"), table_block(3, "three"));
    const auto before = snapshot(dir.path());
    SessionOptions options;
    options.closed_input = true;
    PtySession session(dir.path(), options);
    expect_clean_exit(session, menu(true, {"3. three"}));
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(HostileInput, KeyWaitWithoutTerminal) {
    // Every failure that waits for a key goes straight on without one.
    unlink(dir.file("tmp_vexo.bin").c_str());
    mkdir(dir.file("tmp_vexo.bin").c_str(), 0755);
    const auto before = snapshot(dir.path());
    int status = 0;
    const std::string output = run_without_terminal(dir.path(), "0\n7\n0\n", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(output, menu(false) + kSlot0Head + kUnreadable + menu(false) + kNotRegistered +
                          menu(false) + kSlot0Head + kUnreadable + menu(false));
    EXPECT_EQ(snapshot(dir.path()), before);

    rmdir(dir.file("tmp_vexo.bin").c_str());
    write_file(dir.file("tmp_vexo.bin"), make_capture(50, {}));
    const std::string missing = run_without_terminal(dir.path(), "0\n", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(missing, menu(false) + kSlot0Head + kMarkersMissing + menu(false));
}
