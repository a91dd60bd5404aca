// Nothing lost and nothing silent, through the real tool: the picture
// written whole or not at all (a full disk, symlinks), its path refused
// before anything is measured where writing it would block or destroy a
// file the run reads, settings files that are there but cannot be read,
// running out of memory, standard output that fails, a clock above the cap,
// and names with control bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"
#include "e2e/unprivileged_run.h"

namespace {

using Json = nlohmann::json;

bool is_symlink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::vector<Json> json_lines(const std::string& out) {
    std::vector<Json> records;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        records.push_back(Json::parse(out.substr(start, end - start)));
    }
    return records;
}

// The worked example: an SVG of it is a few kB.
const std::vector<std::string> kPlotArgs = {"-r", "0", "--plot"};

std::vector<std::string> plot_args(const std::string& plot, std::vector<std::string> more) {
    std::vector<std::string> args = kPlotArgs;
    args.push_back(plot);
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A tmpfs of its own, filled to the last byte, as a full disk.
class FullDisk {
   public:
    explicit FullDisk(const std::string& folder) : folder_(folder) {
        if (geteuid() != 0) {
            unavailable_ = "a full disk needs a tmpfs of its own, which only root can mount";
            return;
        }
        if (mkdir(folder.c_str(), 0755) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0) {
            unavailable_ = std::string("cannot mount a tmpfs here: ") + strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~FullDisk() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    const std::string& unavailable() const { return unavailable_; }
    std::string file(const std::string& name) const { return folder_ + "/" + name; }

    // Fills what is left with one file.
    void fill() const {
        const int fd = open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        const char byte = 'f';
        while (write(fd, &byte, 1) > 0) {
        }
        close(fd);
    }

   private:
    std::string folder_;
    std::string unavailable_;
    bool mounted_ = false;
};

class NothingLost : public ToolFolderTest {
   protected:
    ToolRun run(const std::vector<std::string>& args, const ToolRunOptions& options = {}) {
        return run_tool(dir.path(), args, options);
    }
};

}  // namespace

// A failed write on a full disk keeps the old picture, reached directly or
// through a symlink, and leaves nothing beside it; the report stands.
TEST_F(NothingLost, PictureSurvivesAFullDisk) {
    FullDisk disk(dir.file("disk"));
    if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
    write_file(disk.file("old.svg"), "old picture");
    write_file(disk.file("real.svg"), "linked picture");
    ASSERT_EQ(symlink("disk/real.svg", dir.file("link.svg").c_str()), 0);
    disk.fill();

    for (const std::string& plot : {std::string("disk/old.svg"), std::string("link.svg")}) {
        SCOPED_TRACE(plot);
        const ToolRun full = run(plot_args(plot, {}));
        EXPECT_EQ(full.status, 7);
        EXPECT_EQ(full.out, kSlot0Head + kWorkedCliResult);
        EXPECT_EQ(full.err, "capmeter: " + plot +
                                ": the picture cannot be written: No space left on device\n");
    }
    EXPECT_EQ(whole_file(disk.file("old.svg")), "old picture");
    EXPECT_EQ(whole_file(disk.file("real.svg")), "linked picture");
    EXPECT_TRUE(is_symlink(dir.file("link.svg")));
    // Only the files put there: no new file was left behind.
    EXPECT_EQ(names_in(dir.file("disk")),
              (std::vector<std::string>{"filler", "old.svg", "real.svg"}));

    // Standard output on the full disk: the results are lost, and the run
    // says so with status 7.
    ToolRunOptions to_disk;
    to_disk.output_file = disk.file("out.txt");
    const ToolRun lost = run({"-r", "0"}, to_disk);
    EXPECT_EQ(lost.status, 7);
    EXPECT_EQ(lost.err, "capmeter: cannot write the results to standard output\n");
}

// A --plot path that is no regular file, or that is one of the files the
// run reads by any name, is a usage error that names it before anything is
// measured or printed, and every file stays as it was. A dangling symlink
// is followed: the picture is made where it points.
TEST_F(NothingLost, PlotPathRefusedBeforeMeasuring) {
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);  // an open would wait for a reader
    ASSERT_EQ(link(dir.file("tmp_vexo.bin").c_str(), dir.file("hard.bin").c_str()), 0);
    ASSERT_EQ(symlink("tmp_vexo.bin", dir.file("soft.svg").c_str()), 0);
    write_file(dir.file("cap_tbl.txt"), table_block(5, "extra"));
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    write_file(dir.file("d/LOGCH"), clock_file(10));
    ASSERT_EQ(symlink("d/LOGCH", dir.file("logch.svg").c_str()), 0);
    const std::vector<std::string> kept = {"tmp_vexo.bin", "LOGCH", "cap_tbl.txt", "d/LOGCH"};
    std::vector<std::string> before;
    for (const std::string& name : kept) before.push_back(whole_file(dir.file(name)));

    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string input_file = "";  // standard input, where it is a file
    };
    const std::string same = ": the same file as ";
    const Case cases[] = {
        {plot_args("fifo", {"tmp_vexo.bin"}), "--plot fifo: not a regular file"},
        {plot_args("tmp_vexo.bin", {"tmp_vexo.bin"}),
         "--plot tmp_vexo.bin" + same + "tmp_vexo.bin"},
        {plot_args("hard.bin", {"tmp_vexo.bin"}), "--plot hard.bin" + same + "tmp_vexo.bin"},
        {plot_args("soft.svg", {"./tmp_vexo.bin"}), "--plot soft.svg" + same + "./tmp_vexo.bin"},
        {plot_args("./tmp_vexo.bin", {}), "--plot ./tmp_vexo.bin" + same + "tmp_vexo.bin"},
        {plot_args("LOGCH", {"-c", "10", "tmp_vexo.bin"}), "--plot LOGCH" + same + "LOGCH"},
        {plot_args("cap_tbl.txt", {"tmp_vexo.bin"}), "--plot cap_tbl.txt" + same + "cap_tbl.txt"},
        {plot_args("logch.svg", {"-d", "d", "tmp_vexo.bin"}),
         "--plot logch.svg" + same + "d/LOGCH"},
        {plot_args("tmp_vexo.bin", {"-"}), "--plot tmp_vexo.bin" + same + "standard input (-)",
         "tmp_vexo.bin"},
        {plot_args("soft.svg", {"-c", "10", "-"}), "--plot soft.svg" + same + "standard input (-)",
         "hard.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ToolRunOptions options;
        if (!c.input_file.empty()) options.input_file = dir.file(c.input_file);
        const ToolRun refused = run(c.args, options);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.rfind("capmeter: " + c.message, 0), 0u) << refused.err;
    }
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(whole_file(dir.file(kept[i])), before[i]);
    EXPECT_TRUE(is_symlink(dir.file("soft.svg")));

    ASSERT_EQ(mkdir(dir.file("pictures").c_str(), 0755), 0);
    ASSERT_EQ(symlink("pictures/m.svg", dir.file("new.svg").c_str()), 0);
    const ToolRun drawn = run(plot_args("new.svg", {}));
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(whole_file(dir.file("pictures/m.svg")).find("<svg"), std::string::npos);
    EXPECT_TRUE(is_symlink(dir.file("new.svg")));
}

