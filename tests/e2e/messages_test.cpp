// The command line's messages through the real tool: each hint where one
// thing fixes a failure, in English and under a Japanese locale with json
// unchanged; the option parser's failures in the tool's words; LOGCH's
// clock line that is more than a whole number; a file whose size the
// system gives as 0; the final counts after Ctrl-C on a line of their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/pty_session.h"
#include "e2e/tool_run.h"
#include "support/test_support.h"

namespace {

using Json = nlohmann::json;

class Messages : public ToolFolderTest {
   protected:
    ToolRun run(const std::vector<std::string>& args, const ToolEnvironment& environment = {}) {
        ToolRunOptions options;
        options.environment = environment;
        return run_tool(dir.path(), args, options);
    }
};

const ToolEnvironment kJapanese = {{"LC_ALL", "ja_JP.UTF-8"}};

}  // namespace

TEST_F(Messages, HintsWhereOneThingFixesIt) {
    unlink(dir.file("LOGCH").c_str());  // the clock from -c, or none
    // Only the end bit set: the start bit 8 is never set.
    write_file(dir.file("end-only.bin"), make_capture(200, {{10, 0x0010}, {110, 0x1000}}));
    write_file(dir.file("rec.vcd"),
               "$timescale 1 ns $end\n$var wire 1 ! a $end\n$var wire 1 \" b $end\n"
               "$enddefinitions $end\n#0\n0!\n0\"\n#10\n1!\n#20\n1\"\n");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;  // json's, and the English line's start
        std::string hint;     // after it on standard error
        std::string japanese;
    } cases[] = {
        {{"-r", "0", "-c", "10", "end-only.bin"},
         5,
         kCliMarkersMissing,
         "the start bit 8 is never set in this capture (bits set: 4, 12): pick the markers with "
         "--start-bit and --end-bit",
         "2カーソルが波形を囲んでいません（最初のサンプルより後に開始マーカーがないか、その後に終了"
         "マーカーがありません）。このキャプチャでは開始ビット8が一度も立っていません（立っている"
         "ビット: 4, 12）。マーカーは --start-bit と --end-bit で選んでください"},
        {{"-r", "0", "--start-bit", "0", "--end-bit", "1", "rec.vcd"},
         6,
         kCliNoEnvironment,
         "a VCD capture is sampled at the analyzer's rate: give it with --samplerate RATE (24M, "
         "say)",
         "クロック周期がありません: LOGCHがありません（周期は -c NS で、サンプルレートは "
         "--samplerate RATE で指定してください）。VCD のキャプチャはロジックアナライザーの"
         "サンプルレートで標本化されています: --samplerate RATE（例: 24M）で指定してください"},
        {{"-r", "8", "-c", "10", "end-only.bin"},
         3,
         cli_not_registered(8),
         "",
         "レンジ8のテーブルが登録されていません（登録されているレンジは capmeter --list-ranges "
         "で表示できます）"},
    };
    for (const auto& c : cases) {
        const std::string name = c.args.back();
        SCOPED_TRACE(name);
        const ToolRun text = run(c.args);
        EXPECT_EQ(text.status, c.status);
        EXPECT_EQ(text.err, "capmeter: " + name + ": " + c.message +
                                (c.hint.empty() ? "" : "; " + c.hint) + "\n");
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-f", "json"});
        const ToolRun json = run(args);
        EXPECT_EQ(Json::parse(json.out)["message"], c.message);
        if (!locale_installed("ja_JP.UTF-8")) continue;
        const ToolRun japanese = run(args, kJapanese);
        EXPECT_EQ(japanese.err, "capmeter: " + name + ": " + c.japanese + "\n");
        EXPECT_EQ(japanese.out, json.out);
    }
}

