// The live meter (--watch) through the real executable, with the test as
// the rig's recorder: captures rewritten in place, renamed into place,
// written in slow pieces or closed and opened again, folders filtered by
// patterns, and the ways a watch ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"
#include "e2e/watch_session.h"
#include "support/xml_check.h"

namespace {

// The hint after the message of a capture whose end marker never came.
const std::string kEndBitNeverSet =
    "; the end bit 12 is never set in this capture (bits set: 8): pick the markers with "
    "--start-bit and --end-bit";

using Json = nlohmann::json;

// A capture whose delay is delay samples (start bit 8 at sample 10, end bit
// 12 after it); 0 for one without an end marker.
std::string part(int delay) {
    if (delay == 0) return make_capture(300, {{10, 0x0100}});
    return make_capture(300, {{10, 0x0100}, {10 + delay, 0x1000}});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    EXPECT_EQ(at, text.size()) << "half a line at the end";
    return lines;
}

std::vector<Json> records(const std::string& out) {
    std::vector<Json> parsed;
    for (const std::string& line : lines_of(out)) parsed.push_back(Json::parse(line));
    return parsed;
}

// The shape of a record's time: '0' a digit, '+' a sign of the offset.
const std::string kTimeShape = "0000-00-00T00:00:00.000+00:00";

// Whether text at `at` holds a time of that shape.
bool time_at(const std::string& text, size_t at) {
    if (text.size() - at < kTimeShape.size()) return false;
    for (size_t i = 0; i < kTimeShape.size(); ++i) {
        const char c = text[at + i];
        const char want = kTimeShape[i];
        const bool fits = want == '0'   ? c >= '0' && c <= '9'
                          : want == '+' ? c == '+' || c == '-'
                                        : c == want;
        if (!fits) return false;
    }
    return true;
}

bool is_time(const std::string& text) {
    return text.size() == kTimeShape.size() && time_at(text, 0);
}

// text with each time in it replaced by "TIME".
std::string without_times(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (time_at(text, at)) {
            out += "TIME";
            at += kTimeShape.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::string file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits briefly for anything more, so that a record too many would show.
void settle_a_while() {
    usleep(400 * 1000);
}

class Watch : public ToolFolderTest {
   protected:
    std::string path(const std::string& name) const { return dir.file(name); }
};

}  // namespace

TEST_F(Watch, RewrittenInPlaceAndRenamedIntoPlaceGiveARecordEach) {
    WatchSession tool(dir.path(), {"-r", "0", "--watch", "-f", "json", "cap.bin"},
                      {{"TZ", "JST-9"}});
    ASSERT_TRUE(tool.wait_for_error("capmeter: watching cap.bin\n")) << tool.err();
    for (int i = 1; i <= 10; ++i) {
        if (i <= 5) {
            write_in_place(path("cap.bin"), part(10 * i));
        } else {
            write_and_rename(path("cap.bin"), part(10 * i));
        }
        ASSERT_TRUE(tool.wait_for_lines(static_cast<size_t>(i))) << "record " << i << tool.err();
    }
    settle_a_while();
    tool.send_signal(SIGINT);
    EXPECT_EQ(tool.wait_exit(), 0);
    EXPECT_EQ(tool.err(), "capmeter: watching cap.bin\n");
    const std::vector<Json> got = records(tool.out());
    ASSERT_EQ(got.size(), 10u) << tool.out();
    const std::vector<std::string> lines = lines_of(tool.out());
    std::string previous_time;
    for (int i = 1; i <= 10; ++i) {
        const Json& r = got[static_cast<size_t>(i - 1)];
        EXPECT_EQ(lines[static_cast<size_t>(i - 1)].rfind(
                      "{\"seq\":" + std::to_string(i) + ",\"time\":\"", 0),
                  0u)
            << "seq and time come first";
        EXPECT_EQ(r["seq"], i);
        const std::string time = r["time"];
        EXPECT_TRUE(is_time(time)) << time;
        EXPECT_EQ(time.substr(time.size() - 6), "+09:00");
        EXPECT_GE(time, previous_time);
        previous_time = time;
        EXPECT_EQ(r["capture"], "cap.bin");
        EXPECT_EQ(r["delay_samples"], 10 * i);
        EXPECT_EQ(r.count("error"), 0u);
    }
}

// A capture that is a symlink: the recorder rewrites the file the link
// names, in another folder, and each rewrite is a record named as given; a
// new file renamed over the link itself is one too.
TEST_F(Watch, SymlinkedCaptureIsWatchedWhereItsFileIs) {
    ASSERT_EQ(mkdir(path("recorder").c_str(), 0755), 0);
    write_in_place(path("recorder/current.bin"), part(10));
    ASSERT_EQ(symlink("recorder/current.bin", path("cap.bin").c_str()), 0);
    WatchSession tool(dir.path(), {"-r", "0", "--watch", "-f", "json", "cap.bin"});
    ASSERT_TRUE(tool.wait_for_error("capmeter: watching cap.bin\n")) << tool.err();
    ASSERT_TRUE(tool.wait_for_lines(1)) << tool.err();
    write_in_place(path("recorder/current.bin"), part(20));
    ASSERT_TRUE(tool.wait_for_lines(2)) << tool.err();
    write_and_rename(path("recorder/current.bin"), part(30));
    ASSERT_TRUE(tool.wait_for_lines(3)) << tool.err();
    write_and_rename(path("cap.bin"), part(40));
    ASSERT_TRUE(tool.wait_for_lines(4)) << tool.err();
    settle_a_while();
    tool.send_signal(SIGTERM);
    EXPECT_EQ(tool.wait_exit(), 0);
    const std::vector<Json> got = records(tool.out());
    ASSERT_EQ(got.size(), 4u) << tool.out();
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i]["capture"], "cap.bin");
        EXPECT_EQ(got[i]["delay_samples"], 10 * static_cast<int>(i + 1));
    }
}

