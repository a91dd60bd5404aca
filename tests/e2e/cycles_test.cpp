// Every cycle and the picture through the real tool: the summary lines
// after cycle 1's report, the JSON fields, the CSV rows, and the SVG file
// --plot writes or, when it cannot or must not, leaves unwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"
#include "support/svg_check.h"

namespace {

using Json = nlohmann::json;

// Three cycles of 100, 110 and 120 samples, then two starts with no end.
const std::string kThreeCycles = make_capture(700, {{10, 0x0100},
                                                    {110, 0x1000},
                                                    {200, 0x0100},
                                                    {310, 0x1000},
                                                    {400, 0x0100},
                                                    {520, 0x1000},
                                                    {600, 0x0100},
                                                    {650, 0x0100}});

// The start bit already high in sample 0 (a cycle begun before the
// recording, its end in sample 5), then one whole cycle from sample 20.
const std::string kBegunBefore = make_capture(
    100, {{0, 0x0100}, {1, 0x0100}, {2, 0x0100}, {5, 0x1000}, {20, 0x0100}, {60, 0x1000}});

// Every test starts in the folder ToolFolderTest::SetUp has filled, so the clock is 10 ns and one
// sample counts as 10 ns throughout. The -r 0 expectations follow (delay - 640) / 39.5 pF: 100
// samples are 1000 ns, and 360 / 39.5 gives 9.11 pF.
class Cycles : public ToolFolderTest {
   protected:
    ToolRun run(const std::vector<std::string>& args) { return run_tool(dir.path(), args); }
    // Uses lstat, so a symbolic link counts as existing even when its target does not: a stray
    // link left behind by the tool would be noticed too.
    bool exists(const std::string& name) const {
        struct stat info;
        return lstat(dir.file(name).c_str(), &info) == 0;
    }
};

// Parses the first line of standard output only, which is enough for runs with a single capture.
// The empty check does not stop the test, but parsing an empty text throws, so the test fails
// there anyway.
Json json_of(const ToolRun& run) {
    EXPECT_FALSE(run.out.empty());
    return Json::parse(run.out.substr(0, run.out.find('\n')));
}

// The file at path, whole.
std::string read_all(const std::string& path) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as an empty string, so a picture that was not written
    // shows up in the caller's checks of the content, not here.
    if (file == nullptr) return bytes;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

}  // namespace

