// The character set on the terminal: the real tool on a pseudo-terminal
// whose locale speaks UTF-8 shows its Shift-JIS texts and names as UTF-8,
// while a pipe, a file and any other locale get the Shift-JIS bytes. Numbers
// keep their full stop under a locale with a decimal comma.
//
// Expected texts are UTF-8 as written here; sjis() gives the Shift-JIS bytes.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/pty_session.h"
#include "support/test_support.h"

namespace {

const std::string kSlot0 =
    "0, R=56KΩ /0.5pF-1000pF\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n"
    "delay= 100, 1000ns\n\nCapacitance= 9.11 pF\n\n";
const std::string kNotRegisteredUtf8 = "テーブルが登録されていません\n";
const std::string kUnreadableUtf8 = "分析ファイルがRDできません";

// The menus in UTF-8, as a UTF-8 terminal shows them.
std::string external_menu(const std::string& extra_entry) {
    return menu_utf8(builtin_entries({extra_entry}), true);
}

std::string builtin_menu() {
    return menu_utf8(builtin_entries(), false);
}

class TerminalCharset : public testing::Test {
   protected:
    void SetUp() override {
        if (!locale_installed("C.UTF-8")) GTEST_SKIP() << "locale C.UTF-8 is not installed";
        write_file(dir.file("LOGCH"), clock_file(10));
        write_file(dir.file("tmp_vexo.bin"), make_capture(200, {{10, 0x0100}, {110, 0x1000}}));
    }

    // Menu from the range table file, a measurement, an unregistered choice,
    // a measurement of a slot from the file whose capture is gone, the end.
    std::string run_full_session(const SessionOptions& options) {
        write_file(dir.file("cap_tbl.txt"),
                   "$3\n" + sjis("三番 予備") + "\n10.0\n1035\n100.0\n4590\n");
        write_file(dir.file("tmp_vexo.bin"), make_capture(200, {{10, 0x0100}, {110, 0x1000}}));
        PtySession session(dir.path(), options);
        session.type_line("0");
        session.type_line("7");
        session.press_key();
        unlink(dir.file("tmp_vexo.bin").c_str());
        session.type_line("3");
        session.press_key();
        session.type_line("5");
        expect_clean_exit(session.wait_exit());
        return session.output();
    }

    static std::string full_session_text() {
        const std::string menu = external_menu("3. 三番 予備");
        return menu + kSlot0 + menu + kNotRegisteredUtf8 + menu +
               "3, R=三番 予備\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n" + kUnreadableUtf8 + menu;
    }

    static void expect_clean_exit(int status) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    ScopedTempDir dir{false};
};

SessionOptions with_environment(const ToolEnvironment& environment) {
    SessionOptions options;
    options.environment = environment;
    return options;
}

}  // namespace

TEST_F(TerminalCharset, Utf8TerminalShowsMenuMeasurementAndFailureInUtf8) {
    EXPECT_EQ(run_full_session(with_environment({{"LC_ALL", "C.UTF-8"}})), full_session_text());
}

TEST_F(TerminalCharset, PipedOutputStaysShiftJis) {
    // The same session with a UTF-8 locale, once on a terminal whose output
    // goes to a pipe, and once on a terminal of the C locale: the same bytes.
    SessionOptions piped = with_environment({{"LC_ALL", "C.UTF-8"}});
    piped.piped_output = true;
    const std::string from_pipe = run_full_session(piped);
    EXPECT_EQ(from_pipe, sjis(full_session_text()));
    EXPECT_EQ(run_full_session(SessionOptions{}), from_pipe);

    // No terminal at all.
    unlink(dir.file("cap_tbl.txt").c_str());
    write_file(dir.file("tmp_vexo.bin"), make_capture(200, {{10, 0x0100}, {110, 0x1000}}));
    int status = 0;
    const std::string output =
        run_without_terminal(dir.path(), "0\n7\n5\n", &status, {{"LC_ALL", "C.UTF-8"}});
    expect_clean_exit(status);
    EXPECT_EQ(output,
              sjis(builtin_menu() + kSlot0 + builtin_menu() + kNotRegisteredUtf8 + builtin_menu()));
}

TEST_F(TerminalCharset, LocaleOfTheTerminalDecides) {
    struct Case {
        const char* what;
        ToolEnvironment environment;
        bool utf8;
    } cases[] = {
        {"C", {}, false},
        {"POSIX", {{"LC_ALL", "POSIX"}}, false},
        {"LANG only", {{"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, true},
        {"LC_CTYPE over LANG", {{"LC_ALL", ""}, {"LANG", "C"}, {"LC_CTYPE", "C.utf8"}}, true},
        {"LC_ALL over LC_CTYPE", {{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}}, false},
        {"a locale that is not installed", {{"LC_ALL", "xx_XX.ISO-8859-1"}}, false},
    };
    const std::string transcript = builtin_menu() + kSlot0 + builtin_menu();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession session(dir.path(), with_environment(c.environment));
        session.type_line("0");
        session.type_line("5");
        expect_clean_exit(session.wait_exit());
        EXPECT_EQ(session.output(), c.utf8 ? transcript : sjis(transcript));
    }
}

TEST_F(TerminalCharset, InvalidBytesInANameShowAsReplacementCharacters) {
    // Bytes that start no character, unassigned pairs (one with an ASCII
    // trail byte, which stays), a good character, and a lead byte left
    // without its trail at the end of the name.
    const std::string name =
        "A\x80"
        "B\xFD\xFF"
        "\x85\x9F"
        "\xEB\x40" +
        sjis("三") + "\x81";
    write_file(dir.file("cap_tbl.txt"), "$3\n" + name + "\n10.0\n1035\n100.0\n4590\n");
    PtySession session(dir.path(), with_environment({{"LC_ALL", "C.UTF-8"}}));
    session.type_line("3");
    session.type_line("5");
    expect_clean_exit(session.wait_exit());
    const std::string shown = "A\uFFFDB\uFFFD\uFFFD\uFFFD\uFFFD@三\uFFFD";
    const std::string menu = external_menu("3. " + shown);
    EXPECT_EQ(session.output(), menu + "3, R=" + shown +
                                    "\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n"
                                    "delay= 100, 1000ns\n\nCapacitance= 9.11 pF\n\n" +
                                    menu);
}

TEST_F(TerminalCharset, DecimalCommaLocaleKeepsTheFullStop) {
    const char* const kGerman = "de_DE.UTF-8";
    if (!locale_installed(kGerman)) {
        GTEST_SKIP() << "locale " << kGerman
                     << " is not installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    }
    // Fractions in the range table file are read with the full stop too: a
    // comma reader would take 12 and 100 and give another slope.
    write_file(dir.file("cap_tbl.txt"), "$3\nfrac\n12.5\n1035\n100.25\n4590\n");
    for (const ToolEnvironment& environment :
         {ToolEnvironment{{"LC_ALL", kGerman}},
          ToolEnvironment{{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LC_NUMERIC", kGerman}}}) {
        SCOPED_TRACE(environment.back().second);
        PtySession session(dir.path(), with_environment(environment));
        session.type_line("0");
        session.type_line("3");
        session.type_line("5");
        expect_clean_exit(session.wait_exit());
        const std::string menu = external_menu("3. frac");
        EXPECT_EQ(session.output(), menu + kSlot0 + menu +
                                        "3, R=frac\n1pF=40.513ns, 分解能0.25pF (CLK 10ns)\n"
                                        "delay= 100, 1000ns\n\nCapacitance= 11.64 pF\n\n" +
                                        menu);
    }
}
