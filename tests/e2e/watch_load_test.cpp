// The live meter under load and beside other writers, through the real
// executable: bursts while the reader of the records stalls or the tool is
// stopped (the kernel's queue of change events overflowing, with the
// default queue and a small one), an interrupt while standard output is
// blocked, a full disk under standard output, a writer that reopens its
// capture, hidden files, a folder's symlink pointed elsewhere, settings
// edited during the watch, and --existing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"
#include "e2e/unprivileged_run.h"
#include "e2e/watch_session.h"
#include "support/xml_check.h"

namespace {

using Json = nlohmann::json;

// A capture whose delay is delay samples (start bit 8 at sample 10, end bit
// 12 after it).
std::string capture_of(int delay) {
    return make_capture(300, {{10, 0x0100}, {10 + delay, 0x1000}});
}

// The JSON records of out, one a line; a cut line fails the test.
std::vector<Json> json_lines(const std::string& out) {
    std::vector<Json> parsed;
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        parsed.push_back(Json::parse(out.substr(at, end - at)));
    }
    EXPECT_EQ(at, out.size()) << "half a record at the end";
    return parsed;
}

// The name of the i-th capture of a burst, in name order.
std::string burst_name(int i) {
    char name[32];
    snprintf(name, sizeof name, "c%05d.bin", i);
    return name;
}

const char kQueuedEventsPath[] = "/proc/sys/fs/inotify/max_queued_events";

// The system's limit on an inotify queue's events; 0 where it is unknown.
long queued_events_limit() {
    std::ifstream in(kQueuedEventsPath);
    long limit = 0;
    in >> limit;
    return in ? limit : 0;
}

// fs.inotify.max_queued_events set for a test and put back after it. An
// inotify queue takes the limit as it is made.
class QueuedEventsLimit {
   public:
    explicit QueuedEventsLimit(int limit) {
        std::ifstream in(kQueuedEventsPath);
        in >> old_;
        if (!in || old_ <= 0) return;
        std::ofstream out(kQueuedEventsPath);
        out << limit << "\n";
        out.flush();
        set_ = static_cast<bool>(out);
    }
    ~QueuedEventsLimit() {
        if (!set_) return;
        std::ofstream out(kQueuedEventsPath);
        out << old_ << "\n";
    }
    bool set() const { return set_; }

   private:
    int old_ = 0;
    bool set_ = false;
};

class WatchLoad : public ToolFolderTest {
   protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        ASSERT_EQ(mkdir(path("rig").c_str(), 0755), 0);
    }
    std::string path(const std::string& name) const { return dir.file(name); }
};

}  // namespace