TEST_F(Watch, WritersInPiecesGiveOneRecordPerFinishedCapture) {
    struct Case {
        const char* what;
        const char* settle_ms;
        void (*write)(const std::string& file, const std::string& bytes);
    };
    const Case cases[] = {
        {"slow chunks, each longer apart than the settle time", "50",
         [](const std::string& file, const std::string& bytes) {
             FILE* f = std::fopen(file.c_str(), "wb");
             ASSERT_NE(f, nullptr);
             for (size_t at = 0; at < bytes.size(); at += 200) {
                 std::fwrite(bytes.data() + at, 1, std::min<size_t>(200, bytes.size() - at), f);
                 std::fflush(f);
                 usleep(150 * 1000);
             }
             std::fclose(f);
         }},
        // A settle time well above the pause, so that a busy machine cannot
        // stretch the pause past it.
        {"closed after half, opened again and written to within the settle time", "500",
         [](const std::string& file, const std::string& bytes) {
             const size_t half = bytes.size() / 2;
             FILE* f = std::fopen(file.c_str(), "wb");
             ASSERT_NE(f, nullptr);
             std::fwrite(bytes.data(), 1, half, f);
             std::fclose(f);
             usleep(20 * 1000);
             f = std::fopen(file.c_str(), "ab");
             ASSERT_NE(f, nullptr);
             std::fwrite(bytes.data() + half, 1, 10, f);
             std::fflush(f);
             usleep(150 * 1000);
             std::fwrite(bytes.data() + half + 10, 1, bytes.size() - half - 10, f);
             std::fclose(f);
         }},
    };
    for (const Case& c : cases) {
        const std::string file = path("cap.bin");
        std::remove(file.c_str());
        WatchSession tool(dir.path(),
                          {"-r", "0", "--watch", "--settle", c.settle_ms, "-f", "json", "cap.bin"});
        ASSERT_TRUE(tool.wait_for_error("watching")) << c.what;
        // The end marker in the second half: half a capture has none.
        c.write(file, make_capture(500, {{10, 0x0100}, {400, 0x1000}}));
        ASSERT_TRUE(tool.wait_for_lines(1)) << c.what;
        settle_a_while();
        tool.send_signal(SIGTERM);
        EXPECT_EQ(tool.wait_exit(), 0) << c.what;
        const std::vector<Json> got = records(tool.out());
        ASSERT_EQ(got.size(), 1u) << c.what << "\n" << tool.out();
        EXPECT_EQ(got[0]["delay_samples"], 390) << c.what;
    }
}