TEST_F(Messages, ParserFailuresNameTheOptionAndWhatItTakes) {
    const std::string help = "Run 'capmeter --help' for the options.\n";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"-f", "json", "-f", "csv"}, "--format is given more than once: give it once"},
        {{"-r", "0", "-f", "json", "-f", "csv"}, "--format is given more than once: give it once"},
        {{"-r"}, "--range needs a value: a range slot, 0 to 9"},
        {{"-r", "0", "--plot"}, "--plot needs a value: the picture's file name (FILE.svg)"},
        {{"-r", "10"}, "--range: 10 is out of range; it takes a range slot, 0 to 9"},
        {{"-r", "0", "--sample-bytes", "3"}, "--sample-bytes: 3 is out of range; it takes 1 or 2"},
        {{"-r", "x"},
         "--range: 'x' is not a whole number in decimal digits; it takes a range slot, 0 to 9"},
        {{"-r", "0", "-f", "xml"}, "--format: 'xml' is none of them; it takes text, json or csv"},
        {{"-r", "0", "--input", "wav"}, "--input: 'wav' is none of them; it takes raw or vcd"},
        {{"-r", "0", "-c", "1e1"},
         "--clock-ns: '1e1' is not a period in decimal digits, up to nine after a point; it takes "
         "a period in ns: decimal digits, up to nine of them after a point (41.6667)"},
        {{"-r", "0", "--bogus"}, "--bogus: no such option"},
    };
    for (const auto& c : cases) {
        const ToolRun usage = run(c.args);
        EXPECT_EQ(usage.status, 2) << c.line;
        EXPECT_EQ(usage.out, "");
        EXPECT_EQ(usage.err, "capmeter: " + c.line + "\n" + help);
    }
    if (!locale_installed("ja_JP.UTF-8")) return;
    EXPECT_EQ(run({"-f", "json", "-f", "csv"}, kJapanese).err,
              "capmeter: --format が 2 回以上指定されています: 1 回だけ指定してください\n"
              "オプションは 'capmeter --help' で表示できます。\n");
}

// The menu reads the whole number at the start of LOGCH's line; the
// command line does the same and says so where the line holds more.
TEST_F(Messages, ClockLineThatIsMoreThanAWholeNumber) {
    write_file(dir.file("tmp_vexo.bin"), kWorkedCapture);
    const struct {
        const char* line;
        int64_t read_ns;
        bool told;
    } cases[] = {
        {"41.667", 41, true}, {"1e1", 1, true},   {"10", 10, false},
        {" 10 ", 10, false},  {"+10", 10, false}, {"10ns", 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_file(dir.file("LOGCH"), std::string("$CLK\n") + c.line + "\n");
        const ToolRun json = run({"-r", "0", "-f", "json"});
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(Json::parse(json.out)["clock_period_ns"], c.read_ns);
        EXPECT_EQ(json.err, c.told ? "capmeter: LOGCH: the clock line '" + std::string(c.line) +
                                         "' is read as " + std::to_string(c.read_ns) +
                                         " ns, as the menu reads it; -c takes a period with "
                                         "decimals (-c 41.667)\n"
                                   : "");
    }
    // With -c LOGCH is not read at all.
    write_file(dir.file("LOGCH"), "$CLK\n41.667\n");
    EXPECT_EQ(run({"-r", "0", "-c", "41.667"}).err, "");
}

// A file of /proc has the size 0 and holds bytes: it is read to its end
// (its text is no capture: no markers), where an empty file is empty.
TEST_F(Messages, FileOfSizeZeroIsReadToItsEnd) {
    write_file(dir.file("empty.bin"), "");
    const ToolRun empty = run({"-r", "0", "-c", "10", "-f", "json", "empty.bin"});
    EXPECT_EQ(empty.status, 4);
    EXPECT_EQ(Json::parse(empty.out)["message"], kCliUnreadable + ": is empty");
    const ToolRun proc = run({"-r", "0", "-c", "10", "-f", "json", "/proc/self/status"});
    EXPECT_EQ(proc.status, 5) << proc.err;
    EXPECT_EQ(Json::parse(proc.out)["error"], "markers-missing");
}

// Ctrl-C at a terminal: the terminal shows "^C" without a line end, and
// the final counts begin on a line of their own after it.
TEST_F(Messages, FinalCountsAfterCtrlCOnALineOfTheirOwn) {
    write_file(dir.file("LOGCH"), clock_file(10));
    write_file(dir.file("tmp_vexo.bin"), kWorkedCapture);
    SessionOptions options;
    options.arguments = {"-r", "0", "--watch", "--limits", ":10pF", "tmp_vexo.bin"};
    PtySession session(dir.path(), options);
    ASSERT_TRUE(
        session.wait_for_output_ending("counts: bin 1: 1, low: 0, high: 0, between: 0, "
                                       "failed: 0\n"))
        << session.output();
    session.type_raw("\x03");
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    // Between the counts after the record and the final ones: the line end
    // the tool adds after the terminal's echo of the key ("^C" where the
    // terminal shows control keys so).
    const std::string& out = session.output();
    const std::string counts = "counts: bin 1: 1, low: 0, high: 0, between: 0, failed: 0\n";
    const size_t last = out.rfind(counts);
    const size_t before = out.rfind(counts, last - 1);
    ASSERT_NE(before, std::string::npos) << out;
    const std::string between = out.substr(before + counts.size(), last - before - counts.size());
    EXPECT_TRUE(between == "\n" || between == "^C\n") << out;
}
