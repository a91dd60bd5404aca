// The command line through the real executable: exact output and status
// for each format and each failure; JSON and CSV are parsed, not only
// compared as text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/pty_session.h"
#include "e2e/tool_run.h"

namespace {

using Json = nlohmann::json;

// Fixture shared by the tests here: it adds one shorthand that starts the tool in the test's own
// folder. What a test writes to or removes from dir is therefore what the next run sees, so file
// changes must come before the run they are meant for.
class CommandLine : public ToolFolderTest {
   protected:
    // The arguments go to the tool as a list, so a value such as " 8", an empty string or a byte
    // like 0xFF needs no quoting.
    ToolRun run(const std::vector<std::string>& args, const ToolRunOptions& options = {}) {
        return run_tool(dir.path(), args, options);
    }
};

// The JSON Lines of out, each parsed.
std::vector<Json> json_lines(const std::string& out) {
    // Empty output gives an empty vector. Callers that take .at(0) then get an exception, which
    // fails the test, where [0] would be undefined behaviour.
    std::vector<Json> lines;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        EXPECT_NE(end, std::string::npos) << "a line without its line feed";
        // EXPECT_NE does not stop the function, so the break is needed: npos + 1 wraps to 0, and
        // the loop would start again at the first line without end.
        if (end == std::string::npos) break;
        // parse throws on text that is not one complete JSON value, so a blank line or a stray
        // message between records fails the test.
        lines.push_back(Json::parse(out.substr(at, end - at)));
        at = end + 1;
    }
    return lines;
}

