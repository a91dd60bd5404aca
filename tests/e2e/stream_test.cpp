// A stream measured as it flows, through the real tool: the test is the
// writer of a pipe (or of a FIFO by name) that sends one cycle at a time
// and pauses, and reads each record as it comes; interrupts, --count and
// the end of the stream each end it with the statistics so far.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/pty_session.h"
#include "e2e/tool_run.h"
#include "e2e/watch_session.h"
#include "support/test_support.h"

namespace {

using Json = nlohmann::json;

// How long the writer pauses after each cycle at most: its record must
// come before the pause ends. Generous, so that a loaded machine passes;
// the record normally comes within a millisecond and the pause ends then.
constexpr int kPauseMs = 3000;

constexpr size_t kCycleSamples = 300;

// One cycle of 300 samples: the start at sample 20, the end delay samples
// later.
std::string cycle(int64_t delay) {
    return make_capture(kCycleSamples, {{20, 0x0100}, {20 + delay, 0x1000}});
}

// A start with no end: the stream's last cycle never completes.
std::string start_only() {
    return make_capture(kCycleSamples, {{20, 0x0100}});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> stream_args(const std::string& format, const std::string& capture) {
    return {"-r", "0", "--cycles", "-f", format, capture};
}

const char kCsvCycleHeader[] =
    "capture,cycle,start_sample,end_sample,delay_samples,delay_ns,capacitance_pf,uncertainty_pf,"
    "error\n";

class Stream : public ToolFolderTest {};

// The record of cycle k (from 1) as each format writes it, in part.
std::string record_of(const std::string& format, int k) {
    const std::string start = std::to_string(20 + (k - 1) * static_cast<int>(kCycleSamples));
    if (format == "csv") return "-," + std::to_string(k) + "," + start + ",";
    if (format == "json") {
        return "{\"capture\":\"-\",\"cycle\":" + std::to_string(k) + ",\"start_sample\":" + start;
    }
    return "cycle " + std::to_string(k) + ": delay= " + std::to_string(100 + k) + ", ";
}

TEST_F(Stream, EachRecordComesBeforeTheWritersNextPauseEnds) {
    for (const std::string format : {"csv", "json", "text"}) {
        SCOPED_TRACE(format);
        WatchSession tool(dir.path(), stream_args(format, "-"), {}, true);
        const size_t head = format == "csv" ? 1 : 0;
        std::vector<int64_t> seen_ms;
        const auto start = std::chrono::steady_clock::now();
        for (int k = 1; k <= 4; ++k) {
            ASSERT_TRUE(tool.write_input(cycle(100 + k)));
            ASSERT_TRUE(tool.wait_for_lines(head + k, kPauseMs)) << "no record of cycle " << k;
            seen_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
            const std::vector<std::string> lines = lines_of(tool.out());
            ASSERT_EQ(lines.size(), head + k) << tool.out();
            EXPECT_EQ(lines.back().rfind(record_of(format, k), 0), 0u) << lines.back();
        }
        EXPECT_TRUE(std::is_sorted(seen_ms.begin(), seen_ms.end()));
        // The stream ends inside a cycle: incomplete, as in a file.
        ASSERT_TRUE(tool.write_input(start_only()));
        tool.close_input();
        EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
        const std::vector<std::string> lines = lines_of(tool.out());
        if (format == "json") {
            ASSERT_EQ(lines.size(), 5u);
            const Json stats = Json::parse(lines.back());
            EXPECT_EQ(stats["cycles"]["count"], 4);
            EXPECT_EQ(stats["cycles"]["incomplete"], 1);
            EXPECT_EQ(stats["delay_samples"], 101);
        } else if (format == "text") {
            EXPECT_NE(tool.out().find("\ncycles= 4 (incomplete 1)\n"), std::string::npos);
        } else {
            EXPECT_EQ(lines.size(), 5u) << tool.out();
        }
        EXPECT_EQ(tool.err(), "");
    }
}

// Without --cycles: the record at the end marker, while the writer still
// writes; the rest is read to its end so that the writer can finish.
TEST_F(Stream, OneMeasurementsRecordComesAtItsEndMarker) {
    WatchSession tool(dir.path(), {"-r", "0", "-f", "json", "-"}, {}, true);
    // The end marker's sample split between two writes: its low byte, a
    // pause with no record, then its high byte with the end bit.
    const std::string first = cycle(100);
    const size_t end_high_byte = 2 * (20 + 100) + 1;
    ASSERT_TRUE(tool.write_input(first.substr(0, end_high_byte)));
    EXPECT_FALSE(tool.wait_for_lines(1, 300)) << tool.out();
    ASSERT_TRUE(tool.write_input(first.substr(end_high_byte)));
    ASSERT_TRUE(tool.wait_for_lines(1, kPauseMs));
    EXPECT_EQ(Json::parse(tool.out())["delay_samples"], 100);
    ASSERT_TRUE(tool.write_input(cycle(120) + cycle(130)));
    tool.close_input();
    EXPECT_EQ(tool.wait_exit(), 0);
    EXPECT_EQ(lines_of(tool.out()).size(), 1u) << tool.out();
}

// An interrupt mid-stream: the records so far whole, then the statistics
// of every cycle so far, status 0.
TEST_F(Stream, InterruptsEndWithTheStatisticsSoFar) {
    struct Case {
        int signal_number;
        const char* format;
    };
    for (const Case& c : {Case{SIGINT, "json"}, Case{SIGTERM, "json"}, Case{SIGHUP, "json"},
                          Case{SIGINT, "text"}, Case{SIGTERM, "csv"}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal_number)) + " " + c.format);
        WatchSession tool(dir.path(), stream_args(c.format, "-"), {}, true);
        const size_t head = std::string(c.format) == "csv" ? 1 : 0;
        ASSERT_TRUE(tool.write_input(cycle(101) + cycle(102) + cycle(103) + start_only()));
        ASSERT_TRUE(tool.wait_for_lines(head + 3, kPauseMs));
        tool.send_signal(c.signal_number);
        EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
        ASSERT_FALSE(tool.out().empty());
        EXPECT_EQ(tool.out().back(), '\n');  // never half a line
        const std::vector<std::string> lines = lines_of(tool.out());
        const std::string format = c.format;
        if (format == "json") {
            ASSERT_EQ(lines.size(), 4u);
            const Json stats = Json::parse(lines.back());
            EXPECT_EQ(stats["cycles"]["count"], 3);
            EXPECT_EQ(stats["cycles"]["incomplete"], 1);
        } else if (format == "text") {
            EXPECT_NE(tool.out().find("\ncycles= 3 (incomplete 1)\n"), std::string::npos);
        } else {
            EXPECT_EQ(lines.size(), 4u);
        }
    }
}

