// End-to-end transcripts: the real tool in a temporary folder on a
// pseudo-terminal, every byte it prints compared with the expected text.
// Expected texts are UTF-8 here and go through iconv to Shift-JIS.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/pty_session.h"
#include "e2e/unprivileged_run.h"
#include "support/test_support.h"

namespace {

class Transcript : public ToolFolderTest {};

}  // namespace

TEST_F(Transcript, MeasuresThenEnds) {
    PtySession session(dir.path());
    session.type_line("0");
    session.type_line("5");
    expect_clean_exit(session, menu(false) + kSlot0Head + kWorkedResult + menu(false));
}

TEST_F(Transcript, SecondWorkedExampleInMicrofarads) {
    write_file(dir.file("LOGCH"), "remark\n$CLK\n100\n");
    write_file(dir.file("tmp_vexo.bin"), make_capture(60, {{5, 0x0100}, {55, 0x1000}}));
    PtySession session(dir.path());
    session.type_line("1");
    session.type_line("5");
    expect_clean_exit(
        session, menu(false) +
                     sjis("1, R=1KΩ  /1000pF-100uF\n1pF=0.792ns, 分解能126.28pF (CLK 100ns)\n") +
                     "delay= 50, 5000ns\n\nCapacitance= 0.0062 uF\n\n" + menu(false));
}

TEST_F(Transcript, CaptureFailuresWaitForAKey) {
    // Each failure: its message, a key, and the next menu on the same line.
    struct Case {
        const char* what;
        void (*prepare)(const std::string& capture);
        std::string message;
    } cases[] = {
        {"missing", [](const std::string& c) { unlink(c.c_str()); }, kUnreadable},
        {"empty", [](const std::string& c) { write_file(c, ""); }, kUnreadable},
        {"a folder",
         [](const std::string& c) {
             unlink(c.c_str());
             mkdir(c.c_str(), 0755);
         },
         kUnreadable},
        {"no markers", [](const std::string& c) { write_file(c, make_capture(50, {})); },
         kMarkersMissing},
        {"start in sample 0",
         [](const std::string& c) {
             write_file(c, make_capture(50, {{0, 0x0100}, {5, 0x1000}}));
         },
         kMarkersMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string capture = dir.file("tmp_vexo.bin");
        rmdir(capture.c_str());
        c.prepare(capture);
        PtySession session(dir.path());
        session.type_line("0");
        session.press_key();
        session.type_line("5");
        expect_clean_exit(session, menu(false) + kSlot0Head + c.message + menu(false));
    }
}

TEST_F(Transcript, ChoicesAsTyped) {
    // Unregistered or out of range: the message and a key wait. A long line
    // is one choice; "05" and "+5" end like 5. An empty line measures slot 0.
    PtySession session(dir.path());
    std::string expected = menu(false);
    for (const char* choice : {"7", "12", "-1", "99999999999999999999", "3abc"}) {
        session.type_line(choice);
        session.press_key();
        expected += kNotRegistered + menu(false);
    }
    session.type_line("");
    expected += kSlot0Head + kWorkedResult + menu(false);
    session.type_line("  -0");
    expected += kSlot0Head + kWorkedResult + menu(false);
    // Past the first 255 bytes the rest of the line is discarded: its "1"
    // never becomes a choice of its own.
    session.type_line("2" + std::string(600, ' ') + "1");
    expected += sjis("2, R=75KΩ /0.5pF-100pF 特別用途\n1pF=49.691ns, 分解能0.20pF (CLK 10ns)\n") +
                "delay= 100, 1000ns\n\nCapacitance= 2.67 pF\n\n" + menu(false);
    session.type_line("05");
    expect_clean_exit(session, expected);
}

TEST_F(Transcript, PlusFiveEnds) {
    PtySession session(dir.path());
    session.type_line("+5");
    expect_clean_exit(session, menu(false));
}

TEST_F(Transcript, EndOfInputEndsQuietly) {
    PtySession session(dir.path());
    ASSERT_TRUE(session.wait_for_output_ending(menu(false)));
    session.type_raw("\x04");  // the end-of-file key at the start of a line
    expect_clean_exit(session, menu(false));

    // The same with input from a closed pipe, after one choice.
    SessionOptions piped;
    piped.piped_input = true;
    piped.piped_text = "0";  // no line feed before the end
    PtySession from_pipe(dir.path(), piped);
    expect_clean_exit(from_pipe, menu(false) + kSlot0Head + kWorkedResult + menu(false));
}

TEST_F(Transcript, KeyComesFromTheTerminalNotStandardInput) {
    SessionOptions piped;
    piped.piped_input = true;
    piped.piped_text = "7\n5\n";
    PtySession session(dir.path(), piped);
    session.press_key("\x1b[A");  // an arrow: several bytes, one key
    expect_clean_exit(session, menu(false) + kNotRegistered + menu(false));
}

TEST_F(Transcript, ArrowKeyIsOneKey) {
    PtySession session(dir.path());
    session.type_line("7");
    session.press_key("\x1b[A");
    session.type_line("5");  // would be swallowed or mixed up if the arrow leaked
    expect_clean_exit(session, menu(false) + kNotRegistered + menu(false));
}

TEST_F(Transcript, TerminalRestoredWhenSignalledDuringKeyWait) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        PtySession session(dir.path());
        const unsigned long before = session.local_flags();
        session.type_line("7");
        ASSERT_TRUE(session.wait_for_key_mode());
        session.send_signal(signal_number);
        const int status = session.wait_exit();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(session.local_flags(), before);
    }
}