// A picture named as one of DIR's files is refused whether or not the file
// is there (the menu would read the picture as that file), and so is a name
// that says PNG, JPEG or PDF: nothing is measured or written.
TEST_F(NothingLost, PlotNamesOfSettingsAndOtherFormatsRefused) {
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    ASSERT_EQ(rename(dir.file("LOGCH").c_str(), dir.file("d/LOGCH").c_str()), 0);
    const std::string names = ", which the menu reads; give the picture a name of its own";
    const std::string svg = ": the picture is SVG; give a name ending in .svg";
    const struct {
        std::string plot;
        std::vector<std::string> more;
        std::string message;
    } cases[] = {
        {"./cap_tbl.txt",
         {"-c", "10", "tmp_vexo.bin"},
         "--plot ./cap_tbl.txt: names cap_tbl.txt" + names},
        {"LOGCH", {"-c", "10", "tmp_vexo.bin"}, "--plot LOGCH: names LOGCH" + names},
        {"d/cap_tbl.txt",
         {"-d", "d", "tmp_vexo.bin"},
         "--plot d/cap_tbl.txt: names d/cap_tbl.txt" + names},
        {"d/../d/tmp_vexo.bin",
         {"-d", "d", "tmp_vexo.bin"},
         "--plot d/../d/tmp_vexo.bin: names d/tmp_vexo.bin" + names},
        {"m.png", {"-c", "10"}, "--plot m.png" + svg},
        {"m.JPG", {"-c", "10"}, "--plot m.JPG" + svg},
        {"d/m.pdf", {"-c", "10"}, "--plot d/m.pdf" + svg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plot);
        const ToolRun refused = run(plot_args(c.plot, c.more));
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.rfind("capmeter: " + c.message + "\n", 0), 0u) << refused.err;
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"d", "tmp_vexo.bin"}));
    EXPECT_EQ(names_in(dir.file("d")), (std::vector<std::string>{"LOGCH"}));
    // The same name in another folder than DIR is the user's own.
    const ToolRun drawn = run(plot_args("d/cap_tbl.txt", {"-c", "10"}));
    EXPECT_EQ(drawn.status, 0) << drawn.err;
}