// --count N: N cycles, their statistics, and the input closed while the
// writer still has more; without --cycles the one record.
TEST_F(Stream, CountStopsAfterNCyclesAndClosesTheInput) {
    WatchSession tool(dir.path(), {"-r", "0", "--cycles", "--count", "2", "-f", "json", "-"}, {},
                      true);
    ASSERT_TRUE(tool.write_input(cycle(101) + cycle(102) + cycle(103) + start_only()));
    EXPECT_EQ(tool.wait_exit(), 0) << tool.err();  // the input still open
    const std::vector<std::string> lines = lines_of(tool.out());
    ASSERT_EQ(lines.size(), 3u) << tool.out();
    const Json stats = Json::parse(lines.back());
    EXPECT_EQ(stats["cycles"]["count"], 2);
    EXPECT_EQ(stats["cycles"]["incomplete"], 0);
    EXPECT_EQ(stats["cycles"]["delay_ns"]["max"], 1020.0);
    // The writer sees the pipe broken.
    EXPECT_FALSE(tool.write_input(std::string(1 << 20, '\0')));

    WatchSession one(dir.path(), {"-r", "0", "--count", "1", "-f", "csv", "-"}, {}, true);
    ASSERT_TRUE(one.write_input(cycle(101) + cycle(102)));
    EXPECT_EQ(one.wait_exit(), 0);
    EXPECT_EQ(lines_of(one.out()).size(), 2u) << one.out();
}