TEST_F(Watch, FolderTakesTheFilesItsPatternsMatchAsTheyLand) {
    struct Case {
        std::vector<std::string> patterns;  // --pattern each
        std::vector<std::string> written;   // in this order
        std::vector<std::string> measured;  // the records' captures
    };
    const Case cases[] = {
        {{}, {"a.txt", "one.bin", "two.vcd.part", "three.bin"}, {"rig/one.bin", "rig/three.bin"}},
        {{"part-*.bin"},
         {"other.bin", "part-1.bin", "part-2.txt", "part-2.bin"},
         {"rig/part-1.bin", "rig/part-2.bin"}},
        {{"a?.bin", "[xy]*"}, {"ab.bin", "abc.bin", "z.bin", "y.bin"}, {"rig/ab.bin", "rig/y.bin"}},
    };
    for (const Case& c : cases) {
        const std::string rig = dir.file("rig");
        ASSERT_EQ(mkdir(rig.c_str(), 0755), 0);
        write_file(rig + "/before.bin", part(5));  // there already: not measured
        std::vector<std::string> args = {
            "-r", "0", "--watch", "--count", std::to_string(c.measured.size()), "-f", "json"};
        for (const std::string& pattern : c.patterns) {
            args.push_back("--pattern");
            args.push_back(pattern);
        }
        args.push_back("rig");
        WatchSession tool(dir.path(), args);
        ASSERT_TRUE(tool.wait_for_error("capmeter: watching rig\n")) << tool.err();
        for (const std::string& name : c.written) write_and_rename(rig + "/" + name, part(20));
        EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
        std::vector<std::string> measured;
        for (const Json& r : records(tool.out())) measured.push_back(r["capture"]);
        EXPECT_EQ(measured, c.measured) << c.written.front();
        ASSERT_EQ(system(("rm -rf '" + rig + "'").c_str()), 0);
    }
}

TEST_F(Watch, FailingCaptureIsARecordAndTheWatchGoesOn) {
    struct Case {
        const char* format;
        std::vector<std::string> expected;  // lines of standard output, times as TIME
    };
    const std::string report = kSlot0Head;
    const Case cases[] = {
        {"json",
         {R"({"seq":1,"time":"TIME","capture":"cap.bin","range":0,"name":"56KΩ /0.5pF-1000pF","clock_period_ns":10,"slope_ns_per_pf":39.5,"resolution_pf":0.25316455696202533,"start_sample":10,"end_sample":110,"delay_samples":100,"delay_ns":1000.0,"capacitance_pf":9.113924050632912,"uncertainty":{"expanded_pf":0.20670799517157623,"k":2,"delay_pf":0.10335399758578812,"calibration_pf":null,"calibration_stated":false}})",
          R"({"seq":2,"time":"TIME","capture":"cap.bin","range":0,"error":"markers-missing","message":"the markers enclose no delay: no start marker after the first sample, or no end marker after it"})",
          R"({"seq":3,"time":"TIME","capture":"cap.bin","range":0,"name":"56KΩ /0.5pF-1000pF","clock_period_ns":10,"slope_ns_per_pf":39.5,"resolution_pf":0.25316455696202533,"start_sample":10,"end_sample":30,"delay_samples":20,"delay_ns":200.0,"capacitance_pf":0.0,"uncertainty":{"expanded_pf":0.20670799517157623,"k":2,"delay_pf":0.10335399758578812,"calibration_pf":null,"calibration_stated":false}})"}},
        {"csv",
         {"seq,time,capture,range,name,clock_period_ns,slope_ns_per_pf,resolution_pf,start_sample,"
          "end_sample,delay_samples,delay_ns,capacitance_pf,uncertainty_pf,error",
          "1,TIME,cap.bin,0,56KΩ /0.5pF-1000pF,10,39.5,0.25316455696202533,10,110,100,1000.0,"
          "9.113924050632912,0.20670799517157623,",
          "2,TIME,cap.bin,0,,,,,,,,,,,markers-missing",
          "3,TIME,cap.bin,0,56KΩ /0.5pF-1000pF,10,39.5,0.25316455696202533,10,30,20,200.0,0.0,"
          "0.20670799517157623,"}},
    };
    for (const Case& c : cases) {
        std::remove(path("cap.bin").c_str());
        WatchSession tool(dir.path(),
                          {"-r", "0", "--watch", "--count", "3", "-f", c.format, "cap.bin"});
        ASSERT_TRUE(tool.wait_for_error("watching")) << c.format;
        const size_t head = std::string(c.format) == "csv" ? 1 : 0;
        for (int delay : {100, 0, 20}) {
            write_in_place(path("cap.bin"), part(delay));
            ASSERT_TRUE(tool.wait_for_lines(head + (delay == 100 ? 1 : delay == 0 ? 2 : 3)));
        }
        EXPECT_EQ(tool.wait_exit(), 5) << "the first failure's status";
        std::vector<std::string> got = lines_of(without_times(tool.out()));
        EXPECT_EQ(got, c.expected) << c.format;
        EXPECT_EQ(tool.err(), "capmeter: watching cap.bin\ncapmeter: cap.bin: " +
                                  kCliMarkersMissing + kEndBitNeverSet + "\n");
    }
}

