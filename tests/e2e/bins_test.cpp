// Sorting parts through the real tool: the judgement in text, JSON and CSV,
// the counts of a batch, exit status 8 in the order of the failures, and
// the usage errors of the bin options.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"

namespace {

using Json = nlohmann::json;

// Slot 1 at a 1 ns clock gives 10 ns per pF through 0: a delay of N samples
// is N / 10 pF, the double nearest to that decimal, so a part can lie
// exactly on a limit written in decimals.
class Sorting : public ToolFolderTest {
   protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        write_file(dir.file("LOGCH"), clock_file(1));
        write_file(dir.file("cap_tbl.txt"), table_block(1, "bins", "1", "10", "100", "1000"));
    }
    // A capture named name whose delay is delay samples.
    void part(const std::string& name, int delay) {
        write_file(dir.file(name), make_capture(delay + 40, {{10, 0x0100}, {10 + delay, 0x1000}}));
    }
    // c.bin: three cycles of 95, 100 and 108 samples.
    void write_three_cycles() {
        write_file(dir.file("c.bin"), make_capture(600, {{10, 0x0100},
                                                         {105, 0x1000},
                                                         {200, 0x0100},
                                                         {300, 0x1000},
                                                         {400, 0x0100},
                                                         {508, 0x1000}}));
    }
    ToolRun run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-r", "1"});
        return run_tool(dir.path(), args);
    }
};

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == at) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

}  // namespace

TEST_F(Sorting, EachPartJudgedInEveryFormat) {
    struct Case {
        std::vector<std::string> bins;
        int delay;
        const char* line;  // the text line, UTF-8
    };
    const std::vector<std::string> tolerances = {"--nominal", "10pF", "--tolerance", "1%,2%"};
    const std::vector<std::string> asymmetric = {"--nominal", "10", "--tolerance", "-2%:+5%"};
    const std::vector<std::string> unbounded = {"--limits", ":5pF,20pF:"};
    const std::vector<std::string> overlapping = {"--limits", "9:11,9.5:10.5,3:4"};
    const Case cases[] = {
        {tolerances, 100, "bin 1 (±1%)"},
        {tolerances, 99, "bin 1 (±1%)"},  // exactly on the limits: inclusive
        {tolerances, 101, "bin 1 (±1%)"},
        {tolerances, 98, "bin 2 (±2%)"},
        {tolerances, 102, "bin 2 (±2%)"},
        {tolerances, 97, "out of bins: low"},
        {tolerances, 103, "out of bins: high"},
        {{"--nominal", "10", "--tolerance", "5"}, 105, "bin 1 (±5%)"},
        {{"--nominal", "0.01nF", "--tolerance", "0.5pF,0.001nF"}, 95, "bin 1 (±0.5 pF)"},
        {{"--nominal", "0.01nF", "--tolerance", "0.5pF,0.001nF"}, 110, "bin 2 (±0.001 nF)"},
        {{"--nominal", "10pF", "--tolerance", "0.5pF"}, 94, "out of bins: low"},
        {asymmetric, 98, "bin 1 (-2% to +5%)"},
        {asymmetric, 105, "bin 1 (-2% to +5%)"},
        {asymmetric, 97, "out of bins: low"},
        {asymmetric, 106, "out of bins: high"},
        {{"--nominal", "10", "--tolerance=+1%:+3%"}, 102, "bin 1 (+1% to +3%)"},
        {{"--limits", "9.5pF:10.5pF"}, 95, "bin 1 (9.5 pF to 10.5 pF)"},
        {{"--limits", "0.0095nF:0.0105nF"}, 106, "out of bins: high"},
        {unbounded, 1, "bin 1 (at most 5 pF)"},
        {unbounded, 50, "bin 1 (at most 5 pF)"},
        {unbounded, 1990, "bin 2 (at least 20 pF)"},
        {unbounded, 100, "out of bins: between"},
        {overlapping, 100, "bin 1 (9 pF to 11 pF)"},  // in two bins: the first wins
        {overlapping, 35, "bin 3 (3 pF to 4 pF)"},
        {overlapping, 50, "out of bins: between"},
        {overlapping, 29, "out of bins: low"},
        {overlapping, 111, "out of bins: high"},
    };
    for (const Case& c : cases) {
        const std::string what = c.bins.back() + " at " + std::to_string(c.delay);
        part("p.bin", c.delay);
        const bool in_bin = c.line[0] == 'b';
        const int status = in_bin ? 0 : 8;
        std::vector<std::string> args = c.bins;
        args.push_back("p.bin");

        const ToolRun text = run(args);
        EXPECT_EQ(text.status, status) << what << text.err;
        EXPECT_EQ(text.out, bins_slot_report(c.delay) + sjis(c.line) + "\n\n") << what;

        args.insert(args.end(), {"-f", "json"});
        const ToolRun json = run(args);
        EXPECT_EQ(json.status, status) << what;
        const Json record = Json::parse(json.out);
        const std::string line = c.line;
        EXPECT_EQ(record["pass"], in_bin) << what;
        EXPECT_EQ(record["bin"], in_bin ? Json(line[4] - '0') : Json(nullptr)) << what;
        EXPECT_EQ(record["out"], in_bin ? Json(nullptr) : Json(line.substr(13))) << what;

        args.back() = "csv";
        const ToolRun csv = run(args);
        EXPECT_EQ(csv.status, status) << what;
        const std::vector<std::string> rows = split(csv.out, '\n');
        ASSERT_EQ(rows.size(), 3u) << csv.out;
        EXPECT_EQ(rows[0].substr(rows[0].find(",capacitance_pf,")),
                  ",capacitance_pf,uncertainty_pf,bin,pass,out,error");
        const std::vector<std::string> fields = split(rows[1], ',');
        ASSERT_EQ(fields.size(), 16u) << rows[1];
        EXPECT_EQ(fields[12], in_bin ? line.substr(4, 1) : "") << what;
        EXPECT_EQ(fields[13], in_bin ? "true" : "false") << what;
        EXPECT_EQ(fields[14], in_bin ? "" : line.substr(13)) << what;
        EXPECT_EQ(fields[15], "") << what;
    }
}