TEST_F(Transcript, NoTerminalMeansNoKeyWait) {
    int status = 0;
    const std::string output = run_without_terminal(dir.path(), "7\n0\n", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(output, menu(false) + kNotRegistered + menu(false) + kSlot0Head + kWorkedResult +
                          menu(false));
}

TEST_F(Transcript, WriteProtectedCaptureIsMeasured) {
    UnprivilegedRun run;
    if (!run.unavailable().empty()) GTEST_SKIP() << run.unavailable();
    write_worked_example(run.folder());
    chmod(run.file("tmp_vexo.bin").c_str(), 0444);
    chmod(run.file("LOGCH").c_str(), 0444);
    PtySession session(run.folder(), run.session_options());
    session.type_line("0");
    session.type_line("5");
    expect_clean_exit(session, menu(false) + kSlot0Head + kWorkedResult + menu(false));
}

TEST_F(Transcript, EnvironmentFileMissingOrGone) {
    unlink(dir.file("LOGCH").c_str());
    PtySession session(dir.path());
    // Never read: the clock is still 0, and the message runs into the slot line.
    session.type_line("0");
    std::string expected = menu(false) + kNoEnvironment + kClock0Slot0 + menu(false);
    ASSERT_TRUE(session.wait_for_output_ending(expected));
    // Read once, then removed: the last clock period stays in use.
    write_file(dir.file("LOGCH"), clock_file(10));
    session.type_line("0");
    expected += kSlot0Head + kWorkedResult + menu(false);
    ASSERT_TRUE(session.wait_for_output_ending(expected));
    unlink(dir.file("LOGCH").c_str());
    session.type_line("0");
    expected += kNoEnvironment + kSlot0Head + kWorkedResult + menu(false);
    session.type_line("5");
    expect_clean_exit(session, expected);
}

TEST_F(Transcript, RangeTableFileShapesTheMenu) {
    // Slot 5 registered: listed, yet 5 still ends the tool.
    write_file(dir.file("cap_tbl.txt"), "; remark\n" + table_block(3, sjis("三番")) +
                                            table_block(4, sjis("四番")) +
                                            table_block(5, sjis("五番")));
    {
        PtySession session(dir.path());
        session.type_line("5");
        expect_clean_exit(session, menu(true, {"3. 三番", "4. 四番", "5. 五番"}));
    }
    // A gap at 4: slot 7 is not listed but can be measured; 4 cannot.
    write_file(dir.file("cap_tbl.txt"),
               table_block(3, sjis("三番")) + table_block(7, sjis("七番")));
    {
        PtySession session(dir.path());
        session.type_line("7");
        session.type_line("4");
        session.press_key();
        session.type_line("5");
        const std::string shown = menu(true, {"3. 三番"});
        expect_clean_exit(session, shown +
                                       sjis("7, R=七番\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n") +
                                       kWorkedResult + shown + kNotRegistered + shown);
    }
    // Slot 0 removed: the list is empty, and 0 is not registered.
    write_file(dir.file("cap_tbl.txt"), table_block(0, sjis("消"), "0"));
    {
        PtySession session(dir.path());
        session.type_line("0");
        session.press_key();
        session.type_line("5");
        const std::string empty = sjis(menu_utf8({}, true));
        expect_clean_exit(session, empty + kNotRegistered + empty);
    }
}

TEST_F(Transcript, RangeTableEditShowsAtTheNextMenu) {
    write_file(dir.file("cap_tbl.txt"), "");  // no block, still the "(外部)" title
    PtySession session(dir.path());
    session.type_line("3");
    ASSERT_TRUE(session.wait_for_key_mode());
    write_file(dir.file("cap_tbl.txt"), table_block(3, sjis("新しい")));
    session.press_key();
    session.type_line("3");
    ASSERT_TRUE(session.wait_for_output_ending(kWorkedResult + menu(true, {"3. 新しい"})));
    // The menu on screen was built before the file went; the one after the
    // next choice no longer has slot 3.
    unlink(dir.file("cap_tbl.txt").c_str());
    session.type_line("9");
    session.press_key();
    session.type_line("3");
    session.press_key();
    session.type_line("5");
    const std::string with3 = menu(true, {"3. 新しい"});
    expect_clean_exit(session, menu(true, {}) + kNotRegistered + with3 +
                                   sjis("3, R=新しい\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n") +
                                   kWorkedResult + with3 + kNotRegistered + menu(false) +
                                   kNotRegistered + menu(false));
}

TEST_F(Transcript, StopAndContinueDuringKeyWait) {
    // Ctrl-Z hands the shell its terminal back as it was; after fg the wait
    // is again one silent key.
    SessionOptions options;
    options.job_control = true;
    PtySession session(dir.path(), options);
    const unsigned long before = session.local_flags();
    session.type_line("7");
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(session.wait_until_stopped());
    EXPECT_EQ(session.local_flags(), before);
    session.send_signal(SIGCONT);
    session.press_key();
    session.type_line("5");
    expect_clean_exit(session, menu(false) + kNotRegistered + menu(false));
}

TEST_F(Transcript, IgnoredSignalStaysIgnoredDuringKeyWait) {
    SessionOptions options;
    options.ignored_signal = SIGINT;
    PtySession session(dir.path(), options);
    session.type_line("7");
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send_signal(SIGINT);
    session.press_key();
    session.type_line("5");
    expect_clean_exit(session, menu(false) + kNotRegistered + menu(false));
}

TEST_F(Transcript, ChoiceTypedRightAfterTheKeyIsKept) {
    // A plain key is one byte; what follows it at once is the next choice.
    PtySession session(dir.path());
    session.type_line("7");
    ASSERT_TRUE(session.wait_for_key_mode());
    session.type_raw("k5\n");
    expect_clean_exit(session, menu(false) + kNotRegistered + menu(false));
}