// A FIFO named as a watched capture is no file to measure: its record says
// so at once, where opening it would wait for a writer that may never come.
TEST_F(Watch, FifoNamedAsTheCaptureIsRefusedNotWaitedOn) {
    ASSERT_EQ(mkfifo(path("rig.fifo").c_str(), 0644), 0);
    for (const char* ends : {"12", "12,13"}) {
        WatchSession tool(dir.path(), {"-r", "0", "--end-bit", ends, "--watch", "--count", "1",
                                       "-f", "csv", "rig.fifo"});
        EXPECT_TRUE(tool.wait_for_error("rig.fifo: cannot be read: not a regular file")) << ends;
        EXPECT_EQ(tool.wait_exit(), 4) << ends;
    }
}

TEST_F(Watch, TextRecordsAreHeadedByNumberTimeAndName) {
    // tmp_vexo.bin is there at the start: measured at once.
    WatchSession tool(dir.path(), {"-r", "0", "--watch", "--count", "2"}, {{"TZ", "UTC0"}});
    ASSERT_TRUE(tool.wait_for_error("capmeter: watching tmp_vexo.bin\n"));
    ASSERT_TRUE(tool.wait_for_lines(7));
    write_and_rename(path("tmp_vexo.bin"), part(0));
    EXPECT_EQ(tool.wait_exit(), 5);
    const std::string out = without_times(tool.out());
    EXPECT_EQ(
        out, "[1] TIME tmp_vexo.bin\n" + kSlot0Head + kWorkedCliResult + "[2] TIME tmp_vexo.bin\n");
    EXPECT_NE(tool.out().find("+00:00 tmp_vexo.bin"), std::string::npos);
}

TEST_F(Watch, SignalsEndTheWatchCleanly) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        std::remove(path("cap.bin").c_str());
        WatchSession tool(dir.path(), {"-r", "0", "--watch", "-f", "csv", "cap.bin"});
        ASSERT_TRUE(tool.wait_for_error("watching"));
        write_in_place(path("cap.bin"), part(40));
        ASSERT_TRUE(tool.wait_for_lines(2));
        tool.send_signal(signal_number);
        EXPECT_EQ(tool.wait_exit(), 0) << signal_number;
        EXPECT_EQ(lines_of(tool.out()).size(), 2u) << "the header and one row, whole";
        EXPECT_EQ(tool.err(), "capmeter: watching cap.bin\n");
    }
}