// Three cycles of 95, 100 and 108 samples: a mean of 10.1 pF is judged for
// the status and in text and JSON, while each CSV row is judged on its own.
TEST_F(Sorting, CyclesJudgeTheMeanAndEachCsvRowItsOwn) {
    write_three_cycles();
    const ToolRun text = run({"--cycles", "--limits", "9.9:10.5", "c.bin"});
    EXPECT_EQ(text.status, 0);
    const std::string summary = "Capacitance mean= 10.100 pF";
    ASSERT_NE(text.out.find(summary), std::string::npos) << text.out;
    // The line names the value it judged: the mean, not cycle 1's figure.
    const std::string line = "\n\nbin 1 (9.9 pF to 10.5 pF): mean 10.10 pF\n\n";
    EXPECT_EQ(text.out.substr(text.out.size() - line.size()), line);

    const ToolRun json = run({"--cycles", "--limits", "9.9:10.5", "-f", "json", "c.bin"});
    const Json record = Json::parse(json.out);
    EXPECT_EQ(record["bin"], 1);
    EXPECT_EQ(record["pass"], true);
    EXPECT_TRUE(record.contains("cycles"));

    const ToolRun csv = run({"--cycles", "--limits", "9.9:10.5", "-f", "csv", "c.bin"});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out,
              "capture,cycle,start_sample,end_sample,delay_samples,delay_ns,capacitance_pf,"
              "uncertainty_pf,bin,pass,out,error\n"
              "c.bin,1,10,105,95,95.0,9.5,0.08164965809277261,,false,low,\n"
              "c.bin,2,200,300,100,100.0,10.0,0.08164965809277261,1,true,,\n"
              "c.bin,3,400,508,108,108.0,10.8,0.08164965809277261,,false,high,\n");
    // The rows are as found; the mean out of its bins fails the part.
    const ToolRun narrow = run({"--cycles", "--limits", "9:10", "-f", "csv", "c.bin", "gone.bin"});
    EXPECT_EQ(narrow.status, 8);
    EXPECT_NE(narrow.out.find("c.bin,2,200,300,100,100.0,10.0,0.08164965809277261,1,true,,\n"),
              std::string::npos);
    EXPECT_NE(narrow.out.find("gone.bin,,,,,,,,,,,capture-unreadable\n"), std::string::npos);
}