// Standard output that cannot be written (a full disk): the stream stops
// there, status 7, as a file's measurement does.
TEST_F(Stream, AFailedWriteStopsTheStream) {
    ToolRunOptions options;
    options.input = cycle(101) + cycle(102);
    options.output_file = "/dev/full";
    for (const std::string format : {"csv", "json", "text"}) {
        const ToolRun run = run_tool(dir.path(), stream_args(format, "-"), options);
        EXPECT_EQ(run.status, 7) << format;
        EXPECT_EQ(run.err, "capmeter: cannot write the results to standard output\n") << format;
    }
}

// Beside other captures, a stream's cycle lines in text come under its
// heading, which its report repeats.
TEST_F(Stream, ItsLinesComeUnderItsHeadingBesideOtherCaptures) {
    ToolRunOptions options;
    options.input = cycle(101) + cycle(102);
    const ToolRun run = run_tool(dir.path(), {"-r", "0", "--cycles", "tmp_vexo.bin", "-"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t lines = run.out.find("==> - <==\ncycle 1: delay= 101, 1010ns, ");
    ASSERT_NE(lines, std::string::npos) << run.out;
    EXPECT_LT(run.out.find("==> tmp_vexo.bin <==\n"), lines);
    EXPECT_NE(
        run.out.find("cycle 2: delay= 102, 1020ns, Capacitance= 9.62 pF, U= 0.21 pF\n==> - <==\n"),
        std::string::npos)
        << run.out;
}

// Opens a FIFO for writing once the tool reads it.
int open_writer(const std::string& path) {
    for (int tries = 0; tries < 2000; ++tries) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        usleep(10 * 1000);
    }
    return -1;
}

// A FIFO named as the capture is a stream: read as its writer writes.
// Without a writer it waits, and an interrupt ends the wait with no
// record and status 0.
TEST_F(Stream, FifoByNameIsMeasuredAsItFlows) {
    const std::string fifo = dir.file("rig.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    {
        WatchSession tool(dir.path(), stream_args("csv", "rig.fifo"));
        const int writer = open_writer(fifo);
        ASSERT_GE(writer, 0);
        for (int k = 1; k <= 2; ++k) {
            const std::string bytes = cycle(100 + k);
            ASSERT_EQ(write(writer, bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
            ASSERT_TRUE(tool.wait_for_lines(1 + k, kPauseMs));
        }
        close(writer);
        EXPECT_EQ(tool.wait_exit(), 0);
        const std::vector<std::string> lines = lines_of(tool.out());
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2].rfind("rig.fifo,2,320,", 0), 0u) << lines[2];
    }
    for (const std::string format : {"json", "csv"}) {
        WatchSession waiting(dir.path(), stream_args(format, "rig.fifo"));
        usleep(300 * 1000);
        waiting.send_signal(SIGINT);
        EXPECT_EQ(waiting.wait_exit(), 0) << format;
        EXPECT_EQ(waiting.out(), format == "csv" ? std::string(kCsvCycleHeader) : "");
        EXPECT_EQ(waiting.err(), "");
    }
}

// Several parts on a stream are measured as standard input is, their
// records when it ends: a FIFO by name gives the same records as the same
// bytes piped in.
TEST_F(Stream, SeveralPartsOnAFifoByNameAsOnStandardInput) {
    const std::string fifo = dir.file("parts.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string bytes;
    for (int k = 1; k <= 3; ++k) {
        bytes += make_capture(kCycleSamples, {{20, 0x0100}, {20 + 10 * k, 0x1100}, {90, 0x3100}});
    }
    const std::vector<std::string> args = {"-r",       "0",  "--end-bit", "12,13",
                                           "--cycles", "-f", "csv"};
    ToolRunOptions piped;
    piped.input = bytes;
    std::vector<std::string> from_stdin = args;
    from_stdin.push_back("-");
    const ToolRun want = run_tool(dir.path(), from_stdin, piped);
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_NE(want.out.find("\n-,13,3,"), std::string::npos) << want.out;
    std::vector<std::string> by_name = args;
    by_name.push_back("parts.fifo");
    WatchSession tool(dir.path(), by_name);
    const int writer = open_writer(fifo);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(writer);
    EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
    std::string expected = want.out;
    for (size_t at = 0; (at = expected.find("\n-,", at)) != std::string::npos; at += 11) {
        expected.replace(at, 3, "\nparts.fifo,");
    }
    EXPECT_EQ(tool.out(), expected);
}

// A stream whose capture fails ends at once with its record and closes
// its input, while the writer would go on (a device that never ends).
TEST_F(Stream, AFailedCaptureEndsTheStream) {
    WatchSession tool(dir.path(),
                      {"-r", "0", "-c", "10", "--start-bit", "0", "--end-bit", "1", "-f", "csv",
                       "--input", "csv", "-"},
                      {}, true);
    ASSERT_TRUE(tool.write_input("Time [s],a,b\n0.0,0,0\n0.1,1\n"));
    ASSERT_TRUE(tool.wait_for_error("line 3: 2 columns where the header has 3"));
    EXPECT_EQ(tool.wait_exit(), 4);
    EXPECT_FALSE(tool.write_input(std::string(1 << 16, '0'))) << "the input is still open";
}

// --plot on a stream: the picture is there while the cycles still come,
// and redrawn with every cycle at the end.
TEST_F(Stream, PictureIsDrawnWhileCyclesCome) {
    WatchSession tool(dir.path(), {"-r", "0", "--cycles", "--plot", "live.svg", "-f", "csv", "-"},
                      {}, true);
    ASSERT_TRUE(tool.write_input(cycle(101) + cycle(102)));
    ASSERT_TRUE(tool.wait_for_lines(3, kPauseMs));
    struct stat info;
    bool drawn = false;
    for (int waited = 0; !drawn && waited < 20000; waited += 50) {
        drawn = stat(dir.file("live.svg").c_str(), &info) == 0;
        if (!drawn) usleep(50 * 1000);
    }
    EXPECT_TRUE(drawn) << "no picture while the stream flows";
    const std::string early = whole_file(dir.file("live.svg"));
    ASSERT_TRUE(tool.write_input(cycle(103) + cycle(140)));
    tool.close_input();
    EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
    const std::string last = whole_file(dir.file("live.svg"));
    EXPECT_NE(early, last);
    EXPECT_NE(last.find("</svg>"), std::string::npos);
}

// Text at a terminal: each cycle's line with the running count, mean and
// sd, and with bins the running counts; then the report as at a stream's
// end. Standard input is a pipe, standard output the terminal.
TEST_F(Stream, TextAtATerminalShowsTheRunningFigures) {
    SessionOptions options;
    options.piped_input = true;
    options.piped_text = cycle(101) + cycle(102) + cycle(104);
    options.arguments = {"-r", "0", "--cycles", "--limits", "9:9.5", "-"};
    PtySession session(dir.path(), options);
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 8) << "status " << status;
    const std::string counts = " | counts: bin 1: 1, low: 0, high: ";
    EXPECT_EQ(
        session.output(),
        "cycle 1: delay= 101, 1010ns, Capacitance= 9.37 pF, U= 0.21 pF, bin 1 (9 pF to 9.5 pF) | "
        "n= 1, "
        "mean= 9.367 pF, sd= 0.000 pF" +
            counts + "0, between: 0, failed: 0\n" +
            "cycle 2: delay= 102, 1020ns, Capacitance= 9.62 pF, U= 0.21 pF, out of bins: high | "
            "n= 2, "
            "mean= 9.494 pF, sd= 0.179 pF" +
            counts + "1, between: 0, failed: 0\n" +
            "cycle 3: delay= 104, 1040ns, Capacitance= 10.13 pF, U= 0.21 pF, out of bins: high | "
            "n= 3, "
            "mean= 9.705 pF, sd= 0.387 pF" +
            counts + "2, between: 0, failed: 0\n" +
            sjis("0, R=56KΩ /0.5pF-1000pF\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n") +
            "delay= 101, 1010ns\n\nCapacitance= 9.37 pF\n" + kWorkedUncertainty +
            "\n"
            "cycles= 3 (incomplete 0)\n"
            "delay mean= 1023.3 ns, sd= 15.3 ns, min= 1010 ns, max= 1040 ns\n"
            "Capacitance mean= 9.705 pF, sem= 0.223 pF, U= 0.492 pF (k=2), sd= 0.387 pF\n\n"
            "out of bins: high: mean 9.70 pF\n\n");
}

}  // namespace
