// Several parts in one capture through the real tool: a fixture's capture
// of eight parts with known delays in every format, the records of one end
// marker exactly as they always were, a part missing its end, a slot a
// part, pairs of start and end with their own cycles, bins and counts over
// parts, VCD signals by name, the watch's records, the usage errors, and
// the pictures read back.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"
#include "support/svg_check.h"

namespace {

using Json = nlohmann::json;

std::vector<Json> records(const std::string& lines) {
    std::vector<Json> out;
    size_t from = 0;
    while (from < lines.size()) {
        const size_t end = lines.find('\n', from);
        out.push_back(Json::parse(lines.substr(from, end - from)));
        from = end + 1;
    }
    return out;
}

// 16-bit samples: the drive line on bit 0 (and bits 1 to 7 for pairs), the
// ends on bits 8 to 15. A part's end is a level from its delay on; a
// negative delay never comes.
struct Fixture {
    int64_t count = 400;
    int64_t start = 10;
    std::vector<int> delays;

    std::string bytes() const {
        std::string s(static_cast<size_t>(count) * 2, '\0');
        for (int64_t i = start; i < count; ++i) s[2 * static_cast<size_t>(i)] |= 0x01;
        for (size_t k = 0; k < delays.size(); ++k) {
            if (delays[k] < 0) continue;
            for (int64_t i = start + delays[k]; i < count; ++i) {
                s[2 * static_cast<size_t>(i) + 1] |= static_cast<char>(1 << k);
            }
        }
        return s;
    }
};

const std::vector<int> kEightDelays = {15, 32, 47, 60, 78, 91, 105, 123};
const char kEightEnds[] = "8,9,10,11,12,13,14,15";

// Slot 1 at a 1 ns clock gives 10 ns per pF through 0: a delay of N
// samples is N / 10 pF; slot 2 gives 20 ns per pF.
class Parts : public ToolFolderTest {
   protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        write_file(dir.file("LOGCH"), clock_file(1));
        write_file(dir.file("cap_tbl.txt"), table_block(1, "bins", "1", "10", "100", "1000") +
                                                table_block(2, "twice", "1", "20", "100", "2000"));
        write_file(dir.file("eight.bin"), Fixture{400, 10, kEightDelays}.bytes());
    }
    ToolRun run(const std::vector<std::string>& args) { return run_tool(dir.path(), args); }
};

}  // namespace

TEST_F(Parts, EightPartsInEveryFormat) {
    const std::vector<std::string> base = {"-r", "1", "--start-bit", "0", "--end-bit", kEightEnds};
    std::vector<std::string> args = base;
    args.insert(args.end(), {"-f", "json", "eight.bin"});
    const ToolRun json = run(args);
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<Json> lines = records(json.out);
    ASSERT_EQ(lines.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        const Json& r = lines[k];
        EXPECT_EQ(r["capture"], "eight.bin");
        EXPECT_EQ(r["channel"], std::to_string(8 + k));
        EXPECT_EQ(r["start_sample"], 10);
        EXPECT_EQ(r["delay_samples"], kEightDelays[k]);
        EXPECT_NEAR(r["capacitance_pf"].get<double>(), kEightDelays[k] / 10.0, 1e-9);
    }
    // The channel right after the capture.
    EXPECT_EQ(json.out.find("{\"capture\":\"eight.bin\",\"channel\":\"8\",\"range\":1,"), 0u);

    args = base;
    args.insert(args.end(), {"-f", "csv", "eight.bin"});
    const ToolRun csv = run(args);
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::string want =
        "capture,channel,range,name,clock_period_ns,slope_ns_per_pf,resolution_pf,start_sample,"
        "end_sample,delay_samples,delay_ns,capacitance_pf,uncertainty_pf,error\n";
    // One sample of 1 ns is 0.1 pF on slot 1: U = 2 x 0.1 / sqrt(6) pF.
    const std::string u = Json(2 * 0.1 / std::sqrt(6.0)).dump();
    for (size_t k = 0; k < 8; ++k) {
        const int d = kEightDelays[k];
        want += "eight.bin," + std::to_string(8 + k) + ",1,bins,1,10.0,0.1,10," +
                std::to_string(10 + d) + "," + std::to_string(d) + "," + std::to_string(d) + ".0," +
                Json(d / 10.0).dump() + "," + u + ",\n";
    }
    EXPECT_EQ(csv.out, want);

    args = base;
    args.push_back("eight.bin");
    const ToolRun text = run(args);
    ASSERT_EQ(text.status, 0) << text.err;
    std::string reports, summary;
    for (size_t k = 0; k < 8; ++k) {
        char pf[32];
        snprintf(pf, sizeof pf, "%.2f", kEightDelays[k] / 10.0);
        reports += "channel " + std::to_string(8 + k) + "\n" + bins_slot_report(kEightDelays[k]);
        summary += "channel " + std::to_string(8 + k) + ": " + pf + " pF, U= 0.082 pF\n";
    }
    EXPECT_EQ(text.out, reports + summary + "\n");
}