TEST_F(Cycles, TextIsCycleOnesReportThenTheSummary) {
    write_file(dir.file("three.bin"), kThreeCycles);
    const ToolRun plain = run({"-r", "0", "three.bin"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ToolRun cycles = run({"-r", "0", "--cycles", "three.bin"});
    EXPECT_EQ(cycles.status, 0) << cycles.err;
    EXPECT_EQ(cycles.err, "");
    // The mean's expanded uncertainty beside its sem: 2 x sqrt((10 ns)^2 / 6
    // + (100 ns)^2 / 3) / 39.5 ns/pF.
    EXPECT_EQ(cycles.out, kSlot0Head + kWorkedCliResult +
                              "cycles= 3 (incomplete 2)\n"
                              "delay mean= 1100.0 ns, sd= 100.0 ns, min= 1000 ns, max= 1200 ns\n"
                              "Capacitance mean= 11.646 pF, sem= 1.462 pF, U= 2.931 pF (k=2), "
                              "sd= 2.532 pF\n\n");
    EXPECT_EQ(cycles.out.substr(0, plain.out.size()), plain.out);

    // A mean of 5000 pF or more: all three in uF. Slot 1 (1 kΩ): cycles of
    // 1000, 1500 and 2600 samples, about 12.5 nF to 32.7 nF.
    write_file(dir.file("large.bin"), make_capture(5400, {{10, 0x0100},
                                                          {1010, 0x1000},
                                                          {1100, 0x0100},
                                                          {2600, 0x1000},
                                                          {2700, 0x0100},
                                                          {5300, 0x1000}}));
    const ToolRun large = run({"-r", "1", "--cycles", "large.bin"});
    EXPECT_EQ(large.status, 0) << large.err;
    const std::string summary =
        "cycles= 3 (incomplete 0)\n"
        "delay mean= 17000.0 ns, sd= 8185.4 ns, min= 10000 ns, max= 26000 ns\n"
        "Capacitance mean= 0.021310 uF, sem= 0.005968 uF, U= 0.011936 uF (k=2), sd= 0.010337 "
        "uF\n\n";
    ASSERT_GE(large.out.size(), summary.size());
    EXPECT_EQ(large.out.substr(large.out.size() - summary.size()), summary) << large.out;
    EXPECT_EQ(large.out.substr(0, large.out.size() - summary.size()),
              run({"-r", "1", "large.bin"}).out);

    // A wild calibration, 1e150 pF a ns: figures of a hundred and fifty
    // digits, each written whole, the same numbers json gives.
    write_file(dir.file("cap_tbl.txt"), table_block(3, "wild", "1e150", "1", "1e151", "2"));
    const ToolRun wild = run({"-r", "3", "--cycles", "three.bin"});
    ASSERT_EQ(wild.status, 0) << wild.err;
    const Json stats = json_of(run({"-r", "3", "--cycles", "-f", "json", "three.bin"}))["cycles"];
    const size_t line = wild.out.find("Capacitance mean= ");
    ASSERT_NE(line, std::string::npos) << wild.out;
    double mean = 0, sem = 0, sd = 0;
    ASSERT_EQ(sscanf(wild.out.c_str() + line,
                     "Capacitance mean= %lf uF, sem= %lf uF, U= %*f uF (k=2), sd= %lf uF", &mean,
                     &sem, &sd),
              3)
        << wild.out;
    const Json& pf = stats["capacitance_pf"];
    for (const auto& [shown, key] :
         {std::pair<double, const char*>{mean, "mean"}, {sem, "sem"}, {sd, "sd"}}) {
        const double want = pf[key].get<double>() / 1e6;
        EXPECT_NEAR(shown, want, 1e-12 * want) << key << ": " << wild.out;
    }
}

TEST_F(Cycles, JsonAddsTheCyclesToCycleOnesRecord) {
    write_file(dir.file("three.bin"), kThreeCycles);
    const Json plain = json_of(run({"-r", "0", "-f", "json", "three.bin"}));
    const ToolRun run_json = run({"-r", "0", "--cycles", "-f", "json", "three.bin"});
    EXPECT_EQ(run_json.status, 0) << run_json.err;
    Json record = json_of(run_json);
    ASSERT_TRUE(record.contains("cycles"));
    const Json cycles = record["cycles"];
    record.erase("cycles");
    EXPECT_EQ(record, plain);

    EXPECT_EQ(cycles["count"], 3);
    EXPECT_EQ(cycles["incomplete"], 2);
    const Json& delay = cycles["delay_ns"];
    EXPECT_EQ(delay, (Json{{"mean", 1100.0}, {"sd", 100.0}, {"min", 1000.0}, {"max", 1200.0}}));
    const Json& pf = cycles["capacitance_pf"];
    ASSERT_EQ(pf.size(), 6u) << pf;
    EXPECT_NEAR(pf["mean"].get<double>(), 460.0 / 39.5, 1e-9);
    EXPECT_NEAR(pf["sd"].get<double>(), 100.0 / 39.5, 1e-9);
    EXPECT_NEAR(pf["sem"].get<double>(), 100.0 / 39.5 / std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(pf["min"].get<double>(), 360.0 / 39.5, 1e-9);
    EXPECT_NEAR(pf["max"].get<double>(), 560.0 / 39.5, 1e-9);
    // The mean's uncertainty takes the cycles' scatter: the quantization
    // of a 10 ns clock and the delays' sd of 100 ns over the root of 3.
    const double u_delay = std::sqrt(100.0 / 6.0 + 100.0 * 100.0 / 3.0);
    EXPECT_NEAR(pf["expanded_uncertainty"].get<double>(), 2.0 * u_delay / 39.5, 1e-12);
    // The record's own, of cycle 1's pair, has no scatter.
    EXPECT_NEAR(record["uncertainty"]["expanded_pf"].get<double>(),
                2.0 * 10.0 / std::sqrt(6.0) / 39.5, 1e-12);

    // One cycle: no spread. Below the intercept: negative, not clamped,
    // though the report's capacitance is.
    write_file(dir.file("short.bin"), make_capture(100, {{10, 0x0100}, {30, 0x1000}}));
    const Json one = json_of(run({"-r", "0", "--cycles", "-f", "json", "short.bin"}));
    EXPECT_EQ(one["capacitance_pf"], 0.0);
    EXPECT_EQ(one["cycles"]["capacitance_pf"]["sd"], 0.0);
    EXPECT_EQ(one["cycles"]["capacitance_pf"]["sem"], 0.0);
    EXPECT_NEAR(one["cycles"]["capacitance_pf"]["mean"].get<double>(), -440.0 / 39.5, 1e-9);
}

TEST_F(Cycles, CsvRowsForEveryCycleAndEachFailure) {
    write_file(dir.file("three.bin"), kThreeCycles);
    write_file(dir.file("none.bin"), make_capture(50, {{10, 0x0100}}));
    const ToolRun csv =
        run({"-r", "0", "--cycles", "-f", "csv", "three.bin", "gone.bin", "none.bin", "three.bin"});
    EXPECT_EQ(csv.status, 4);
    // Each cycle's own uncertainty, without the scatter of the others.
    const std::string u = ",0.20670799517157623,\n";
    const std::string row1 = "three.bin,1,10,110,100,1000.0,9.113924050632912" + u;
    const std::string rows = row1 + "three.bin,2,200,310,110,1100.0,11.645569620253164" + u +
                             "three.bin,3,400,520,120,1200.0,14.177215189873417" + u;
    EXPECT_EQ(csv.out,
              "capture,cycle,start_sample,end_sample,delay_samples,delay_ns,capacitance_pf,"
              "uncertainty_pf,error\n" +
                  rows + "gone.bin,,,,,,,,capture-unreadable\nnone.bin,,,,,,,,markers-missing\n" +
                  rows);
    EXPECT_EQ(csv.err, "capmeter: gone.bin: " + kCliUnreadable +
                           ": no such file\ncapmeter: none.bin: " + kCliMarkersMissing +
                           "; the end bit 12 is never set in this capture (bits set: 8): pick the "
                           "markers with --start-bit and --end-bit\n");
}

TEST_F(Cycles, StartBitInSampleZeroFailsAloneButNotWithCycles) {
    write_file(dir.file("begun.bin"), kBegunBefore);
    const ToolRun plain = run({"-r", "0", "-f", "json", "begun.bin"});
    // The plain run does not pass over the high start bit in sample 0 to reach the whole cycle
    // that begins in sample 20; it fails with 5.
    EXPECT_EQ(plain.status, 5);
    EXPECT_EQ(json_of(plain)["error"], "markers-missing");
    const ToolRun cycles = run({"-r", "0", "--cycles", "-f", "json", "begun.bin"});
    EXPECT_EQ(cycles.status, 0) << cycles.err;
    const Json record = json_of(cycles);
    // With --cycles the record itself describes the first whole cycle, samples 20 to 60. The one
    // begun before the recording is neither counted nor reported as incomplete, as the two counts
    // below show.
    EXPECT_EQ(record["start_sample"], 20);
    EXPECT_EQ(record["end_sample"], 60);
    EXPECT_EQ(record["cycles"]["count"], 1);
    EXPECT_EQ(record["cycles"]["incomplete"], 0);
}

TEST_F(Cycles, PlotWritesAPictureOfTheMeasurement) {
    write_file(dir.file("three.bin"), kThreeCycles);
    for (bool every_cycle : {false, true}) {
        SCOPED_TRACE(every_cycle ? "with --cycles" : "alone");
        std::vector<std::string> args = {"-r", "0", "--plot", "m.svg", "three.bin"};
        // Appended after the capture's name, so this round also relies on options being accepted
        // behind the file names.
        if (every_cycle) args.push_back("--cycles");
        const ToolRun plot = run(args);
        EXPECT_EQ(plot.status, 0) << plot.err;
        EXPECT_EQ(plot.err, "");
        // Writing the picture changes nothing on standard output.
        args.erase(args.begin() + 2, args.begin() + 4);
        // With the two elements "--plot" and "m.svg" removed, this run writes no picture, so the
        // file read next is still the one from the run above.
        EXPECT_EQ(plot.out, run(args).out);
        const std::string svg = read_all(dir.file("m.svg"));
        const XmlDocument doc = read_xml(svg);
        EXPECT_EQ(doc.problem, "");
        // A second opinion from an outside parser where it is installed; without it the check by
        // read_xml has to do.
        if (have_xmllint()) {
            EXPECT_EQ(xmllint_problems(dir.file("m.svg")), "");
        }
        for (const char* needle : {"id=\"start-trace\"", "id=\"end-trace\"", ">three.bin</text>",
                                   "delay 100 samples x 10 ns = 1000 ns, 9.11 pF"}) {
            EXPECT_NE(svg.find(needle), std::string::npos) << needle;
        }
        // Compares two truth values: the caption about the cycles must be there with --cycles and
        // must be absent without it.
        EXPECT_EQ(svg.find("capacitance of 3 cycles (2 incomplete)") != std::string::npos,
                  every_cycle);
        // Removed so that the next round cannot pass on this round's picture if the tool writes
        // none.
        unlink(dir.file("m.svg").c_str());
    }
}

TEST_F(Cycles, NoPictureWhereItCannotOrMustNotBeWritten) {
    write_file(dir.file("three.bin"), kThreeCycles);
    mkdir(dir.file("folder").c_str(), 0755);
    // Measured, but the file cannot be made: the report stands, the
    // status is 7 with the system's reason, and nothing is left behind.
    const ToolRun unwritable = run({"-r", "0", "--plot", "no/such/folder/m.svg", "three.bin"});
    EXPECT_EQ(unwritable.status, 7);
    EXPECT_EQ(unwritable.out, kSlot0Head + kWorkedCliResult);
    EXPECT_EQ(unwritable.err,
              "capmeter: no/such/folder/m.svg: the picture cannot be written: No such file or "
              "directory\n");
    EXPECT_FALSE(exists("no"));

    // A folder or a device is refused before anything is measured, and
    // stays as it was (the tests may run as root).
    struct stat info;
    for (const std::string& target : {dir.file("folder"), std::string("/dev/full")}) {
        SCOPED_TRACE(target);
        if (stat(target.c_str(), &info) != 0) continue;
        const mode_t type = info.st_mode & S_IFMT;
        const ToolRun refused = run({"-r", "0", "--plot", target, "three.bin"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & S_IFMT, type);
    }

    // A batch's chart that cannot be written: the same message and status.
    const ToolRun batch =
        run({"-r", "0", "--plot", "no/such/folder/m.svg", "three.bin", "three.bin"});
    EXPECT_EQ(batch.status, 7);
    EXPECT_EQ(batch.err,
              "capmeter: no/such/folder/m.svg: the picture cannot be written: No such file or "
              "directory\n");

    // One capture that fails draws nothing, whatever its failure.
    write_file(dir.file("none.bin"), make_capture(50, {{10, 0x0100}}));
    for (const std::string capture : {"gone.bin", "none.bin"}) {
        for (const char* cycles : {"--cycles", "-f"}) {
            std::vector<std::string> args = {"-r", "0", "--plot", "m.svg", capture, cycles};
            if (std::string(cycles) == "-f") args.push_back("text");
            const ToolRun failed = run(args);
            EXPECT_EQ(failed.status, capture == "gone.bin" ? 4 : 5) << capture;
            EXPECT_FALSE(exists("m.svg")) << capture << " " << cycles;
        }
    }
}

// Several captures draw the chart of the batch: each in the order given,
// its tooltip naming it with the capacitance the report gives it (the mean
// of its cycles with --cycles), a failed one crossed with its error code,
// and the status still the first failure's.
TEST_F(Cycles, PlotOfSeveralCapturesChartsTheBatch) {
    write_file(dir.file("three.bin"), kThreeCycles);
    // One cycle of 120 samples: (1200 - 640) / 39.5 pF.
    write_file(dir.file("longer.bin"), make_capture(300, {{10, 0x0100}, {130, 0x1000}}));
    write_file(dir.file("none.bin"), make_capture(50, {{10, 0x0100}}));
    const std::vector<std::string> captures = {"three.bin", "longer.bin", "gone.bin", "none.bin",
                                               "three.bin"};
    for (bool every_cycle : {false, true}) {
        SCOPED_TRACE(every_cycle ? "with --cycles" : "alone");
        std::vector<std::string> args = {"-r", "0", "-f", "json", "--plot", "batch.svg"};
        if (every_cycle) args.push_back("--cycles");
        args.insert(args.end(), captures.begin(), captures.end());
        const ToolRun batch = run(args);
        EXPECT_EQ(batch.status, 4) << batch.err;
        const XmlDocument doc = read_back_svg(read_all(dir.file("batch.svg")));
        ASSERT_EQ(doc.problem, "");
        expect_texts_inside_and_apart(doc, "batch");
        const std::vector<const XmlElement*> marks = chart_marks(doc);
        ASSERT_EQ(marks.size(), captures.size());

        size_t at = 0;
        for (size_t start = 0; start < batch.out.size(); ++at) {
            const size_t end = batch.out.find('\n', start);
            const Json record = Json::parse(batch.out.substr(start, end - start));
            start = end + 1;
            ASSERT_LT(at, marks.size());
            const std::string tip = title_of(doc, marks[at]);
            const std::string head = "#" + std::to_string(at + 1) + " " + captures[at] + ": ";
            EXPECT_EQ(tip.rfind(head, 0), 0u) << tip;
            if (record.contains("error")) {
                EXPECT_EQ(marks[at]->attributes.at("class"), "failed");
                EXPECT_EQ(tip, head + record["error"].get<std::string>());
                continue;
            }
            const double pf = every_cycle ? record["cycles"]["capacitance_pf"]["mean"].get<double>()
                                          : record["capacitance_pf"].get<double>();
            char figure[32];
            snprintf(figure, sizeof figure, "%1.2f pF", pf);
            EXPECT_EQ(tip.rfind(head + figure, 0), 0u) << tip;
            if (every_cycle) {
                const std::string count = std::to_string(record["cycles"]["count"].get<int>());
                const char* cycles = count == "1" ? " cycle," : " cycles,";
                EXPECT_NE(tip.find("(mean of " + count + cycles), std::string::npos) << tip;
            }
        }
        EXPECT_EQ(at, captures.size());
        EXPECT_TRUE(has_text(doc, "capture-unreadable"));
        EXPECT_TRUE(has_text(doc, "markers-missing"));
        unlink(dir.file("batch.svg").c_str());
    }
}

// Sorted into bins, the chart draws the bins' limits and the part out of
// them as another mark, its judgement in its tooltip.
TEST_F(Cycles, PlotOfASortedBatchDrawsTheBinsLimits) {
    write_file(dir.file("three.bin"), kThreeCycles);  // 9.11 pF
    write_file(dir.file("longer.bin"), make_capture(300, {{10, 0x0100}, {130, 0x1000}}));
    const ToolRun sorted =
        run({"-r", "0", "--limits", "9pF:9.5pF", "--plot", "bins.svg", "three.bin", "longer.bin"});
    // Both captures are measured, yet the status is 8 because longer.bin falls outside the bin:
    // (1200 - 640) / 39.5 is 14.18 pF, above the 9.5 pF limit.
    EXPECT_EQ(sorted.status, 8) << sorted.err;
    const XmlDocument doc = read_back_svg(read_all(dir.file("bins.svg")));
    ASSERT_EQ(doc.problem, "");
    expect_texts_inside_and_apart(doc, "bins");
    const std::vector<const XmlElement*> marks = chart_marks(doc);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0]->attributes.at("class"), "point");
    EXPECT_EQ(marks[1]->attributes.at("class"), "point out-of-bins");
    EXPECT_NE(title_of(doc, marks[0]).find("bin 1"), std::string::npos) << title_of(doc, marks[0]);
    EXPECT_NE(title_of(doc, marks[1]).find("out of bins: high"), std::string::npos);
    // One bin has two limits, a low and a high one, hence two lines.
    EXPECT_EQ(elements_of_class(doc, "line", "bin-limit").size(), 2u);
    EXPECT_TRUE(has_text(doc, "bin 1 low 9 pF"));
    EXPECT_TRUE(has_text(doc, "bin 1 high 9.5 pF"));
}

// A VCD capture of the same recording draws the same traces, its signals
// named as the file declares them (names as long as "bit 8" and "bit 12",
// so that the layout is the same too).
TEST_F(Cycles, PlotOfAVcdCaptureNamesItsSignals) {
    write_file(dir.file("three.bin"), kThreeCycles);
    std::string vcd =
        "$timescale 1 ns $end\n$scope module t $end\n$var wire 1 ! gos $end\n"
        "$var wire 1 \" done $end\n$upscope $end\n$enddefinitions $end\n#0\n0!\n0\"\n";
    // A raw sample of 10 ns becomes ten VCD time units of 1 ns. Sample 10 sets the signal at #100
    // and clears it at #110, the same one-sample pulse as in three.bin.
    for (int64_t sample : {10, 200, 400, 600, 650}) {
        vcd += "#" + std::to_string(10 * sample) + "\n1!\n#" + std::to_string(10 * sample + 10) +
               "\n0!\n";
    }
    for (int64_t sample : {110, 310, 520}) {
        vcd += "#" + std::to_string(10 * sample) + "\n1\"\n#" + std::to_string(10 * sample + 10) +
               "\n0\"\n";
    }
    // Time stamps must not go backwards: sort the blocks by their time.
    std::vector<std::pair<int64_t, std::string>> blocks;
    // The first match is "#100", the rise in sample 10. The "#0" block with the starting values
    // does not match, so it stays in the head and in front of the sorted blocks.
    size_t at = vcd.find("#10");
    const std::string head = vcd.substr(0, at);
    while (at < vcd.size()) {
        const size_t next = vcd.find('#', at + 1);
        // The last block has no "#" after it, and a length of npos then takes the rest of the
        // text.
        const std::string block = vcd.substr(at, next == std::string::npos ? next : next - at);
        blocks.emplace_back(std::stoll(block.substr(1)), block);
        at = next == std::string::npos ? vcd.size() : next;
    }
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string sorted = head;
    for (const auto& block : blocks) sorted += block.second;
    // The closing time stamp stands for the last of 700 samples, 699 x 10 ns, so that the
    // recording is as long as three.bin.
    write_file(dir.file("three.vcd"), sorted + "#6990\n");

    const ToolRun raw = run({"-r", "0", "--cycles", "--plot", "raw.svg", "three.bin"});
    const ToolRun from_vcd = run({"-r", "0", "--cycles", "--start-signal", "gos", "--end-signal",
                                  "done", "--plot", "vcd.svg", "three.vcd"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    ASSERT_EQ(from_vcd.status, 0) << from_vcd.err;
    EXPECT_EQ(from_vcd.out, raw.out);
    const XmlDocument raw_doc = read_xml(read_all(dir.file("raw.svg")));
    const XmlDocument vcd_doc = read_xml(read_all(dir.file("vcd.svg")));
    ASSERT_EQ(vcd_doc.problem, "");
    // Returns the attributes of the first element with this id, or an empty map when there is
    // none.
    auto drawn = [](const XmlDocument& doc, const std::string& id) {
        for (const XmlElement& e : doc.elements) {
            const auto found = e.attributes.find("id");
            if (found != e.attributes.end() && found->second == id) return e.attributes;
        }
        return std::map<std::string, std::string>{};
    };
    for (const char* id : {"start-trace", "end-trace"}) {
        // Needed before the comparison: if both pictures lacked the trace, two empty maps would
        // count as equal.
        EXPECT_FALSE(drawn(vcd_doc, id).empty()) << id;
        EXPECT_EQ(drawn(vcd_doc, id), drawn(raw_doc, id)) << id;
    }
    const std::string svg = read_all(dir.file("vcd.svg"));
    // Signal names appear with their scope, so gos declared in module t reads t.gos.
    for (const char* needle : {"start (t.gos)", "end (t.done)", ">three.vcd</text>",
                               "capacitance of 3 cycles (2 incomplete)"}) {
        EXPECT_NE(svg.find(needle), std::string::npos) << needle;
    }
}