// A settings file that is there but cannot be read fails every capture with
// status 10 and one message a run with the reason, never the built-in
// settings in its place; LOGCH is not read with -c. A file that is not
// there at all is no such failure (covered where the menu's files are).
TEST(NothingLostSettings, UnreadableSettingsFailEveryCapture) {
    enum How { kFolder, kFifo, kLocked };
    struct Case {
        const char* file;
        How how;
        std::vector<std::string> args;
        int status;
        const char* reason;  // nullptr: measured
    };
    const std::vector<std::string> measure = {"-r",           "0",           "-f", "json",
                                              "tmp_vexo.bin", "tmp_vexo.bin"};
    std::vector<std::string> with_clock = measure;
    with_clock.insert(with_clock.begin(), {"-c", "10"});
    const std::vector<std::string> list = {"--list-ranges"};
    const Case cases[] = {
        {"cap_tbl.txt", kFolder, measure, 10, "is a folder"},
        {"cap_tbl.txt", kFifo, measure, 10, "not a regular file"},
        {"cap_tbl.txt", kLocked, measure, 10, "permission denied"},
        {"cap_tbl.txt", kLocked, with_clock, 10, "permission denied"},
        {"cap_tbl.txt", kFolder, list, 10, "is a folder"},
        {"cap_tbl.txt", kLocked, list, 10, "permission denied"},
        {"LOGCH", kFolder, measure, 10, "is a folder"},
        {"LOGCH", kFifo, measure, 10, "not a regular file"},
        {"LOGCH", kLocked, measure, 10, "permission denied"},
        {"LOGCH", kFolder, with_clock, 0, nullptr},
        {"LOGCH", kLocked, with_clock, 0, nullptr},
        {"LOGCH", kFolder, list, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.how) + " " + c.args[0]);
        UnprivilegedRun place;
        if (!place.unavailable().empty()) GTEST_SKIP() << place.unavailable();
        write_worked_example(place.folder());
        const std::string path = place.file(c.file);
        unlink(path.c_str());
        if (c.how == kFolder) {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        } else if (c.how == kFifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        } else {
            write_file(path, std::string(c.file) == "LOGCH" ? clock_file(10) : table_block(5, "x"));
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
        }
        const ToolRun run = run_tool(place.folder(), c.args, place.tool_options());
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.reason == nullptr) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        const std::string message = std::string(c.file) + ": " + c.reason;
        EXPECT_EQ(run.err, "capmeter: " + message + "\n");
        if (c.args == list) {
            EXPECT_EQ(run.out, "");
            continue;
        }
        const std::vector<Json> records = json_lines(run.out);
        ASSERT_EQ(records.size(), 2u) << run.out;
        for (const Json& record : records) {
            EXPECT_EQ(record["error"], "settings-unreadable");
            EXPECT_EQ(record["message"], message);
        }
    }
}