// Every capture of a burst is one record, however the events come: the
// reader of the records stalls while they land (all through), and the tool
// itself is stopped (Ctrl-Z) so that the kernel's queue overflows, with the
// default queue and a small one.
TEST_F(WatchLoad, BurstIsMeasuredExactlyOnce) {
    struct Case {
        const char* what;
        int captures;
        int queue_limit;  // 0: the system's own
        bool stop_tool;   // SIGSTOP during the burst (the queue overflows)
    };
    const Case cases[] = {
        {"default queue, the reader stalled", 5000, 0, false},
        {"default queue, the tool stopped", 5000, 0, true},
        {"a queue of 64 events, the reader stalled", 1500, 64, false},
        {"a queue of 64 events, the tool stopped", 1500, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QueuedEventsLimit> limit;
        if (c.queue_limit > 0) {
            limit.reset(new QueuedEventsLimit(c.queue_limit));
            if (!limit->set()) {
                printf("skipped (%s): fs.inotify.max_queued_events cannot be written here\n",
                       c.what);
                continue;
            }
        }
        ASSERT_EQ(system(("rm -f '" + path("rig") + "'/*").c_str()), 0);
        const long queue_limit = queued_events_limit();
        WatchSession tool(dir.path(), {"-r", "0", "-f", "json", "--watch", "rig"});
        ASSERT_TRUE(tool.wait_for_error("capmeter: watching rig\n")) << tool.err();
        // The tool's queue took its size as the watch began: the system's
        // limit goes back at once, for every other watch on the machine.
        limit.reset();
        tool.stall_output(true);
        if (c.stop_tool) tool.send_signal(SIGSTOP);
        const std::string bytes = capture_of(100);
        for (int i = 0; i < c.captures; ++i) write_and_rename(path("rig/" + burst_name(i)), bytes);
        if (c.stop_tool) tool.send_signal(SIGCONT);
        sleep(2);  // the reader stays stalled a while after the burst
        tool.stall_output(false);
        ASSERT_TRUE(tool.wait_for_lines(static_cast<size_t>(c.captures))) << tool.err();
        usleep(400 * 1000);  // a record too many would show
        tool.send_signal(SIGTERM);
        EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
        std::set<std::string> names;
        std::vector<Json> got = json_lines(tool.out());
        for (const Json& record : got) names.insert(record["capture"].get<std::string>());
        EXPECT_EQ(got.size(), static_cast<size_t>(c.captures));
        EXPECT_EQ(names.size(), static_cast<size_t>(c.captures)) << "a capture measured twice";
        EXPECT_EQ(names.count("rig/" + burst_name(0)), 1u);
        EXPECT_EQ(names.count("rig/" + burst_name(c.captures - 1)), 1u);
        // An overflow is told once, however often it came. The reader's
        // stall alone stops no reading of events, so none need come of it.
        const std::string told = "capmeter: rig: change events were lost; rescanning\n";
        const size_t first = tool.err().find(told);
        // Each capture is five events (made, written, closed, renamed from
        // and to): more than the queue holds overflows it.
        if (c.stop_tool && 5 * c.captures > queue_limit) {
            EXPECT_NE(first, std::string::npos) << tool.err();
        }
        if (first != std::string::npos) {
            EXPECT_EQ(tool.err().find(told, first + 1), std::string::npos) << tool.err();
        }
    }
}

// An interrupt ends the watch while standard output is blocked, and tells
// how many records could not be written: with those that were, every
// record of the burst.
TEST_F(WatchLoad, SigtermWhileOutputIsBlocked) {
    WatchSession tool(dir.path(), {"-r", "0", "-f", "json", "--watch", "rig"});
    ASSERT_TRUE(tool.wait_for_error("capmeter: watching rig\n")) << tool.err();
    tool.stall_output(true);
    const int captures = 1000;  // far more than a pipe holds
    for (int i = 0; i < captures; ++i) {
        write_and_rename(path("rig/" + burst_name(i)), capture_of(100));
    }
    sleep(2);
    tool.send_signal(SIGTERM);
    EXPECT_EQ(tool.wait_exit(), 7) << tool.err();
    tool.read_to_end();
    const std::string& err = tool.err();
    const std::string tail = " records could not be written\n";
    const size_t at = err.find(tail);
    ASSERT_NE(at, std::string::npos) << err;
    const size_t start = err.rfind("capmeter: ", at) + strlen("capmeter: ");
    const int unwritten = std::stoi(err.substr(start, at - start));
    EXPECT_GT(unwritten, 0);
    // The pipe holds the records written whole, and half of the next one at
    // most.
    const std::string& out = tool.out();
    const size_t whole = out.rfind('\n') + 1;
    EXPECT_EQ(json_lines(out.substr(0, whole)).size() + static_cast<size_t>(unwritten),
              static_cast<size_t>(captures));
}

// A full disk under standard output: the file ends with the last whole
// record, and the status is 7. The disk is played by a limit on the size of
// the files the tool writes (a small file system cannot be mounted here).
TEST_F(WatchLoad, FullDiskUnderStandardOutputLeavesWholeRecords) {
    const long limit = 20000;
    for (const char* format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(system(("rm -f '" + path("rig") + "'/*").c_str()), 0);
        const std::string out = path(std::string("out.") + format);
        ToolRunOptions options;
        options.output_file = out;
        options.file_size_limit = limit;
        WatchSession tool(options, dir.path(), {"-r", "0", "-f", format, "--watch", "rig"});
        ASSERT_TRUE(tool.wait_for_error("capmeter: watching rig\n")) << tool.err();
        for (int i = 0; i < 300; ++i) {
            write_and_rename(path("rig/" + burst_name(i)), capture_of(100));
        }
        EXPECT_EQ(tool.wait_exit(), 7) << tool.err();
        EXPECT_NE(tool.err().find("capmeter: cannot write the results to standard output\n"),
                  std::string::npos)
            << tool.err();
        std::ifstream in(out, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
        EXPECT_LE(text.size(), static_cast<size_t>(limit));
        EXPECT_EQ(text.back(), '\n') << "a cut record at the end";
        if (std::string(format) == "json") json_lines(text);
    }
}

// A writer that writes half a capture, closes it, opens it again at once
// and writes the rest well after the settle time gives one record, of the
// whole capture: a capture held open for writing is not finished.
TEST_F(WatchLoad, WriterThatReopensGivesOneRecord) {
    WatchSession tool(dir.path(),
                      {"-r", "0", "--watch", "-f", "json", "--settle", "50", "cap.bin"});
    ASSERT_TRUE(tool.wait_for_error("capmeter: watching cap.bin\n"));
    const std::string bytes = capture_of(100);
    const size_t half = bytes.size() / 2;
    FILE* file = fopen(path("cap.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, half, file);
    fclose(file);
    usleep(5 * 1000);
    file = fopen(path("cap.bin").c_str(), "ab");
    ASSERT_NE(file, nullptr);
    usleep(600 * 1000);  // twelve times the settle time, held open
    fwrite(bytes.data() + half, 1, bytes.size() - half, file);
    fclose(file);
    ASSERT_TRUE(tool.wait_for_lines(1)) << tool.err();
    usleep(400 * 1000);
    tool.send_signal(SIGTERM);
    EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
    const std::vector<Json> got = json_lines(tool.out());
    ASSERT_EQ(got.size(), 1u) << tool.out();
    EXPECT_EQ(got[0]["delay_samples"], 100);
}

// Patterns work as in a shell: `*` and `?` never take a leading dot, so a
// hidden file (a recorder's temporary one, say) is no capture.
TEST_F(WatchLoad, HiddenFilesAreNoCaptures) {
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> measured;  // of .hidden.bin, a.bin, .x
    };
    const Case cases[] = {
        {{}, {"rig/a.bin"}},
        {{"--pattern", "*.bin"}, {"rig/a.bin"}},
        {{"--pattern", "?hidden.bin", "--pattern", "*"}, {"rig/a.bin"}},
        {{"--pattern", ".*"}, {"rig/.hidden.bin", "rig/.x"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(system(("rm -f '" + path("rig") + "'/* '" + path("rig") + "'/.??*").c_str()), 0);
        std::vector<std::string> args = {"-r", "0", "--watch", "-f", "json"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        args.push_back("rig");
        WatchSession tool(dir.path(), args);
        ASSERT_TRUE(tool.wait_for_error("capmeter: watching rig\n"));
        for (const char* name : {".hidden.bin", "a.bin", ".x"}) {
            write_and_rename(path(std::string("rig/") + name), capture_of(100));
        }
        ASSERT_TRUE(tool.wait_for_lines(c.measured.size()));
        usleep(400 * 1000);
        tool.send_signal(SIGTERM);
        EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
        std::vector<std::string> got;
        for (const Json& record : json_lines(tool.out())) got.push_back(record["capture"]);
        EXPECT_EQ(got, c.measured) << c.patterns.size();
    }
}

// A watched folder given by a symlink that is pointed at another folder:
// the watch ends as when the folder goes.
TEST_F(WatchLoad, RepointedFolderLinkEndsTheWatch) {
    ASSERT_EQ(mkdir(path("rig-b").c_str(), 0755), 0);
    for (const std::string given : {"line", "line/"}) {
        SCOPED_TRACE(given);
        std::remove(path("line").c_str());
        ASSERT_EQ(symlink("rig", path("line").c_str()), 0);
        WatchSession tool(dir.path(), {"-r", "0", "--watch", "-f", "json", given});
        ASSERT_TRUE(tool.wait_for_error("capmeter: watching " + given + "\n"));
        write_and_rename(path("rig/" + given.substr(0, 4) + std::to_string(given.size()) + ".bin"),
                         capture_of(100));
        ASSERT_TRUE(tool.wait_for_lines(1)) << tool.err();
        // As `ln -sfn rig-b line` does: a new link renamed over the old one.
        ASSERT_EQ(symlink("rig-b", path("line.new").c_str()), 0);
        ASSERT_EQ(rename(path("line.new").c_str(), path("line").c_str()), 0);
        EXPECT_EQ(tool.wait_exit(), 4);
        EXPECT_EQ(tool.err(), "capmeter: watching " + given + "\ncapmeter: " + given +
                                  ": the watched folder has gone\n");
        EXPECT_EQ(json_lines(tool.out()).size(), 1u);
    }
}

// LOGCH and cap_tbl.txt are read again for each record: a clock changed,
// a slot replaced, a settings file become unreadable (that record fails
// with status 10, and the watch goes on).
TEST_F(WatchLoad, SettingsEditedDuringTheWatch) {
    WatchSession tool(dir.path(), {"-r", "0", "--watch", "-f", "json", "cap.bin"});
    ASSERT_TRUE(tool.wait_for_error("capmeter: watching cap.bin\n"));
    const auto record = [&](size_t seq) {
        write_in_place(path("cap.bin"), capture_of(100));
        EXPECT_TRUE(tool.wait_for_lines(seq)) << tool.err();
    };
    record(1);
    write_file(path("LOGCH"), "$CLK\n20\n");
    record(2);
    write_file(path("cap_tbl.txt"), "$0\nreplaced\n10.0 pF\n1035 ns\n100.0 pF\n4590 ns\n");
    record(3);
    ASSERT_EQ(rename(path("cap_tbl.txt").c_str(), path("kept.txt").c_str()), 0);
    ASSERT_EQ(mkdir(path("cap_tbl.txt").c_str(), 0755), 0);  // there, and unreadable
    record(4);
    ASSERT_EQ(rmdir(path("cap_tbl.txt").c_str()), 0);
    ASSERT_EQ(rename(path("kept.txt").c_str(), path("cap_tbl.txt").c_str()), 0);
    record(5);
    tool.send_signal(SIGTERM);
    EXPECT_EQ(tool.wait_exit(), 10) << tool.err();
    const std::vector<Json> got = json_lines(tool.out());
    ASSERT_EQ(got.size(), 5u) << tool.out();
    EXPECT_EQ(got[0]["clock_period_ns"], 10);
    EXPECT_EQ(got[1]["clock_period_ns"], 20);
    EXPECT_EQ(got[1]["delay_ns"], 2000.0);
    EXPECT_EQ(got[2]["name"], "replaced");
    EXPECT_EQ(got[3]["error"], "settings-unreadable") << got[3].dump();
    EXPECT_EQ(got[4]["name"], "replaced");
    EXPECT_NE(tool.err().find("cap_tbl.txt: is a folder"), std::string::npos) << tool.err();
}

// --existing: the files already in the folder are measured first, in name
// order, then the new ones; without it they are left alone.
TEST_F(WatchLoad, ExistingFilesFirstInNameOrder) {
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "--existing" : "without --existing");
        ASSERT_EQ(system(("rm -f '" + path("rig") + "'/*").c_str()), 0);
        for (const char* name : {"b.bin", "a.bin", "c.vcd.txt"}) {
            write_file(path(std::string("rig/") + name), capture_of(100));
        }
        std::vector<std::string> args = {"-r", "0", "--watch", "-f", "json", "rig"};
        if (existing) args.insert(args.begin() + 2, "--existing");
        WatchSession tool(dir.path(), args);
        ASSERT_TRUE(tool.wait_for_error("capmeter: watching rig\n"));
        write_and_rename(path("rig/0-new.bin"), capture_of(100));
        ASSERT_TRUE(tool.wait_for_lines(existing ? 3 : 1)) << tool.err();
        usleep(400 * 1000);
        tool.send_signal(SIGTERM);
        EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
        std::vector<std::string> got;
        for (const Json& record : json_lines(tool.out())) got.push_back(record["capture"]);
        const std::vector<std::string> want =
            existing ? std::vector<std::string>{"rig/a.bin", "rig/b.bin", "rig/0-new.bin"}
                     : std::vector<std::string>{"rig/0-new.bin"};
        EXPECT_EQ(got, want);
    }
    const ToolRun alone = run_tool(dir.path(), {"-r", "0", "--existing"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--existing goes with --watch"), std::string::npos) << alone.err;
}

// Where no lease can be had (the tool is not the capture's owner and has no
// CAP_LEASE), a capture is finished by its close and the settle time, as
// the guide says: it is measured, never left waiting.
TEST_F(WatchLoad, CaptureOfAnotherOwnerIsMeasuredByTheCloseAlone) {
    UnprivilegedRun place;
    if (!place.unavailable().empty()) GTEST_SKIP() << place.unavailable();
    if (getuid() != 0) GTEST_SKIP() << "needs root to own a capture the tool does not";
    write_worked_example(place.folder());
    WatchSession tool(place.tool_options(), place.folder(),
                      {"-r", "0", "--watch", "-f", "json", "cap.bin"});
    ASSERT_TRUE(tool.wait_for_error("capmeter: watching cap.bin\n")) << tool.err();
    for (size_t i = 1; i <= 2; ++i) {
        write_in_place(place.file("cap.bin"), capture_of(100));  // root's file
        ASSERT_TRUE(tool.wait_for_lines(i)) << tool.err();
    }
    usleep(400 * 1000);
    tool.send_signal(SIGTERM);
    EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
    EXPECT_EQ(json_lines(tool.out()).size(), 2u);
}

// With --plot, a burst is drawn far fewer times than it has records, and
// the picture after its last record holds every one of them.
TEST_F(WatchLoad, PictureAfterABurstHoldsEveryRecord) {
    WatchSession tool(dir.path(),
                      {"-r", "0", "--watch", "-f", "json", "--plot", "live.svg", "rig"});
    ASSERT_TRUE(tool.wait_for_error("capmeter: watching rig\n"));
    const int captures = 200;
    for (int i = 0; i < captures; ++i) {
        write_and_rename(path("rig/" + burst_name(i)), capture_of(100));
    }
    ASSERT_TRUE(tool.wait_for_lines(captures)) << tool.err();
    size_t named = 0;
    for (int tries = 0; tries < 200 && named < captures; ++tries) {
        usleep(10 * 1000);
        std::ifstream in(path("live.svg"), std::ios::binary);
        const XmlDocument doc = read_xml(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        named = 0;
        for (const XmlElement& e : doc.elements) {
            if (e.name == "title" && e.text.find(".bin") != std::string::npos) ++named;
        }
    }
    EXPECT_EQ(named, static_cast<size_t>(captures));
    tool.send_signal(SIGTERM);
    EXPECT_EQ(tool.wait_exit(), 0) << tool.err();
}