// One end marker, given or not and as a list of one: the records of today.
TEST_F(ToolFolderTest, OneEndMarkerWritesAsBefore) {
    const std::string json =
        "{\"capture\":\"tmp_vexo.bin\",\"range\":0,\"name\":\"56KΩ /0.5pF-1000pF\","
        "\"clock_period_ns\":10,\"slope_ns_per_pf\":39.5,\"resolution_pf\":0.25316455696202533,"
        "\"start_sample\":10,\"end_sample\":110,\"delay_samples\":100,\"delay_ns\":1000.0,"
        "\"capacitance_pf\":9.113924050632912,\"uncertainty\":{\"expanded_pf\":0.20670799517157623,"
        "\"k\":2,\"delay_pf\":0.10335399758578812,\"calibration_pf\":null,"
        "\"calibration_stated\":false}}\n";
    const std::string csv =
        "capture,range,name,clock_period_ns,slope_ns_per_pf,resolution_pf,start_sample,end_sample,"
        "delay_samples,delay_ns,capacitance_pf,uncertainty_pf,error\ntmp_vexo.bin,0,56KΩ "
        "/0.5pF-1000pF,10,39.5,0.25316455696202533,10,110,100,1000.0,9.113924050632912,"
        "0.20670799517157623,\n";
    for (const std::vector<std::string>& ends : {std::vector<std::string>{},
                                                 {"--end-bit", "12"},
                                                 {"--end-bit", "12", "--start-bit", "8"}}) {
        for (const auto& [format, want] : {std::pair{"json", json}, std::pair{"csv", csv}}) {
            std::vector<std::string> args = {"-r", "0", "-f", format};
            args.insert(args.end(), ends.begin(), ends.end());
            const ToolRun t = run_tool(dir.path(), args);
            EXPECT_EQ(t.status, 0) << t.err;
            EXPECT_EQ(t.out, want) << format;
        }
        std::vector<std::string> args = {"-r", "0"};
        args.insert(args.end(), ends.begin(), ends.end());
        EXPECT_EQ(run_tool(dir.path(), args).out, kSlot0Head + kWorkedCliResult);
    }
}

// A part whose end never comes fails alone with status 5; a part on a
// slot not registered fails alone with status 3; the others are measured,
// each on its own slot; the status is the first failure's in part order.
TEST_F(Parts, AMissingEndAndASlotAPart) {
    write_file(dir.file("three.bin"), Fixture{300, 10, {40, -1, 60}}.bytes());
    const ToolRun t =
        run({"-r", "1,2,7", "--start-bit", "0", "--end-bit", "8,9,10", "-f", "json", "three.bin"});
    EXPECT_EQ(t.status, 5);
    const std::vector<Json> lines = records(t.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["range"], 1);
    EXPECT_EQ(lines[0]["slope_ns_per_pf"], 10.0);
    EXPECT_NEAR(lines[0]["capacitance_pf"].get<double>(), 4.0, 1e-9);
    EXPECT_EQ(lines[1]["range"], 2);
    EXPECT_EQ(lines[1]["error"], "markers-missing");
    EXPECT_EQ(lines[2]["range"], 7);
    EXPECT_EQ(lines[2]["error"], "range-not-registered");
    EXPECT_NE(t.err.find("three.bin: channel 9: "), std::string::npos) << t.err;

    // The slot a part in text; the summary names each failure.
    const ToolRun text =
        run({"-r", "2,1,1", "--start-bit", "0", "--end-bit", "8,9,10", "three.bin"});
    EXPECT_EQ(text.status, 5);
    EXPECT_NE(text.out.find("channel 8\n2, R=twice\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("channel 8: 2.00 pF, U= 0.041 pF\nchannel 9: markers-missing\n"
                            "channel 10: 6.00 pF, U= 0.082 pF\n"),
              std::string::npos)
        << text.out;
    // A slot not registered for every part fails them all, a record each.
    const ToolRun none =
        run({"-r", "7", "--start-bit", "0", "--end-bit", "8,9", "-f", "csv", "three.bin"});
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.out.substr(none.out.find('\n') + 1),
              "three.bin,8,7,,,,,,,,,,,range-not-registered\n"
              "three.bin,9,7,,,,,,,,,,,range-not-registered\n");
}