// Out of memory fails that capture with status 1 and its own record, and
// the next capture is still measured: a VCD file whose declarations alone
// need more than the address space the tool is given.
TEST_F(NothingLost, OutOfMemoryFailsThatCaptureAlone) {
#ifdef CAPMETER_SANITIZED
    GTEST_SKIP() << "the sanitizers need a large address space; no limit can be set";
#endif
    const std::string head =
        "$timescale 1ns $end\n$scope module top $end\n"
        "$var wire 1 ! start $end\n$var wire 1 \" end $end\n";
    const std::string tail =
        "$upscope $end\n$enddefinitions $end\n#0\n0!\n0\"\n#100\n1!\n"
        "#1100\n1\"\n#2000\n";
    write_file(dir.file("ok.vcd"), head + tail);
    std::string declarations;
    declarations.reserve(size_t{100} << 20);
    for (int i = 0; i < 2500000; ++i) {
        declarations +=
            "$var wire 1 s" + std::to_string(i) + " signal_" + std::to_string(i) + " $end\n";
    }
    write_file(dir.file("big.vcd"), head + declarations + tail);
    declarations = std::string();

    ToolRunOptions limited;
    limited.address_space_limit = uint64_t{64} << 20;
    const ToolRun run = run_tool(dir.path(),
                                 {"-r", "0", "-f", "json", "--start-signal", "start",
                                  "--end-signal", "end", "big.vcd", "ok.vcd"},
                                 limited);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "capmeter: big.vcd: out of memory\n");
    const std::vector<Json> records = json_lines(run.out);
    ASSERT_EQ(records.size(), 2u) << run.out;
    EXPECT_EQ(records[0]["error"], "out-of-memory");
    EXPECT_EQ(records[1]["delay_samples"], 100);

    // A reference capture of --calibrate likewise, with its record.
    const ToolRun calibrating =
        run_tool(dir.path(),
                 {"--calibrate", "4", "--name", "R", "-f", "json", "--start-signal", "start",
                  "--end-signal", "end", "10pF=big.vcd", "100pF=ok.vcd"},
                 limited);
    EXPECT_EQ(calibrating.status, 1);
    EXPECT_EQ(calibrating.err, "capmeter: big.vcd: out of memory\n");
    const std::vector<Json> failed = json_lines(calibrating.out);
    ASSERT_EQ(failed.size(), 1u) << calibrating.out;
    EXPECT_EQ(failed[0]["capture"], "big.vcd");
    EXPECT_EQ(failed[0]["error"], "out-of-memory");
}

// Once standard output fails, nothing more is read: the capture after the
// first, standard input that never ends, would hold the run until the
// test's timeout.
TEST_F(NothingLost, AFailedWriteStopsTheRun) {
    struct stat info;
    if (stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) {
        GTEST_SKIP() << "no /dev/full device here";
    }
    std::vector<std::pair<int64_t, uint16_t>> words;
    for (int64_t cycle = 0; cycle < 3000; ++cycle) {
        words.push_back({cycle * 20 + 1, 0x0100});
        words.push_back({cycle * 20 + 11, 0x1000});
    }
    write_file(dir.file("many.bin"), make_capture(60010, words));
    ToolRunOptions to_full;
    to_full.output_file = "/dev/full";
    to_full.hold_input_open = true;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-r", "0", "tmp_vexo.bin", "-"},
          std::vector<std::string>{"-r", "0", "--cycles", "-f", "csv", "many.bin", "-"}}) {
        SCOPED_TRACE(args[2]);
        const ToolRun stopped = run(args, to_full);
        EXPECT_EQ(stopped.status, 7);
        EXPECT_EQ(stopped.err, "capmeter: cannot write the results to standard output\n");
    }
}

