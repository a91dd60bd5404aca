// Parts exactly on a bin limit, through the real tool: each built-in range
// at its own calibration points and tolerances whose limits are exact
// decimals are judged in the bin, in text, json and csv alike, where the
// doubles of the arithmetic lie a hair outside.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"

namespace {

using Json = nlohmann::json;

class ExactLimits : public ToolFolderTest {
   protected:
    // A capture whose delay is delay samples.
    void part(int delay) {
        write_file(dir.file("part.bin"),
                   make_capture(delay + 40, {{10, 0x0100}, {10 + delay, 0x1000}}));
    }
    ToolRun run(std::vector<std::string> args) { return run_tool(dir.path(), args); }
};

// The text report's last line before the empty one: the judgement.
std::string judgement_line(const std::string& text) {
    const size_t end = text.rfind("\n\n");
    const size_t start = text.rfind('\n', end - 1);
    return text.substr(start + 1, end - start - 1);
}

}  // namespace

TEST_F(ExactLimits, PartOnALimitIsInInEveryFormat) {
    struct Case {
        const char* range;
        const char* clock;
        int delay;                      // samples
        std::vector<std::string> bins;  // the bin options
        int bin;                        // 0: out of bins
        const char* out;                // how it is out, or ""
    };
    const std::vector<std::string> r0_tolerance = {"--nominal", "10pF", "--tolerance", "2%"};
    const Case cases[] = {
        // Each built-in range at both calibration points (1 ns a sample),
        // against a limit on either side.
        {"0", "1", 1035, {"--limits", ":10pF"}, 1, ""},
        {"0", "1", 1035, {"--limits", "10pF:"}, 1, ""},
        {"0", "1", 4590, {"--limits", ":100pF"}, 1, ""},
        {"0", "1", 4590, {"--limits", "0.1nF:"}, 1, ""},
        {"1", "1", 917, {"--limits", ":1nF"}, 1, ""},
        {"1", "1", 917, {"--limits", "1000pF:"}, 1, ""},
        {"1", "1", 792000, {"--limits", ":1uF"}, 1, ""},
        {"1", "1", 792000, {"--limits", "1000000:"}, 1, ""},
        {"2", "1", 917, {"--limits", ":1"}, 1, ""},
        {"2", "1", 917, {"--limits", "1pF:"}, 1, ""},
        {"2", "1", 365 * 10, {"--limits", ":56"}, 1, ""},
        {"2", "10", 365, {"--limits", ":56"}, 1, ""},
        {"2", "10", 365, {"--limits", "56pF:"}, 1, ""},
        // One sample past the point is out.
        {"2", "10", 366, {"--limits", ":56"}, 0, "high"},
        {"2", "10", 364, {"--limits", "56pF:"}, 0, "low"},
        // 10 pF - 2 % and + 2 % are 9.8 and 10.2 pF exactly; at 0.1 ns a
        // sample range 0 reaches both.
        {"0", "0.1", 10271, r0_tolerance, 1, ""},
        {"0", "0.1", 10429, r0_tolerance, 1, ""},
        {"0", "0.1", 10270, r0_tolerance, 0, "low"},
        {"0", "0.1", 10430, r0_tolerance, 0, "high"},
        {"0", "0.1", 10271, {"--nominal", "10pF", "--tolerance", "-2%:+0.5pF"}, 1, ""},
        {"0", "0.1", 10271, {"--limits", "9.8pF:10pF"}, 1, ""},
    };
    for (const Case& c : cases) {
        part(c.delay);
        std::vector<std::string> args = {"-r", c.range, "-c", c.clock};
        args.insert(args.end(), c.bins.begin(), c.bins.end());
        args.push_back("part.bin");
        const std::string what = std::string("range ") + c.range + ", " + std::to_string(c.delay) +
                                 " samples, " + c.bins.back();
        const int status = c.bin == 0 ? 8 : 0;

        const ToolRun text = run(args);
        EXPECT_EQ(text.status, status) << what;
        const std::string line = judgement_line(text.out);
        if (c.bin == 0) {
            EXPECT_EQ(line, std::string("out of bins: ") + c.out) << what;
        } else {
            EXPECT_EQ(line.rfind("bin 1 (", 0), 0u) << what << ": " << line;
        }

        args.insert(args.begin(), {"-f", "json"});
        const ToolRun json = run(args);
        EXPECT_EQ(json.status, status) << what;
        const Json record = Json::parse(json.out);
        EXPECT_EQ(record["pass"], c.bin != 0) << what;
        if (c.bin == 0) {
            EXPECT_TRUE(record["bin"].is_null()) << what;
            EXPECT_EQ(record["out"], c.out) << what;
        } else {
            EXPECT_EQ(record["bin"], c.bin) << what;
            EXPECT_TRUE(record["out"].is_null()) << what;
        }

        args[1] = "csv";
        const ToolRun csv = run(args);
        EXPECT_EQ(csv.status, status) << what;
        const std::string row = csv.out.substr(csv.out.find('\n') + 1);
        const std::string tail = c.bin == 0 ? std::string(",false,") + c.out + ",\n" : "1,true,,\n";
        ASSERT_GE(row.size(), tail.size()) << what;
        EXPECT_EQ(row.substr(row.size() - tail.size()), tail) << what;
    }
}

// With --cycles the mean is judged: two cycles of 364 and 366 samples on
// range 2 at 10 ns average 365, 56 pF exactly; each csv row is judged on
// its own cycle.
TEST_F(ExactLimits, MeanOfCyclesOnALimitIsIn) {
    write_file(dir.file("cycles.bin"),
               make_capture(1000, {{10, 0x0100}, {374, 0x1000}, {500, 0x0100}, {866, 0x1000}}));
    const std::vector<std::string> args = {"-r", "2", "-c", "10", "--cycles", "--limits", ":56"};
    std::vector<std::string> text_args = args;
    text_args.push_back("cycles.bin");
    const ToolRun text = run(text_args);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("bin 1 (at most 56 pF): mean 56.00 pF\n"), std::string::npos)
        << text.out;

    std::vector<std::string> csv_args = args;
    csv_args.insert(csv_args.end(), {"-f", "csv", "cycles.bin"});
    const ToolRun csv = run(csv_args);
    EXPECT_EQ(csv.out,
              "capture,cycle,start_sample,end_sample,delay_samples,delay_ns,capacitance_pf,"
              "uncertainty_pf,bin,pass,out,error\n"
              "cycles.bin,1,10,374,364,3640.0,55.79875594584706,0.16431508214791415,1,true,,\n"
              "cycles.bin,2,500,866,366,3660.0,56.20124405415295,0.16431508214791415,,false,"
              "high,\n");
}