TEST_F(Watch, WatchThatCannotGoOnEndsWithStatus4) {
    // A folder that is not there cannot be watched.
    ToolRun missing = run_tool(dir.path(), {"-r", "0", "--watch", "nowhere/cap.bin"});
    EXPECT_EQ(missing.status, 4);
    EXPECT_EQ(missing.err, "capmeter: cannot watch nowhere/: No such file or directory\n");
    EXPECT_EQ(missing.out, "");
    // A watched folder that goes ends the watch.
    const std::string rig = dir.file("rig");
    ASSERT_EQ(mkdir(rig.c_str(), 0755), 0);
    WatchSession tool(dir.path(), {"-r", "0", "--watch", "-f", "json", "rig"});
    ASSERT_TRUE(tool.wait_for_error("watching"));
    write_and_rename(rig + "/a.bin", part(30));
    ASSERT_TRUE(tool.wait_for_lines(1));
    ASSERT_EQ(system(("rm -rf '" + rig + "'").c_str()), 0);
    EXPECT_EQ(tool.wait_exit(), 4);
    EXPECT_EQ(tool.err(), "capmeter: watching rig\ncapmeter: rig: the watched folder has gone\n");
    EXPECT_EQ(records(tool.out()).size(), 1u);
}

TEST_F(Watch, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--watch", "-"}, "--watch needs capture files: standard input cannot be watched"},
        {{"--watch", "a.bin", "-"},
         "--watch needs capture files: standard input cannot be watched"},
        {{"--count", "3"},
         "--count goes with --watch or a capture that is a stream (a pipe, a FIFO, a device)"},
        {{"--count", "3", "a.bin"},
         "--count goes with --watch or a capture that is a stream (a pipe, a FIFO, a device)"},
        {{"--settle", "10", "a.bin"}, "--pattern and --settle go with --watch"},
        {{"--pattern", "*.bin"}, "--pattern and --settle go with --watch"},
        {{"--watch", "--pattern", ""}, "--pattern needs a pattern of names"},
        {{"--watch", "--pattern", "rig/*.bin", "rig"},
         "--pattern rig/*.bin: a pattern of file names holds no folder; give the folder as "
         "CAPTURE"},
        // A picture the watch would take for a capture: measured and redrawn
        // after every record without end, or written over the capture.
        {{"--watch", "--plot", "new.bin", "new.bin"},
         "--plot new.bin: the watch of new.bin would take the picture for a capture"},
        {{"--watch", "--plot", "rig/chart.vcd", "rig"},
         "--plot rig/chart.vcd: the watch of rig would take the picture for a capture"},
        {{"--watch", "--pattern", "*", "--plot", "./rig/chart.svg", "a.bin", "rig/"},
         "--plot ./rig/chart.svg: the watch of rig/ would take the picture for a capture"},
    };
    ASSERT_EQ(mkdir(dir.file("rig").c_str(), 0755), 0);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-r", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = run_tool(dir.path(), args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err, std::string("capmeter: ") + c.message +
                               "\nRun 'capmeter --help' for the options.\n");
    }
    for (const char* bad : {"0", "-1", "0x10", "1e3", "x"}) {
        EXPECT_EQ(run_tool(dir.path(), {"-r", "0", "--watch", "--count", bad}).status, 2) << bad;
    }
    for (const char* bad : {"-1", "0x10", "1e3", "3600001"}) {
        EXPECT_EQ(run_tool(dir.path(), {"-r", "0", "--watch", "--settle", bad}).status, 2) << bad;
    }
}

TEST_F(Watch, PictureIsRedrawnWholeAfterEveryRecord) {
    WatchSession tool(dir.path(), {"-r", "0", "--watch", "-f", "json", "--limits", "9:9.5",
                                   "--plot", "live.svg", "cap.bin"});
    ASSERT_TRUE(tool.wait_for_error("watching"));
    for (int i = 1; i <= 3; ++i) {
        write_in_place(path("cap.bin"), part(i == 2 ? 0 : 100));
        ASSERT_TRUE(tool.wait_for_lines(static_cast<size_t>(i)));
        // The picture follows its record: every read of it is a whole
        // picture, and soon one with a point (its tooltip naming the
        // capture) for each record so far.
        size_t named = 0;
        XmlDocument doc;
        for (int tries = 0; tries < 200 && named < static_cast<size_t>(i); ++tries) {
            doc = read_xml(file_bytes(path("live.svg")));
            if (i > 1 || !doc.elements.empty()) {
                EXPECT_EQ(doc.problem, "") << "record " << i;
            }
            named = 0;
            for (const XmlElement& e : doc.elements) {
                if (e.name == "title" && e.text.find("cap.bin") != std::string::npos) ++named;
            }
            usleep(10 * 1000);
        }
        EXPECT_EQ(named, static_cast<size_t>(i)) << "record " << i;
        // The bin's limits are drawn on it.
        size_t levels = 0;
        for (const XmlElement& e : doc.elements) {
            if (e.text.rfind("bin 1 low", 0) == 0 || e.text.rfind("bin 1 high", 0) == 0) ++levels;
        }
        EXPECT_EQ(levels, 2u) << "record " << i;
    }
    tool.send_signal(SIGINT);
    EXPECT_EQ(tool.wait_exit(), 5);
    // Only the picture itself: no new file left beside it.
    EXPECT_EQ(system(("test $(ls '" + dir.path() + "' | wc -l) -eq 4").c_str()), 0)
        << "LOGCH, tmp_vexo.bin, cap.bin, live.svg";
}