// A drive line a part (pairs), each part's cycles with counts of its own.
TEST_F(Parts, PairsWithCyclesOfTheirOwn) {
    std::string s(2 * 2000, '\0');
    const auto high = [&s](int bit, int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) s[2 * i + bit / 8] |= static_cast<char>(1 << bit % 8);
    };
    for (int c = 0; c < 10; ++c) {
        const int64_t at = 200 * c + 5;
        high(0, at, at + 40);
        high(8, at + 20 + c, at + 60);  // part 1: every charge, delay 20 + c
        high(1, at + 100, at + 140);
        if (c % 3 != 0) high(9, at + 130, at + 150);  // part 2: six of ten
    }
    write_file(dir.file("pairs.bin"), s);
    const ToolRun t = run({"-r", "1", "--start-bit", "0,1", "--end-bit", "8,9", "--cycles", "-f",
                           "json", "pairs.bin"});
    ASSERT_EQ(t.status, 0) << t.err;
    const std::vector<Json> lines = records(t.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["cycles"]["count"], 10);
    EXPECT_EQ(lines[0]["cycles"]["delay_ns"]["min"], 20.0);
    EXPECT_EQ(lines[0]["cycles"]["delay_ns"]["max"], 29.0);
    // Part 2's first charge has no end: its cycle 1 runs from that start
    // to the next charge's end, whose own start comes while it waits.
    EXPECT_EQ(lines[1]["cycles"]["count"], 6);
    EXPECT_EQ(lines[1]["cycles"]["incomplete"], 1);
    EXPECT_EQ(lines[1]["start_sample"], 105);
    EXPECT_EQ(lines[1]["delay_samples"], 230);
    // csv: a row a cycle, its channel after the capture.
    const ToolRun csv = run({"-r", "1", "--start-bit", "0,1", "--end-bit", "8,9", "--cycles", "-f",
                             "csv", "pairs.bin"});
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
              "capture,channel,cycle,start_sample,end_sample,delay_samples,delay_ns,"
              "capacitance_pf,uncertainty_pf,error");
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 17);
    EXPECT_NE(csv.out.find("\npairs.bin,9,2,505,535,30,30.0,3.0,0.08164965809277261,\n"),
              std::string::npos)
        << csv.out;
}

// Bins judge each part, counts count parts, status 8 when any is out.
TEST_F(Parts, BinsAndCountsOverParts) {
    write_file(dir.file("b.bin"), Fixture{300, 10, {40, 55, 90, -1}}.bytes());
    const ToolRun t = run({"-r", "1", "--start-bit", "0", "--end-bit", "8,9,10,11", "--limits",
                           "3.5pF:6pF", "b.bin", "eight.bin"});
    EXPECT_EQ(t.status, 8) << t.err;
    EXPECT_NE(t.out.find("channel 8: 4.00 pF, U= 0.082 pF, bin 1 (3.5 pF to 6 pF)\n"
                         "channel 9: 5.50 pF, U= 0.082 pF, bin 1 (3.5 pF to 6 pF)\n"
                         "channel 10: 9.00 pF, U= 0.082 pF, out of bins: high\n"
                         "channel 11: markers-missing\n\n"),
              std::string::npos)
        << t.out;
    EXPECT_NE(t.out.find("counts: bin 1: 4, low: 2, high: 1, between: 0, failed: 1"),
              std::string::npos)
        << t.out;
    const ToolRun json = run({"-r", "1", "--start-bit", "0", "--end-bit", "8,9,10,11", "--limits",
                              "3.5pF:6pF", "-f", "json", "b.bin"});
    const std::vector<Json> lines = records(json.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["bin"], 1);
    EXPECT_EQ(lines[2]["out"], "high");
    EXPECT_TRUE(lines[3]["bin"].is_null());
    // The first failure in part order: the part out of bins.
    EXPECT_EQ(json.status, 8);
}