// RFC 4180 rows of out, fields unquoted.
std::vector<std::vector<std::string>> csv_rows(const std::string& out) {
    // One open row exists from the start, and each line feed opens the next. rows.back() is
    // therefore valid throughout the loop, and one surplus row is left at the end.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        // Inside quotes a comma or line feed is plain text; a quote is the one character with a
        // meaning. The field "a""b", quotes included, comes out as a"b.
        if (quoted) {
            // The doubled quote has to be tested before the single one, or its first half would
            // end the quoting. The bound on i + 1 covers a quote as the last byte, and ++i skips
            // the second half so that it is not read as a closing quote.
            if (c == '"' && i + 1 < out.size() && out[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n') {
            // A line feed ends a field as well as a row, so a line ending in a comma still yields
            // its last, empty field. A carriage return is not removed: it would stay in the field
            // and fail the comparisons.
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else {
            field += c;
        }
    }
    // After a final line feed the open row is empty and is dropped. If the line feed is missing,
    // this check fails and the unfinished row is dropped too, so the row count is then one short.
    EXPECT_TRUE(rows.back().empty() && field.empty()) << "the last row has no line feed";
    rows.pop_back();
    return rows;
}

const std::string kHeader =
    "capture,range,name,clock_period_ns,slope_ns_per_pf,resolution_pf,start_sample,end_sample,"
    "delay_samples,delay_ns,capacitance_pf,uncertainty_pf,error\n";

}  // namespace

TEST_F(CommandLine, TextIsTheMenuReport) {
    const ToolRun text = run({"-r", "0"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, kSlot0Head + kWorkedCliResult);
    EXPECT_EQ(text.err, "");

    // Several captures: each report under its name; a failure only on
    // standard error, and its code.
    write_file(dir.file("b.bin"), make_capture(60, {{5, 0x0100}, {55, 0x1000}}));
    const ToolRun several = run({"-r", "0", "tmp_vexo.bin", "gone.bin", "b.bin"});
    EXPECT_EQ(several.status, 4);
    EXPECT_EQ(several.out, "==> tmp_vexo.bin <==\n" + kSlot0Head + kWorkedCliResult +
                               "==> b.bin <==\n" + kSlot0Head +
                               "delay= 50, 500ns\n\nCapacitance= 0.00 pF\n" + kWorkedUncertainty +
                               "\n");
    EXPECT_EQ(several.err, "capmeter: gone.bin: " + kCliUnreadable + ": no such file\n");
}

TEST_F(CommandLine, JsonAndCsvOfTheWorkedExample) {
    const ToolRun json = run({"-r", "0", "-f", "json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out,
              "{\"capture\":\"tmp_vexo.bin\",\"range\":0,\"name\":\"56KΩ /0.5pF-1000pF\","
              "\"clock_period_ns\":10,\"slope_ns_per_pf\":39.5,\"resolution_pf\":"
              "0.25316455696202533,\"start_sample\":10,\"end_sample\":110,\"delay_samples\":100,"
              "\"delay_ns\":1000.0,\"capacitance_pf\":9.113924050632912,\"uncertainty\":{"
              "\"expanded_pf\":0.20670799517157623,\"k\":2,\"delay_pf\":0.10335399758578812,"
              "\"calibration_pf\":null,\"calibration_stated\":false}}\n");
    const Json record = json_lines(json.out).at(0);
    EXPECT_FALSE(record.contains("error"));
    EXPECT_NEAR(record["capacitance_pf"].get<double>(), 9.1139, 1e-4);

    const ToolRun csv = run({"-r", "0", "-f", "csv", "tmp_vexo.bin", "gone.bin"});
    EXPECT_EQ(csv.status, 4);
    const auto rows = csv_rows(csv.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(csv.out.substr(0, kHeader.size()), kHeader);
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{"tmp_vexo.bin", "0", "56KΩ /0.5pF-1000pF", "10", "39.5",
                                        "0.25316455696202533", "10", "110", "100", "1000.0",
                                        "9.113924050632912", "0.20670799517157623", ""}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"gone.bin", "0", "", "", "", "", "", "", "", "",
                                                 "", "", "capture-unreadable"}));
}

TEST_F(CommandLine, FailuresWithTheirCodesAndRecords) {
    struct Case {
        const char* what;
        void (*prepare)(const ScopedTempDir& dir);
        std::vector<std::string> args;
        int status;
        const char* error;
        std::string message;   // English, on standard error and in json
        std::string japanese;  // on standard error under a Japanese locale (UTF-8)
    } cases[] = {
        {"range not registered",
         nullptr,
         {"-r", "7"},
         3,
         "range-not-registered",
         cli_not_registered(7),
         "レンジ7のテーブルが登録されていません（登録されているレンジは capmeter --list-ranges "
         "で表示できます）"},
        {"range removed by the table",
         [](const ScopedTempDir& d) {
             write_file(d.file("cap_tbl.txt"), table_block(0, "x", "0"));
         },
         {"-r", "0"},
         3,
         "range-not-registered",
         cli_not_registered(0),
         "レンジ0のテーブルが登録されていません（登録されているレンジは capmeter --list-ranges "
         "で表示できます）"},
        {"LOGCH missing",
         [](const ScopedTempDir& d) { unlink(d.file("LOGCH").c_str()); },
         {"-r", "0"},
         6,
         "no-clock-period",
         kCliNoEnvironment,
         "クロック周期がありません: LOGCHがありません（周期は -c NS で、サンプルレートは "
         "--samplerate RATE で指定してください）"},
        {"LOGCH without $CLK",
         [](const ScopedTempDir& d) { write_file(d.file("LOGCH"), "x\n10\n"); },
         {"-r", "0"},
         6,
         "no-clock-period",
         "LOGCH has no clock period (a $CLK line, then the period in ns)",
         "LOGCH にクロック周期がありません（$CLK の行と、次の行に ns 単位の周期）"},
        {"LOGCH period 0",
         [](const ScopedTempDir& d) { write_file(d.file("LOGCH"), "$CLK\n0\n"); },
         {"-r", "0"},
         6,
         "no-clock-period",
         "the clock period in LOGCH is not above 0 ns",
         "LOGCH のクロック周期が 0 ns 以下です"},
        {"LOGCH period negative",
         [](const ScopedTempDir& d) { write_file(d.file("LOGCH"), "$CLK\n-5\n"); },
         {"-r", "0"},
         6,
         "no-clock-period",
         "the clock period in LOGCH is not above 0 ns",
         "LOGCH のクロック周期が 0 ns 以下です"},
        {"capture missing",
         [](const ScopedTempDir& d) { unlink(d.file("tmp_vexo.bin").c_str()); },
         {"-r", "0"},
         4,
         "capture-unreadable",
         kCliUnreadable + ": no such file",
         "分析ファイルがRDできません: ファイルがありません"},
        {"capture a folder",
         [](const ScopedTempDir& d) { mkdir(d.file("f").c_str(), 0755); },
         {"-r", "0", "f"},
         4,
         "capture-unreadable",
         kCliUnreadable + ": is a folder",
         "分析ファイルがRDできません: フォルダーです"},
        {"capture empty",
         [](const ScopedTempDir& d) { write_file(d.file("tmp_vexo.bin"), ""); },
         {"-r", "0"},
         4,
         "capture-unreadable",
         kCliUnreadable + ": is empty",
         "分析ファイルがRDできません: 空です"},
        {"markers missing",
         [](const ScopedTempDir& d) {
             write_file(d.file("tmp_vexo.bin"), make_capture(50, {{0, 0x0100}, {5, 0x1000}}));
         },
         {"-r", "0"},
         5,
         "markers-missing",
         kCliMarkersMissing,
         "2カーソルが波形を囲んでいません（最初のサンプルより後に開始マーカーがないか、その後に終了"
         "マーカーがありません）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir fresh(false);
        write_file(fresh.file("LOGCH"), clock_file(10));
        write_file(fresh.file("tmp_vexo.bin"), kWorkedCapture);
        if (c.prepare != nullptr) c.prepare(fresh);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-f", "json"});
        const ToolRun json = run_tool(fresh.path(), args);
        EXPECT_EQ(json.status, c.status);
        const std::string name = c.args.size() > 2 ? c.args[2] : "tmp_vexo.bin";
        EXPECT_EQ(json.err, "capmeter: " + name + ": " + c.message + "\n");
        const Json record = json_lines(json.out).at(0);
        EXPECT_EQ(record, (Json{{"capture", name},
                                {"range", std::stoi(c.args[1])},
                                {"error", c.error},
                                {"message", c.message}}));
        const ToolRun text = run_tool(fresh.path(), c.args);
        EXPECT_EQ(text.status, c.status);
        EXPECT_EQ(text.out, "");
        EXPECT_EQ(text.err, json.err);
        // Under a Japanese locale standard error speaks Japanese; the json
        // record stays as it was, its message English.
        if (!locale_installed("ja_JP.UTF-8")) continue;
        ToolRunOptions japanese;
        japanese.environment = {{"LC_ALL", "ja_JP.UTF-8"}};
        const ToolRun local = run_tool(fresh.path(), args, japanese);
        EXPECT_EQ(local.status, c.status);
        EXPECT_EQ(local.err, "capmeter: " + name + ": " + c.japanese + "\n");
        EXPECT_EQ(local.out, json.out);
        // Without UTF-8 (ja_JP.SJIS, or a locale not installed) it is
        // Shift-JIS.
        japanese.environment = {{"LC_ALL", ""}, {"LANG", "ja_JP.SJIS"}};
        EXPECT_EQ(run_tool(fresh.path(), args, japanese).err,
                  "capmeter: " + name + ": " + sjis(c.japanese) + "\n");
    }
}

TEST_F(CommandLine, RangeAndClockFailEveryCaptureUnread) {
    unlink(dir.file("LOGCH").c_str());
    const ToolRun run_result = run({"-r", "0", "-f", "csv", "a", "b"});
    EXPECT_EQ(run_result.status, 6);
    EXPECT_EQ(run_result.out,
              kHeader + "a,0,,,,,,,,,,,no-clock-period\nb,0,,,,,,,,,,,no-clock-period\n");
    EXPECT_EQ(run_result.err,
              "capmeter: a: " + kCliNoEnvironment + "\ncapmeter: b: " + kCliNoEnvironment + "\n");
    // The range is checked first, then the clock; --clock-ns takes LOGCH's
    // place and the file is not read.
    EXPECT_EQ(run({"-r", "8", "-f", "json", "a"}).status, 3);
    const ToolRun clocked = run({"-r", "0", "-c", "20", "-f", "json"});
    EXPECT_EQ(clocked.status, 0) << clocked.err;
    const Json record = json_lines(clocked.out).at(0);
    EXPECT_EQ(record["clock_period_ns"], 20);
    EXPECT_EQ(record["delay_ns"], 2000.0);
}

TEST_F(CommandLine, StandardInputIsReadToItsEnd) {
    struct Case {
        std::string input;
        int status;
    } cases[] = {
        {kWorkedCapture, 0},
        // Bytes after the end marker are read and discarded.
        {kWorkedCapture + std::string(3 << 20, '\x10'), 0},
        {"", 4},
        {make_capture(50, {{5, 0x0100}}), 5},
    };
    for (const Case& c : cases) {
        ToolRunOptions options;
        options.input = c.input;
        const ToolRun piped = run({"-r", "0", "-"}, options);
        EXPECT_EQ(piped.status, c.status) << c.input.size();
        if (c.status == 0) {
            EXPECT_EQ(piped.out, kSlot0Head + kWorkedCliResult);
        }
    }
}

TEST_F(CommandLine, OtherSampleLayouts) {
    // One byte a sample, markers on bits 0 and 7: a delay of 5 samples.
    write_file(dir.file("byte.bin"), std::string("\x00\x00\x01\x00\x01\x00\x00\x80\x00", 9));
    // Both bits must be given, because the default markers, bits 8 and 12, do not exist in a
    // one-byte sample. The start is the first 0x01, at sample 2; the second, at sample 4, changes
    // nothing; 0x80 at sample 7 is the end.
    ToolRun bytes = run({"-r", "0", "-f", "json", "--sample-bytes", "1", "--start-bit", "0",
                         "--end-bit", "7", "byte.bin"});
    EXPECT_EQ(bytes.status, 0) << bytes.err;
    EXPECT_EQ(json_lines(bytes.out).at(0)["start_sample"], 2);
    EXPECT_EQ(json_lines(bytes.out).at(0)["end_sample"], 7);
    // One bit for both markers: the end is the next later sample with it.
    write_file(dir.file("same.bin"), make_capture(20, {{3, 0x0004}, {4, 0x0004}, {9, 0x0004}}));
    // Bit 2 is 0x0004. The start is sample 3 and the end sample 4, so the delay is 1; taking the
    // last marked sample would give 9 - 3 = 6.
    ToolRun same = run({"-r", "0", "-f", "json", "--start-bit", "2", "--end-bit", "2", "same.bin"});
    EXPECT_EQ(json_lines(same.out).at(0)["delay_samples"], 1);
}

TEST_F(CommandLine, NamesAreUtf8InJsonAndCsv) {
    // 表 is 0x95 0x5C in Shift-JIS: its second byte is a backslash.
    write_file(dir.file("cap_tbl.txt"),
               table_block(3, sjis("表\"x\", y")) + table_block(7, sjis("能 7")));
    const ToolRun json = run({"-r", "3", "-f", "json"});
    EXPECT_EQ(json_lines(json.out).at(0)["name"], "表\"x\"");
    const ToolRun csv = run({"-r", "3", "-f", "csv"});
    EXPECT_EQ(csv_rows(csv.out).at(1).at(2), "表\"x\"");
    EXPECT_NE(csv.out.find(",\"表\"\"x\"\"\","), std::string::npos) << csv.out;

    // Every registered slot, past a gap, in each format.
    const ToolRun listed = run({"--list-ranges", "-f", "json"});
    EXPECT_EQ(listed.status, 0);
    const std::vector<Json> slots = json_lines(listed.out);
    ASSERT_EQ(slots.size(), 5u);
    EXPECT_EQ(slots[4], (Json{{"range", 7},
                              {"name", "能 7"},
                              {"cap1_pf", 10.0},
                              {"delay1_ns", 1035},
                              {"cap2_pf", 100.0},
                              {"delay2_ns", 4590},
                              {"calibration_stated", false},
                              {"statement", nullptr},
                              {"statement_problem", nullptr}}));
    EXPECT_EQ(run({"--list-ranges"}).out,
              sjis("0. 56KΩ /0.5pF-1000pF: 10.00 pF at 1035 ns, 100.00 pF at 4590 ns\n"
                   "1. 1KΩ  /1000pF-100uF: 1000.0 pF at 917 ns, 1.0000 uF at 792000 ns\n"
                   "2. 75KΩ /0.5pF-100pF 特別用途: 1.00 pF at 917 ns, 56.00 pF at 3650 ns\n"
                   "3. 表\"x\": 10.00 pF at 1035 ns, 100.00 pF at 4590 ns\n"
                   "7. 能 7: 10.00 pF at 1035 ns, 100.00 pF at 4590 ns\n"));
    const auto rows = csv_rows(run({"--list-ranges", "-f", "csv"}).out);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"range", "name", "cap1_pf", "delay1_ns", "cap2_pf",
                                        "delay2_ns", "calibration_stated", "statement_problem"}));
}