TEST_F(Watch, BinsJudgeEveryRecordAndTheEndGivesTheFinalCounts) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        std::remove(path("cap.bin").c_str());
        WatchSession tool(dir.path(), {"-r", "0", "--watch", "--limits", "9:9.5", "cap.bin"});
        ASSERT_TRUE(tool.wait_for_error("watching"));
        size_t lines = 0;
        // In the bin (9.11 pF), below it (0 pF), then no end marker.
        for (int delay : {100, 40, 0}) {
            write_in_place(path("cap.bin"), part(delay));
            lines += delay == 0 ? 2 : 11;
            ASSERT_TRUE(tool.wait_for_lines(lines)) << tool.out();
        }
        tool.send_signal(signal_number);
        EXPECT_EQ(tool.wait_exit(), 8) << "the first failure's status: a part out of bins";
        std::vector<std::string> heads;
        std::vector<std::string> judged;
        for (const std::string& line : lines_of(without_times(tool.out()))) {
            if (line.rfind("[", 0) == 0) heads.push_back(line);
            if (line.rfind("counts:", 0) == 0 || line.rfind("bin ", 0) == 0 ||
                line.rfind("out of bins", 0) == 0) {
                judged.push_back(line);
            }
        }
        EXPECT_EQ(heads, (std::vector<std::string>{"[1] TIME cap.bin", "[2] TIME cap.bin",
                                                   "[3] TIME cap.bin"}));
        const std::vector<std::string> expected = {
            "bin 1 (9 pF to 9.5 pF)",
            "counts: bin 1: 1, low: 0, high: 0, between: 0, failed: 0",
            "out of bins: low",
            "counts: bin 1: 1, low: 1, high: 0, between: 0, failed: 0",
            "counts: bin 1: 1, low: 1, high: 0, between: 0, failed: 1",
            "counts: bin 1: 1, low: 1, high: 0, between: 0, failed: 1",  // the final counts
        };
        EXPECT_EQ(judged, expected) << signal_number;
        EXPECT_EQ(tool.err(), "capmeter: watching cap.bin\ncapmeter: cap.bin: " +
                                  kCliMarkersMissing + kEndBitNeverSet + "\n");
    }
}

TEST_F(Watch, CycleRowsCarryTheirRecordsNumberAndTime) {
    WatchSession tool(dir.path(),
                      {"-r", "0", "--watch", "--count", "2", "--cycles", "-f", "csv", "cap.bin"});
    ASSERT_TRUE(tool.wait_for_error("watching"));
    // Two cycles, then one.
    write_in_place(
        path("cap.bin"),
        make_capture(400,
                     {{10, 0x0100}, {50, 0x1000}, {100, 0x0000}, {200, 0x0100}, {260, 0x1000}}));
    ASSERT_TRUE(tool.wait_for_lines(3));
    write_and_rename(path("cap.bin"), part(70));
    EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
    const std::vector<std::string> rows = lines_of(without_times(tool.out()));
    ASSERT_EQ(rows.size(), 4u) << tool.out();
    EXPECT_EQ(rows[0].rfind("seq,time,capture,cycle,", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("1,TIME,cap.bin,1,10,50,40,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("1,TIME,cap.bin,2,200,260,60,", 0), 0u) << rows[2];
    EXPECT_EQ(rows[3].rfind("2,TIME,cap.bin,1,10,80,70,", 0), 0u) << rows[3];
}