// A VCD recording's parts by their signals' names, each record's channel
// the name as given.
TEST_F(Parts, VcdSignalsByName) {
    std::string vcd =
        "$timescale 1 ns $end\n$scope module fixture $end\n$var wire 1 ! drive $end\n";
    const std::vector<std::string> pads = {"pad A", "pad B", "pad C"};
    for (size_t k = 0; k < pads.size(); ++k) {
        vcd +=
            "$var wire 1 " + std::string(1, static_cast<char>('a' + k)) + " " + pads[k] + " $end\n";
    }
    vcd +=
        "$upscope $end\n$enddefinitions $end\n#0\n0!\n0a\n0b\n0c\n#5\n1!\n#35\n1c\n#47\n1a\n"
        "#80\n0!\n";
    write_file(dir.file("pads.vcd"), vcd);
    std::vector<std::string> args = {"-r", "1", "-f", "json", "--start-signal", "drive"};
    for (const std::string& pad : pads) args.insert(args.end(), {"--end-signal", pad});
    args.push_back("pads.vcd");
    const ToolRun t = run(args);
    EXPECT_EQ(t.status, 5);
    const std::vector<Json> lines = records(t.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["channel"], "pad A");
    EXPECT_EQ(lines[0]["delay_samples"], 42);
    EXPECT_EQ(lines[1]["channel"], "pad B");
    EXPECT_EQ(lines[1]["error"], "markers-missing");
    EXPECT_EQ(lines[2]["channel"], "pad C");
    EXPECT_EQ(lines[2]["delay_samples"], 30);
}

// The watch: a record a part for each capture it measures.
TEST_F(Parts, TheWatchGivesARecordAPart) {
    const ToolRun t = run({"-r", "1", "--start-bit", "0", "--end-bit", "8,9,10", "--watch",
                           "--count", "1", "-f", "json", "eight.bin"});
    EXPECT_EQ(t.status, 0) << t.err;
    const std::vector<Json> lines = records(t.out);
    ASSERT_EQ(lines.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(lines[k]["seq"], 1);
        EXPECT_EQ(lines[k]["channel"], std::to_string(8 + k));
        EXPECT_EQ(lines[k]["delay_samples"], kEightDelays[k]);
    }
    // A part's own failure in a watch's record names its channel.
    write_file(dir.file("open.bin"), Fixture{300, 10, {40, -1, 60}}.bytes());
    const ToolRun open = run({"-r", "1", "--start-bit", "0", "--end-bit", "8,9,10", "--watch",
                              "--count", "1", "-f", "csv", "open.bin"});
    EXPECT_EQ(open.status, 5);
    EXPECT_NE(open.out.find("\n1,"), std::string::npos) << open.out;
    EXPECT_NE(open.out.find(",open.bin,9,1,,,,,,,,,,,markers-missing\n"), std::string::npos)
        << open.out;
    EXPECT_NE(open.err.find("capmeter: open.bin: channel 9: "), std::string::npos) << open.err;
}