TEST_F(CommandLine, FolderOfTheSettings) {
    // -d: LOGCH and cap_tbl.txt from there, the default capture too and
    // named as written; a named capture is relative to the working folder.
    ScopedTempDir other(false);
    write_file(other.file("LOGCH"), clock_file(20));
    write_file(other.file("tmp_vexo.bin"), kWorkedCapture);
    const ToolRun json = run({"-r", "0", "-f", "json", "-d", other.path()});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json_lines(json.out).at(0)["capture"], other.path() + "/tmp_vexo.bin");
    EXPECT_EQ(json_lines(json.out).at(0)["clock_period_ns"], 20);
    const ToolRun named = run({"-r", "0", "-f", "json", "-d", other.path(), "tmp_vexo.bin"});
    EXPECT_EQ(json_lines(named.out).at(0)["capture"], "tmp_vexo.bin");
    // A name that is not UTF-8 is shown with U+FFFD in JSON, as its bytes
    // on standard error.
    const ToolRun odd = run({"-r", "0", "-f", "json", "\xff.bin"});
    EXPECT_EQ(json_lines(odd.out).at(0)["capture"], "\xEF\xBF\xBD.bin");
    EXPECT_EQ(odd.err, "capmeter: \xff.bin: " + kCliUnreadable + ": no such file\n");
}