TEST_F(Sorting, BatchCountsAfterTheLastCapture) {
    part("a.bin", 100);
    part("b.bin", 120);
    part("c.bin", 99);
    part("d.bin", 10);
    part("e.bin", 102);
    write_file(dir.file("m.bin"), make_capture(50, {{5, 0x0100}}));
    const std::vector<std::string> bins = {"--nominal", "10pF", "--tolerance", "1%,2%"};
    std::vector<std::string> args = bins;
    args.insert(args.end(), {"a.bin", "b.bin", "gone.bin", "c.bin", "d.bin", "m.bin", "e.bin"});
    const ToolRun text = run(args);
    EXPECT_EQ(text.status, 8);
    EXPECT_EQ(text.out, "==> a.bin <==\n" + bins_slot_report(100) + sjis("bin 1 (±1%)\n\n") +
                            "==> b.bin <==\n" + bins_slot_report(120) + "out of bins: high\n\n" +
                            "==> c.bin <==\n" + bins_slot_report(99) + sjis("bin 1 (±1%)\n\n") +
                            "==> d.bin <==\n" + bins_slot_report(10) + "out of bins: low\n\n" +
                            "==> e.bin <==\n" + bins_slot_report(102) + sjis("bin 2 (±2%)\n\n") +
                            "counts: bin 1: 2, bin 2: 1, low: 1, high: 1, between: 0, failed: 2\n");
    EXPECT_EQ(text.err, "capmeter: gone.bin: " + kCliUnreadable +
                            ": no such file\ncapmeter: m.bin: " + kCliMarkersMissing +
                            "; the end bit 12 is never set in this capture (bits set: 8): pick the "
                            "markers with --start-bit and --end-bit\n");

    // Counts are text's alone; a failed capture has no judgement.
    args.insert(args.end(), {"-f", "json"});
    const ToolRun json = run(args);
    std::vector<std::string> lines = split(json.out, '\n');
    ASSERT_EQ(lines.size(), 8u);
    const Json gone = Json::parse(lines[2]);
    EXPECT_EQ(gone, (Json{{"capture", "gone.bin"},
                          {"range", 1},
                          {"bin", nullptr},
                          {"pass", nullptr},
                          {"out", nullptr},
                          {"error", "capture-unreadable"},
                          {"message", kCliUnreadable + ": no such file"}}));
    EXPECT_EQ(Json::parse(lines[1])["out"], "high");

    // One capture has no counts line.
    const ToolRun one = run({"--limits", "1:2", "a.bin"});
    EXPECT_EQ(one.out, bins_slot_report(100) + "out of bins: high\n\n");
}