TEST_F(Parts, BadListsAreUsageErrorsThatNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        const char* names;  // in the message
    };
    const Case cases[] = {
        {{"--end-bit", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", "--input", "vcd"}, "--end-bit"},
        {{"--start-bit", "0", "--end-bit", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}, "--end-bit"},
        {{"--sample-bytes", "1", "--start-bit", "0", "--end-bit", "1,2,3,4,5,6,7,0"}, "--end-bit"},
        {{"--sample-bytes", "1", "--start-bit", "0,1,2,3,4", "--end-bit", "5,6,7,8,9"},
         "--end-bit"},
        {{"--start-bit", "0", "--end-bit", "8,9,8"}, "--end-bit 8"},
        {{"--start-bit", "0", "--end-bit", "8,9", "--end-bit", "9"}, "--end-bit 9"},
        {{"--start-bit", "0,1,0", "--end-bit", "8,9,10"}, "--start-bit 0"},
        {{"--start-bit", "9", "--end-bit", "8,9"}, "--start-bit 9"},
        {{"--end-bit", "8,,9"}, "--end-bit"},
        {{"--end-bit", "8,9,"}, "--end-bit"},
        {{"--end-bit", ",8"}, "--end-bit"},
        {{"--start-bit", "0,1", "--end-bit", "8,9,10"}, "--start-bit"},
        {{"--start-bit", "0,1"}, "--start-bit"},
        {{"--start-signal", "a", "--start-signal", "b", "--end-signal", "c", "x.vcd"},
         "--start-signal"},
        {{"--end-signal", "a", "--end-signal", "a", "x.vcd"}, "--end-signal a"},
        {{"--start-bit", "0", "--end-bit", "8,9", "-r", "1,2,1"}, "-r"},
        {{"--start-bit", "0", "-r", "1,2"}, "-r"},
        {{"-r", "1,,2"}, "--range"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "-r") == args.end()) {
            args.insert(args.begin(), {"-r", "1"});
        }
        std::string line;
        for (const std::string& a : args) line += a + " ";
        const ToolRun t = run(args);
        EXPECT_EQ(t.status, 2) << line;
        EXPECT_EQ(t.out, "") << line;
        EXPECT_NE(t.err.find(std::string("capmeter: ") + c.names), std::string::npos)
            << line << t.err;
    }
    const ToolRun calibrate = run({"--calibrate", "4", "--name", "R", "--start-bit", "0",
                                   "--end-bit", "8,9", "10pF=a.bin", "20pF=b.bin"});
    EXPECT_EQ(calibrate.status, 2);
    EXPECT_NE(calibrate.err.find("--calibrate"), std::string::npos) << calibrate.err;
}

// The picture of one capture's parts: a point a part named by its channel,
// their spread with --cycles, the bins' lines; of several captures a
// series a channel in colours and shapes of their own, named in the key.
TEST_F(Parts, PicturesOfParts) {
    const ToolRun one = run({"-r", "1", "--start-bit", "0", "--end-bit", kEightEnds, "--cycles",
                             "--limits", "3pF:8pF", "--plot", "one.svg", "eight.bin"});
    EXPECT_EQ(one.status, 8) << one.err;
    const XmlDocument doc = read_back_svg(whole_file(dir.file("one.svg")));
    expect_texts_inside_and_apart(doc, "one");
    EXPECT_TRUE(has_text(doc, "mean capacitance of the cycles of 8 parts of eight.bin"));
    const std::vector<const XmlElement*> marks = chart_marks(doc);
    ASSERT_EQ(marks.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_TRUE(has_text(doc, "channel " + std::to_string(8 + k))) << k;
        const std::string tip = title_of(doc, marks[k]);
        EXPECT_NE(tip.find("channel " + std::to_string(8 + k) + ": "), std::string::npos) << tip;
    }
    // Out: 1.5 pF below, 9.1 pF and up above.
    EXPECT_EQ(elements_of_class(doc, "path", "out-of-bins").size(), 4u);
    EXPECT_EQ(elements_of_class(doc, "line", "spread").size(), 0u);  // one cycle a part
    EXPECT_EQ(elements_of_class(doc, "line", "bin-limit").size(), 2u);

    write_file(dir.file("b.bin"), Fixture{300, 10, {40, 55, 90, -1, 12, 13, 14, 15}}.bytes());
    const ToolRun two = run({"-r", "1", "--start-bit", "0", "--end-bit", kEightEnds, "--plot",
                             "two.svg", "eight.bin", "b.bin"});
    EXPECT_EQ(two.status, 5) << two.err;
    const XmlDocument batch = read_back_svg(whole_file(dir.file("two.svg")));
    expect_texts_inside_and_apart(batch, "two");
    EXPECT_TRUE(has_text(batch, "capacitance of 2 captures"));
    const std::vector<const XmlElement*> points = chart_marks(batch);
    ASSERT_EQ(points.size(), 16u);
    std::set<std::string> looks;
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_TRUE(has_text(batch, "channel " + std::to_string(8 + k))) << k;
        const XmlElement* p = points[k];
        looks.insert(p->name + " " + p->attributes.at("fill"));
        // A capture's parts at its number.
        EXPECT_EQ(title_of(batch, p).rfind("#1 eight.bin (channel " + std::to_string(8 + k), 0),
                  0u);
    }
    EXPECT_EQ(looks.size(), 8u);
}