TEST_F(CommandLine, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"-r"},
        {"-r", "abc"},
        {"-r", "10"},
        {"-r", "-1"},
        {"-r", "0", "-f", "xml"},
        {"-r", "0", "--list-ranges"},
        {"-r", "0", "-c", "0"},
        {"-r", "0", "-c", "2147483648"},
        {"-r", "0", "--sample-bytes", "3"},
        {"-r", "0", "--sample-bytes", "1"},
        {"-r", "0", "--sample-bytes", "1", "--start-bit", "0", "--end-bit", "8"},
        {"-r", "0", "--start-bit", "16"},
        {"-d", "."},
        {"--list-ranges", "--cycles"},
        {"-r", "0", "--start-bit", "1", "--start-signal", "go", "a.vcd"},
        {"-r", "0", "--input", "hex"},
        {"-r", "0", "-d", "nowhere"},
        {"-r", "0", "--plot", ""},
        {"-r", "0", "-c", "0x0A"},
        {"-r", "0", "-c", "10ns"},
        {"-r", "1.0"},
        {"-r", "0", "-", "a.bin", "-"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const std::string& a : args) line += a + " ";
        const ToolRun usage = run(args);
        EXPECT_EQ(usage.status, 2) << line;
        EXPECT_EQ(usage.out, "") << line;
        EXPECT_EQ(usage.err.rfind("capmeter: ", 0), 0u) << line << usage.err;
        EXPECT_NE(usage.err.find("--help"), std::string::npos) << line;
        EXPECT_EQ(std::count(usage.err.begin(), usage.err.end(), '\n'), 2) << line << usage.err;
    }
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* needle : {"--range", "--list-ranges", "--clock-ns", "--sample-bytes",
                               "Exit status", "  6   no clock period",
                               "  10  cap_tbl.txt"}) {
        EXPECT_NE(help.out.find(needle), std::string::npos) << needle;
    }
    EXPECT_EQ(run({"--version"}).out, std::string("capmeter ") + CAPMETER_VERSION + "\n");
}

