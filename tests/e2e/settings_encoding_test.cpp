// Settings files as today's editors save them: UTF-8, with or without a
// byte-order mark, and CR LF line ends. The real tool on a pseudo-terminal
// must print the very bytes it prints for the same files in Shift-JIS.
// Expected texts are UTF-8 here and go through iconv to Shift-JIS.
#include <gtest/gtest.h>
#include <locale.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/pty_session.h"
#include "e2e/tool_run.h"
#include "support/test_support.h"

namespace {

const std::string kMark = "\xEF\xBB\xBF";

std::string with_crlf(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

class SettingsEncoding : public ToolFolderTest {
   protected:
    // Runs the tool with the choices piped in, presses keys keys when it
    // waits for them, and expects exactly expected.
    void expect_session(const std::string& choices, const std::string& expected, int keys = 0,
                        const ToolEnvironment& environment = {}) {
        SessionOptions options;
        options.piped_input = true;
        options.piped_text = choices;
        options.environment = environment;
        PtySession session(dir.path(), options);
        for (int key = 0; key < keys; ++key) session.press_key();
        expect_clean_exit(session, expected);
    }
};

// Remarks in Japanese, a name with a backslash as a trail byte in
// Shift-JIS (表), half-width katakana, a character of code page 932's own
// (①) and a WAVE DASH, which a Shift-JIS editor writes as 0x8160.
const std::string kTable =
    "; 予備の抵抗\n" + table_block(3, "56KΩ 予備 表") + "; ４番は README の例\n" +
    table_block(4, "ﾃｽﾄ ① 1〜5", "22.0 pF", "2130 ns", "330.0 pF", "18400 ns");
const std::vector<std::string> kTableEntries = {"3. 56KΩ 予備 表", "4. ﾃｽﾄ ① 1〜5"};

}  // namespace

TEST_F(SettingsEncoding, SameTableInEveryEncodingGivesTheSameBytes) {
    const std::string shown = menu(true, kTableEntries);
    const std::string expected =
        shown + measurement_head("3, R=56KΩ 予備 表", "1pF=39.500ns, 分解能0.25pF (CLK 10ns)") +
        kWorkedResult + shown +
        measurement_head("4, R=ﾃｽﾄ ① 1〜5", "1pF=52.825ns, 分解能0.19pF (CLK 10ns)") +
        "delay= 100, 1000ns\n\nCapacitance= 0.61 pF\n\n" + shown;
    struct Case {
        const char* what;
        std::string table;
        std::string environment_file;
    } cases[] = {
        {"Shift-JIS", sjis(kTable), clock_file(10)},
        {"Shift-JIS, CR LF", with_crlf(sjis(kTable)), with_crlf(clock_file(10))},
        {"UTF-8", kTable, clock_file(10)},
        {"UTF-8 with a byte-order mark", kMark + kTable, kMark + clock_file(10)},
        {"UTF-8 with a byte-order mark, CR LF", kMark + with_crlf(kTable),
         kMark + with_crlf(clock_file(10))},
        // A mark in front of text that is no UTF-8: skipped, the rest is
        // Shift-JIS.
        {"Shift-JIS after a byte-order mark", kMark + sjis(kTable), kMark + clock_file(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("cap_tbl.txt"), c.table);
        write_file(dir.file("LOGCH"), c.environment_file);
        expect_session("3\n4\n5\n", expected);
    }
}

TEST_F(SettingsEncoding, EnvironmentFileWithByteOrderMark) {
    // Without the mark skipped, each would measure at CLK 0ns.
    for (const std::string& content :
         {kMark + "$CLK\n10\n", kMark + "$CLK\r\n10\r\n", kMark + "; クロック周期\n$CLK\n10\n"}) {
        SCOPED_TRACE(content);
        write_file(dir.file("LOGCH"), content);
        expect_session("0\n5\n", menu(false) + kSlot0Head + kWorkedResult + menu(false));
    }
}

TEST_F(SettingsEncoding, Utf8CharactersWithoutTheirOwnShiftJisForm) {
    // The look-alikes become their full-width forms; a character without a
    // form becomes "?", never a look-alike (YEN SIGN is not the backslash).
    write_file(dir.file("cap_tbl.txt"),
               kMark + table_block(3, "〜‖−¢£¬") + table_block(4, "¥100 €5 😀 é"));
    const std::string shown = menu(true, {"3. ～∥－￠￡￢", "4. ?100 ?5 ? ?"});
    expect_session(
        "4\n5\n",
        shown + measurement_head("4, R=?100 ?5 ? ?", "1pF=39.500ns, 分解能0.25pF (CLK 10ns)") +
            kWorkedResult + shown);
}

TEST_F(SettingsEncoding, ShiftJisWithTheBytesOfAByteOrderMark) {
    // 茨ｻｿ is 88 EF BB BF; the same three bytes start a later line, so
    // that line is a remark and slot 4 stays free. Printed byte for byte.
    ASSERT_EQ(sjis("茨ｻｿ"), "\x88\xEF\xBB\xBF");
    write_file(dir.file("cap_tbl.txt"),
               table_block(3, sjis("茨ｻｿ")) + kMark + table_block(4, sjis("四番")));
    const std::string shown = menu(true, {"3. 茨ｻｿ"});
    expect_session("3\n4\n5\n",
                   shown + measurement_head("3, R=茨ｻｿ", "1pF=39.500ns, 分解能0.25pF (CLK 10ns)") +
                       kWorkedResult + shown + kNotRegistered + shown,
                   1);
}

TEST_F(SettingsEncoding, LargeUtf8Table) {
    // A 1 MB remark of Japanese, then 100 000 blocks over slots 3 to 9; the
    // last one of each slot wins. The whole file is read before the first
    // name is taken, and again for the names.
    std::string table = kMark + "; ";
    for (int i = 0; i < (1 << 20) / 3; ++i) table += "備";
    table += "\n";
    std::map<int, std::string> last_names;
    for (int i = 0; i < 100000; ++i) {
        const int slot = 3 + i % 7;
        last_names[slot] = "抵抗" + std::to_string(i);
        table += table_block(slot, last_names[slot]);
    }
    write_file(dir.file("cap_tbl.txt"), table);
    std::vector<std::string> listed;
    for (const auto& [slot, name] : last_names)
        listed.push_back(std::to_string(slot) + ". " + name);
    const std::string shown = menu(true, listed);
    expect_session(
        "9\n5\n",
        shown + measurement_head("9, R=" + last_names[9], "1pF=39.500ns, 分解能0.25pF (CLK 10ns)") +
            kWorkedResult + shown);
}

TEST_F(SettingsEncoding, Utf8FileOnAUtf8Terminal) {
    // What a Linux editor saves is what a UTF-8 terminal shows (the
    // look-alike WAVE DASH comes back as its full-width form).
    if (!locale_installed("C.UTF-8")) GTEST_SKIP() << "locale C.UTF-8 is not installed";
    write_file(dir.file("cap_tbl.txt"), kTable);
    const std::string shown =
        menu_utf8(builtin_entries({"3. 56KΩ 予備 表", "4. ﾃｽﾄ ① 1～5"}), true);
    expect_session("3\n5\n",
                   shown + "3, R=56KΩ 予備 表\n1pF=39.500ns, 分解能0.25pF (CLK 10ns)\n" +
                       kWorkedResult + shown,
                   0, {{"LC_ALL", "C.UTF-8"}});
}

// Scripts see what the console shows: the name stored in Shift-JIS, turned
// back into UTF-8 (the WAVE DASH as its full-width form, a character
// without a Shift-JIS form as "?"), whatever the file's encoding.
TEST_F(SettingsEncoding, CommandLineShowsTheStoredName) {
    const std::string table = table_block(3, "1〜5 €");
    for (const std::string& file : {sjis(table_block(3, "1〜5 ?")), table, kMark + table}) {
        write_file(dir.file("cap_tbl.txt"), file);
        const ToolRun listed = run_tool(dir.path(), {"--list-ranges", "-f", "json"});
        EXPECT_EQ(listed.status, 0);
        EXPECT_NE(listed.out.find("{\"range\":3,\"name\":\"1～5 ?\","), std::string::npos)
            << listed.out;
        const ToolRun measured = run_tool(dir.path(), {"-r", "3", "-f", "csv"});
        EXPECT_EQ(measured.status, 0) << measured.err;
        EXPECT_NE(measured.out.find("\ntmp_vexo.bin,3,1～5 ?,10,"), std::string::npos)
            << measured.out;
    }
}