// Guarded acceptance at the edges of a limit: one pair's U here is
// 2 x (1 ns / sqrt 6) / 10 ns a pF = 0.0816 pF.
TEST_F(Sorting, GuardedBinsJudgeTheWholeInterval) {
    struct Case {
        std::vector<std::string> options;
        int delay;
        const char* simple;   // the text line by value
        const char* guarded;  // and by the interval
    } cases[] = {
        {{"--limits", "9.9:10.1"}, 100, "bin 1 (9.9 pF to 10.1 pF)", "bin 1 (9.9 pF to 10.1 pF)"},
        {{"--limits", "9.95:10.05"},
         100,
         "bin 1 (9.95 pF to 10.05 pF)",
         "out of bins: indeterminate"},
        {{"--limits", "9.95:10.05,9.9:10.1"},
         100,
         "bin 1 (9.95 pF to 10.05 pF)",
         "bin 2 (9.9 pF to 10.1 pF)"},
        {{"--limits", "9.9:10.1"}, 99, "bin 1 (9.9 pF to 10.1 pF)", "out of bins: indeterminate"},
        {{"--limits", "9.9:10.1"}, 98, "out of bins: low", "out of bins: low"},
        {{"--limits", ":9.5,10.5:"}, 100, "out of bins: between", "out of bins: between"},
        {{"--limits", "9.95:10.05", "--coverage", "1"},
         100,
         "bin 1 (9.95 pF to 10.05 pF)",
         "bin 1 (9.95 pF to 10.05 pF)"},
        {{"--nominal", "10pF", "--tolerance", "0.5%"},
         100,
         "bin 1 (±0.5%)",
         "out of bins: indeterminate"},
        {{"--nominal", "10pF", "--tolerance", "0.9%"}, 100, "bin 1 (±0.9%)", "bin 1 (±0.9%)"},
    };
    for (const Case& c : cases) {
        const std::string what = c.options[1] + " at " + std::to_string(c.delay);
        part("p.bin", c.delay);
        for (const char* decision : {"simple", "guarded"}) {
            SCOPED_TRACE(what + " " + decision);
            const std::string line = decision[0] == 's' ? c.simple : c.guarded;
            const bool in_bin = line[0] == 'b';
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"--decision", decision, "p.bin"});
            const ToolRun text = run(args);
            EXPECT_EQ(text.status, in_bin ? 0 : 8);
            const std::string tail = sjis(line) + "\n\n";
            ASSERT_GE(text.out.size(), tail.size()) << text.out;
            EXPECT_EQ(text.out.substr(text.out.size() - tail.size()), tail) << text.out;
            args.insert(args.end(), {"-f", "json"});
            const Json record = Json::parse(run(args).out);
            EXPECT_EQ(record["pass"], in_bin);
            EXPECT_EQ(record["out"], in_bin ? Json(nullptr) : Json(line.substr(13)));
            args.back() = "csv";
            const std::vector<std::string> fields = split(split(run(args).out, '\n')[1], ',');
            ASSERT_EQ(fields.size(), 16u);
            EXPECT_EQ(fields[14], in_bin ? "" : line.substr(13));
        }
    }

    // A batch counts the indeterminate parts; the status is 8.
    part("a.bin", 100);
    part("b.bin", 99);
    part("c.bin", 97);
    const ToolRun batch =
        run({"--limits", "9.9:10.1", "--decision", "guarded", "a.bin", "b.bin", "c.bin"});
    EXPECT_EQ(batch.status, 8);
    const std::string counts =
        "counts: bin 1: 1, low: 1, high: 0, between: 0, indeterminate: 1, failed: 0\n";
    EXPECT_EQ(batch.out.substr(batch.out.size() - counts.size()), counts) << batch.out;

    // With --cycles the mean and its U with the cycles' scatter: delays of
    // 95, 100 and 108 ns, a mean of 10.1 pF and U = 2 x sqrt(1/6 +
    // 43/3) ns / 10 = 0.76 pF. Each csv row is judged on its own U.
    write_three_cycles();
    const Json wide = Json::parse(
        run({"--cycles", "--limits", "9.9:10.5", "--decision", "guarded", "-f", "json", "c.bin"})
            .out);
    EXPECT_EQ(wide["out"], "indeterminate");
    EXPECT_NEAR(wide["cycles"]["capacitance_pf"]["expanded_uncertainty"].get<double>(),
                2 * std::sqrt(1.0 / 6 + 43.0 / 3) / 10, 1e-12);
    EXPECT_EQ(Json::parse(run({"--cycles", "--limits", "9.3:10.9", "--decision", "guarded", "-f",
                               "json", "c.bin"})
                              .out)["bin"],
              1);
    const ToolRun rows =
        run({"--cycles", "--limits", "9.9:10.5", "--decision", "guarded", "-f", "csv", "c.bin"});
    EXPECT_EQ(rows.status, 8);
    EXPECT_NE(rows.out.find("c.bin,2,200,300,100,100.0,10.0,0.08164965809277261,1,true,,\n"),
              std::string::npos)
        << rows.out;
}