// Standard error on a terminal: its Japanese messages in the terminal's
// character set, the capture's name as given; standard output, on the same
// terminal, gets nothing for a failed capture.
TEST_F(CommandLine, MessagesFollowTheTerminalOfStandardError) {
    if (!locale_installed("C.UTF-8")) GTEST_SKIP() << "locale C.UTF-8 is not installed";
    struct Case {
        const char* locale;
        std::string expected;
    };
    const std::string english = "capmeter: missing.bin: " + kCliUnreadable + ": no such file\n";
    const std::string japanese = "capmeter: missing.bin: 分析ファイルがRDできません: ファイルがありません\n";
    std::vector<Case> cases = {Case{"C.UTF-8", english}, Case{"C", english},
                               Case{"ja_JP.SJIS", sjis(japanese)}};
    if (locale_installed("ja_JP.UTF-8")) cases.push_back(Case{"ja_JP.UTF-8", japanese});
    for (const Case& c : cases) {
        SessionOptions options;
        options.arguments = {"-r", "0", "missing.bin"};
        options.environment = {{"LC_ALL", c.locale}};
        PtySession session(dir.path(), options);
        const int status = session.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << c.locale;
        EXPECT_EQ(session.output(), c.expected) << c.locale;
    }
}

// Numbers are decimal whatever their leading zeros, and only decimal: the
// option parser on its own would read "010" as 8, "0x0C" as 12 and "1e1"
// as 10. Every numeric option goes through the same check.
TEST_F(CommandLine, NumbersAreDecimalDigitsOnly) {
    const std::vector<Json> lines =
        json_lines(run({"-r", "00", "-c", "010", "--start-bit", "08", "-f", "json"}).out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["range"], 0);
    EXPECT_EQ(lines[0]["clock_period_ns"], 10);
    EXPECT_EQ(lines[0]["delay_samples"], 100);

    struct Case {
        const char* option;
        const char* leading_zero;  // the same value as without the zero
        const char* value;
        const char* refusal;  // what the message says of a value that is no number here
    };
    const char* const kWhole = "not a whole number in decimal digits";
    const Case cases[] = {
        {"-r", "00", "0", kWhole},
        {"-c", "010", "10", "not a period in decimal digits"},
        {"--start-bit", "08", "8", kWhole},
        {"--end-bit", "012", "12", kWhole},
        {"--sample-bytes", "02", "2", kWhole},
    };
    for (const Case& c : cases) {
        // -r is needed once, and may be the option under test.
        const auto with = [&c](const char* value) {
            std::vector<std::string> args = {c.option, value, "-f", "json"};
            if (std::string(c.option) != "-r") args.insert(args.begin(), {"-r", "0"});
            return args;
        };
        const ToolRun plain = run(with(c.value));
        const ToolRun zero = run(with(c.leading_zero));
        EXPECT_EQ(plain.status, 0) << c.option << plain.err;
        EXPECT_EQ(zero.status, 0) << c.option << zero.err;
        EXPECT_EQ(zero.out, plain.out) << c.option;
        for (const char* bad : {"0x0C", "0x0A", "1e1", "+8", "8.0", " 8"}) {
            // A period may have decimals.
            if (std::string(c.option) == "-c" && std::string(bad) == "8.0") continue;
            const ToolRun refused = run(with(bad));
            EXPECT_EQ(refused.status, 2) << c.option << " " << bad;
            EXPECT_NE(refused.err.find(c.refusal), std::string::npos)
                << c.option << " " << bad << ": " << refused.err;
        }
    }

    // Digits past 64 bits are out of range, never the largest number that
    // fits in their place.
    const std::string huge = "99999999999999999999";
    const std::vector<std::vector<std::string>> too_large = {
        {"-r", huge},
        {"-r", "0", "--start-bit", huge},
        {"-r", "0", "--end-bit", "9223372036854775808"},
        {"-r", "0", "--watch", "--count", huge, "-"},
        {"-r", "0", "--watch", "--settle", huge, "-"},
        {"--calibrate", huge, "--name", "R", "10pF=a.bin", "20pF=b.bin"},
    };
    for (const std::vector<std::string>& args : too_large) {
        const ToolRun refused = run(args);
        EXPECT_EQ(refused.status, 2) << args[args.size() > 2 ? 2 : 0];
        EXPECT_NE(refused.err.find(" is out of range; it takes "), std::string::npos) << refused.err;
    }
}