// A clock above what the menu reads (2147483647 ns) is measured at that
// cap, as the menu does, with a warning that names LOGCH.
TEST_F(NothingLost, ClockAboveTheCapIsTold) {
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    write_file(dir.file("d/tmp_vexo.bin"), kWorkedCapture);
    struct Case {
        const char* clock;
        std::vector<std::string> dir;
        const char* warned;  // nullptr: no warning
    };
    const Case cases[] = {
        {"3000000000", {}, "LOGCH"},
        {"99999999999999999999", {"-d", "d"}, "d/LOGCH"},
        {"2147483647", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        const std::string logch = c.dir.empty() ? "LOGCH" : "d/LOGCH";
        write_file(dir.file(logch), std::string("$CLK\n") + c.clock + "\n");
        std::vector<std::string> args = {"-r", "0", "-f", "json"};
        args.insert(args.end(), c.dir.begin(), c.dir.end());
        const ToolRun run = run_tool(dir.path(), args);
        EXPECT_EQ(run.status, 0);
        const std::vector<Json> records = json_lines(run.out);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["clock_period_ns"], 2147483647);
        EXPECT_EQ(run.err, c.warned == nullptr
                               ? ""
                               : "capmeter: " + std::string(c.warned) +
                                     ": the clock period is above 2147483647 ns; measuring at "
                                     "2147483647 ns\n");
    }
}

// Control bytes in a name are shown escaped in text and in messages, so
// that a line feed cannot split a line nor an escape sequence reach the
// terminal; a backslash stays. JSON keeps the name as it is (escaped by
// JSON itself).
TEST_F(NothingLost, ControlBytesInNamesAreShownEscaped) {
    write_file(dir.file("two\nlines.bin"), kWorkedCapture);
    write_file(dir.file("back\\slash.bin"), kWorkedCapture);
    const std::vector<std::string> names = {"two\nlines.bin", "back\\slash.bin",
                                            "\x1b[31mred\x7f.bin"};
    std::vector<std::string> args = {"-r", "0"};
    args.insert(args.end(), names.begin(), names.end());
    const ToolRun text = run(args);
    EXPECT_EQ(text.status, 4);
    EXPECT_EQ(text.out, "==> two\\nlines.bin <==\n" + kSlot0Head + kWorkedCliResult +
                            "==> back\\slash.bin <==\n" + kSlot0Head + kWorkedCliResult);
    EXPECT_EQ(text.err, "capmeter: \\x1b[31mred\\x7f.bin: " + kCliUnreadable + ": no such file\n");

    args.insert(args.begin(), {"-f", "json"});
    const std::vector<Json> records = json_lines(run(args).out);
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(records[i]["capture"], names[i]);

    const ToolRun usage = run({"-r", "0", "-d", "no\tsuch"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("capmeter: -d no\\tsuch: no such folder\n", 0), 0u) << usage.err;
}

// A closed pipe (| head) ends the tool by SIGPIPE, as it ends cat; where
// the signal is ignored, the failed write is status 7.
TEST_F(NothingLost, ClosedPipe) {
    std::vector<std::pair<int64_t, uint16_t>> words;
    for (int64_t cycle = 0; cycle < 5000; ++cycle) {
        words.push_back({cycle * 20 + 1, 0x0100});
        words.push_back({cycle * 20 + 11, 0x1000});
    }
    write_file(dir.file("many.bin"), make_capture(100010, words));
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as by default");
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            execl("/bin/bash", "bash", "-c",
                  "'" CAPMETER_EXE
                  "' -r 0 --cycles -f csv many.bin 2>/dev/null | head -n 1 "
                  ">/dev/null; echo \"${PIPESTATUS[0]}\"",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string got;
        char buffer[256];
        ssize_t length;
        while ((length = read(out[0], buffer, sizeof buffer)) > 0) {
            got.append(buffer, static_cast<size_t>(length));
        }
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(got, ignored ? "7\n" : "141\n");
    }
}