// The first failure's status in the order the captures were given, a part
// out of bins being one.
TEST_F(Sorting, StatusOfTheFirstFailure) {
    part("in.bin", 100);
    part("out.bin", 200);
    write_file(dir.file("m.bin"), make_capture(50, {{5, 0x0100}}));
    const struct {
        std::vector<std::string> captures;
        int status;
    } cases[] = {
        {{"in.bin", "in.bin"}, 0},    {{"in.bin", "out.bin", "gone.bin"}, 8},
        {{"gone.bin", "out.bin"}, 4}, {{"in.bin", "m.bin", "out.bin"}, 5},
        {{"out.bin", "m.bin"}, 8},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--limits", "9:11", "-f", "json"};
        args.insert(args.end(), c.captures.begin(), c.captures.end());
        EXPECT_EQ(run(args).status, c.status) << c.captures[1];
    }
    // Without bins nothing is judged: the same parts all measure.
    EXPECT_EQ(run({"in.bin", "out.bin"}).status, 0);
    EXPECT_EQ(run({"out.bin", "-f", "json"}).out.find("\"bin\""), std::string::npos);
}

TEST_F(Sorting, UsageErrors) {
    part("p.bin", 100);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--tolerance", "1%"},
         "--tolerance needs --nominal, the value the tolerances are taken around"},
        {{"--nominal", "10pF"}, "--nominal needs --tolerance, the bins around it"},
        {{"--nominal", "10pF", "--tolerance", "1%", "--limits", "9:11"},
         "give the bins either as --nominal with --tolerance or as --limits, not both"},
        {{"--limits", "9:11", "--tolerance", "1%"},
         "give the bins either as --nominal with --tolerance or as --limits, not both"},
        {{"--limits", "1:2,2:3,3:4,4:5,5:6,6:7,7:8,8:9,9:10,10:11"},
         "--limits gives 10 bins; there can be at most 9"},
        {{"--nominal", "10", "--tolerance", "1,2,3,4,5,6,7,8,9,10"},
         "--tolerance gives 10 bins; there can be at most 9"},
        {{"--limits", "9:11,12pF:0.011nF"},
         "--limits: bin 2 (12pF:0.011nF) has its low limit above its high"},
        {{"--nominal", "10", "--tolerance", "+5%:-2%"},
         "--tolerance: bin 1 (+5%:-2%) has its low limit above its high"},
        {{"--limits", ":"}, "--limits: ':' has no limit on either side"},
        {{"--limits", "9:11,"}, "--limits: bin 2 is empty in '9:11,'"},
        {{"--limits", "9-11"},
         "--limits: '9-11' is not LO:HI (capacitances with an optional unit pF, nF or uF, an "
         "empty side unbounded)"},
        {{"--nominal", "ten", "--tolerance", "1%"},
         "--nominal: 'ten' is not a capacitance (a number with an optional unit pF, nF or uF)"},
        {{"--nominal", "10", "--tolerance", "2%:5%"},
         "--tolerance: '2%:5%' is not a tolerance (a percentage such as 1% (or a bare 1), a "
         "capacitance such as 0.5pF, or low and high deviations with their signs such as "
         "-2%:+5%)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("p.bin");
        const ToolRun usage = run(args);
        EXPECT_EQ(usage.status, 2) << c.message;
        EXPECT_EQ(usage.out, "");
        EXPECT_EQ(usage.err, std::string("capmeter: ") + c.message +
                                 "\nRun 'capmeter --help' for the options.\n");
    }
    const ToolRun listing = run_tool(dir.path(), {"--list-ranges", "--limits", "1:2"});
    EXPECT_EQ(listing.status, 2);
    EXPECT_NE(listing.err.find("do not go with --list-ranges"), std::string::npos);
    EXPECT_EQ(run({"--limits"}).status, 2);
}