// Results that cannot be written are a failure, never status 0: with
// standard output on a full device every format, --list-ranges and --help
// end with status 7 and say so; a capture's own failure keeps its status.
TEST_F(CommandLine, UnwritableResultsFailTheRun) {
    struct stat info;
    // The type is checked too: an ordinary file of that name would accept the writes, and the runs
    // would succeed.
    if (stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) {
        GTEST_SKIP() << "no /dev/full device here";
    }
    struct Case {
        const char* args;
        int status;
    };
    for (const Case& c :
         {Case{"-r 0", 7}, Case{"-r 0 -f json", 7}, Case{"-r 0 -f csv", 7},
          Case{"--list-ranges", 7}, Case{"--help", 7}, Case{"-r 0 missing.bin", 4}}) {
        // Goes through the shell because standard output has to be the device itself. The
        // redirections belong to the tool's command, after the cd, so stderr.txt lands in the test
        // folder and is emptied again for each case.
        const std::string command =
            "cd '" + dir.path() + "' && '" CAPMETER_EXE "' " + c.args + " >/dev/full 2>stderr.txt";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.args;
        std::ifstream err(dir.file("stderr.txt"));
        // The parentheses around the first iterator keep this from being parsed as a function
        // declaration; {} is the end-of-stream iterator.
        const std::string said((std::istreambuf_iterator<char>(err)), {});
        // Compares two truth values: the message must appear when 7 is expected and must be absent
        // when it is not. The missing capture in text format has nothing to write to standard
        // output, so its status stays 4.
        EXPECT_EQ(said.find("cannot write the results") != std::string::npos, c.status == 7)
            << c.args << ": " << said;
    }
    // A control in the same folder: if this run failed too, the statuses above could have another
    // cause than the full device.
    const ToolRun check = run({"-r", "0", "-f", "json"});
    EXPECT_EQ(check.status, 0) << "the same run to a pipe succeeds";
}
