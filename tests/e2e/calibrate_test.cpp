// Calibrating a range through the real tool: references generated with
// known delays for known capacitances, the fit against a least-squares
// computation of the test's own, the report, the usage errors and failing
// references, --write into files of every encoding with every other byte
// compared, the failures that must leave the file as it was, and the round
// trip through the menu.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/pty_session.h"
#include "e2e/tool_run.h"
#include "e2e/unprivileged_run.h"
#include "support/test_support.h"

namespace {

using Json = nlohmann::json;

// The rig of these tests: 10 ns a sample, 52.8 ns per pF from 970 ns.
constexpr double kSlope = 52.8;
constexpr double kIntercept = 970.0;
constexpr int kClockNs = 10;

// A capture whose delay is the given number of samples.
std::string delay_capture(int64_t samples) {
    return make_capture(samples + 200, {{100, 0x0100}, {100 + samples, 0x1000}});
}

// The whole samples nearest to the rig's delay for pf, moved by noise_ns.
int64_t rig_samples(double pf, double noise_ns = 0.0) {
    return std::llround((kIntercept + kSlope * pf + noise_ns) / kClockNs);
}

struct Line {
    double slope;
    double intercept;
};

// Least squares by the textbook closed form over raw sums.
Line least_squares(const std::vector<std::pair<double, double>>& points) {
    long double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        n += 1;
        sx += x;
        sy += y;
        sxx += static_cast<long double>(x) * x;
        sxy += static_cast<long double>(x) * y;
    }
    const long double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {static_cast<double>(slope), static_cast<double>((sy - slope * sx) / n)};
}

bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

class Calibrate : public ToolFolderTest {
   protected:
    // Writes a reference capture named NAME and returns "PF=NAME".
    std::string reference(const std::string& pf_text, const std::string& name, int64_t samples) {
        write_file(dir.file(name), delay_capture(samples));
        return pf_text + "=" + name;
    }
    ToolRun run(std::vector<std::string> args, const ToolRunOptions& options = {}) {
        return run_tool(dir.path(), args, options);
    }
    // Two references on the rig's line: 22 pF and 330 pF.
    std::vector<std::string> two_references() {
        return {reference("22pF", "c22.bin", rig_samples(22)),
                reference("0.33nF", "c330.bin", rig_samples(330))};
    }
    std::vector<std::string> args(std::vector<std::string> head,
                                  const std::vector<std::string>& refs) {
        head.insert(head.end(), refs.begin(), refs.end());
        return head;
    }
};

Json json_of(const ToolRun& run) {
    EXPECT_FALSE(run.out.empty()) << run.err;
    return Json::parse(run.out);
}

}  // namespace

// The fit, its residuals and the block against the test's own least
// squares, for references whose delays are the rig's in whole samples.
TEST_F(Calibrate, FitResidualsAndBlock) {
    struct Ref {
        const char* label;  // as given
        double pf;          // its value
        double true_pf;     // what is really on the rig
        double noise_ns;
    };
    struct Case {
        const char* what;
        std::vector<Ref> refs;
        bool warns;
    } cases[] = {
        {"two references", {{"22pF", 22, 22, 0}, {"0.33nF", 330, 330, 0}}, false},
        {"five on a line with noise",
         {{"10", 10, 10, 3},
          {"47pF", 47, 47, -4},
          {"100pF", 100, 100, 2},
          {"220pF", 220, 220, -3},
          {"0.47nF", 470, 470, 4}},
         false},
        {"a capacitance given twice",
         {{"10pF", 10, 10, 0}, {"10pF", 10, 10, 6}, {"100pF", 100, 100, 0}},
         false},
        {"units up to microfarads",
         {{"1000pF", 1000, 1000, 0},
          {"4.7nF", 4700, 4700, 0},
          {"0.01\xC2\xB5"
           "F",
           1e4, 1e4, 0},
          {"0.022uF", 2.2e4, 2.2e4, 0}},
         false},
        // 220 pF on the rig, labelled 100 pF.
        {"a mislabelled reference",
         {{"10pF", 10, 10, 0}, {"47pF", 47, 47, 0}, {"100pF", 100, 220, 0}, {"470pF", 470, 470, 0}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> refs;
        std::vector<std::pair<double, double>> points;
        for (size_t i = 0; i < c.refs.size(); ++i) {
            const Ref& r = c.refs[i];
            const int64_t samples = rig_samples(r.true_pf, r.noise_ns);
            refs.push_back(reference(r.label, "ref" + std::to_string(i) + ".bin", samples));
            points.push_back({r.pf, static_cast<double>(samples * kClockNs)});
        }
        const ToolRun json_run =
            run(args({"--calibrate", "4", "--name", "R4", "-f", "json"}, refs));
        ASSERT_EQ(json_run.status, 0) << json_run.err;
        const Json j = json_of(json_run);
        const Line line = least_squares(points);
        const double resolution = kClockNs / line.slope;
        EXPECT_EQ(j["slot"], 4);
        EXPECT_EQ(j["name"], "R4");
        EXPECT_EQ(j["clock_period_ns"], kClockNs);
        EXPECT_NEAR(j["slope_ns_per_pf"].get<double>(), line.slope, 1e-9 * line.slope);
        EXPECT_NEAR(j["intercept_ns"].get<double>(), line.intercept, 1e-6);
        EXPECT_NEAR(j["resolution_pf"].get<double>(), resolution, 1e-9 * resolution);
        double sum_squares = 0, worst = 0;
        ASSERT_EQ(j["references"].size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const Json& r = j["references"][i];
            const double fitted = (points[i].second - line.intercept) / line.slope;
            const double residual = fitted - points[i].first;
            EXPECT_EQ(r["capture"], "ref" + std::to_string(i) + ".bin");
            EXPECT_EQ(r["capacitance_pf"].get<double>(), points[i].first);
            EXPECT_EQ(r["delay_ns"].get<double>(), points[i].second);
            EXPECT_FALSE(r.contains("delay_sem_ns"));
            EXPECT_NEAR(r["fitted_pf"].get<double>(), fitted, 1e-6);
            EXPECT_NEAR(r["residual_pf"].get<double>(), residual, 1e-6);
            EXPECT_NEAR(r["residual_percent"].get<double>(), residual / points[i].first * 100,
                        1e-6);
            sum_squares += residual * residual;
            if (std::fabs(residual) > std::fabs(worst)) worst = residual;
        }
        if (points.size() < 3) {
            EXPECT_TRUE(j["residual_sd_pf"].is_null());
        } else {
            EXPECT_NEAR(j["residual_sd_pf"].get<double>(),
                        std::sqrt(sum_squares / (points.size() - 2)), 1e-6);
        }
        EXPECT_NEAR(j["worst_residual_pf"].get<double>(), worst, 1e-6);
        EXPECT_EQ(std::fabs(worst) > resolution, c.warns);
        EXPECT_TRUE(j["written"].is_null());

        // The block: whole-ns delays at the smallest and largest reference,
        // and the line the menu's reader makes of it equal to the fit.
        double smallest = points[0].first, largest = points[0].first;
        for (const auto& p : points) {
            smallest = std::fmin(smallest, p.first);
            largest = std::fmax(largest, p.first);
        }
        const Json& b = j["block"];
        const double cap1 = b["cap1_pf"], cap2 = b["cap2_pf"];
        const int delay1 = b["delay1_ns"], delay2 = b["delay2_ns"];
        EXPECT_EQ(delay1, std::lround(line.intercept + line.slope * smallest));
        EXPECT_EQ(delay2, std::lround(line.intercept + line.slope * largest));
        const double slope = (delay2 - delay1) / (cap2 - cap1);
        EXPECT_NEAR(slope, line.slope, 1e-9 * line.slope);
        EXPECT_NEAR(delay1 - slope * cap1, line.intercept, 1e-9 * points.back().second + 1e-9);

        // The text report warns exactly then, and ends with the block.
        const ToolRun text = run(args({"--calibrate", "4", "--name", "R4"}, refs));
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.out.find("warning: ") != std::string::npos, c.warns) << text.out;
        // A residual that rounds to zero is +0, whatever its last bits.
        EXPECT_EQ(text.out.find("= -0.0000 pF"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("(-0.000%)"), std::string::npos) << text.out;
        const size_t at = text.out.find("\n$4\nR4\n");
        ASSERT_NE(at, std::string::npos) << text.out;
        std::vector<std::string> lines;
        for (size_t p = at + 1; p < text.out.size();) {
            const size_t end = text.out.find('\n', p);
            lines.push_back(text.out.substr(p, end - p));
            p = end + 1;
        }
        // The block, then its statement line as the file gets it.
        ASSERT_EQ(lines.size(), 7u) << text.out;
        EXPECT_EQ(lines[6], j["statement_line"]);
        EXPECT_EQ(strtod(lines[2].c_str(), nullptr), cap1);
        EXPECT_EQ(lines[3], std::to_string(delay1) + " ns");
        EXPECT_EQ(strtod(lines[4].c_str(), nullptr), cap2);
        EXPECT_EQ(lines[5], std::to_string(delay2) + " ns");
    }
}

// With --cycles each reference's delay is the mean of its cycles, with its
// standard error and count.
TEST_F(Calibrate, CyclesAverageEachReference) {
    // Cycles of 210, 213 and 216 samples, and of 1838, 1840 and 1842.
    write_file(dir.file("a.bin"), cycles_capture({210, 213, 216}));
    write_file(dir.file("b.bin"), cycles_capture({1838, 1840, 1842}));
    const ToolRun r =
        run({"--calibrate", "3", "--name", "R", "--cycles", "-f", "json", "22=a.bin", "330=b.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = json_of(r);
    // Means 2130 and 18400 ns; sd 30 and 20 ns over three cycles.
    const double expected[][3] = {{2130, 30 / std::sqrt(3.0), 3}, {18400, 20 / std::sqrt(3.0), 3}};
    for (int i = 0; i < 2; ++i) {
        const Json& ref = j["references"][i];
        EXPECT_DOUBLE_EQ(ref["delay_ns"].get<double>(), expected[i][0]);
        EXPECT_NEAR(ref["delay_sem_ns"].get<double>(), expected[i][1], 1e-9);
        EXPECT_EQ(ref["cycles"].get<double>(), expected[i][2]);
    }
    EXPECT_NEAR(j["slope_ns_per_pf"].get<double>(), (18400.0 - 2130.0) / 308.0, 1e-9);
}

TEST_F(Calibrate, SwappedReferencesAreInvalid) {
    const std::vector<std::string> refs = {reference("22pF", "c330.bin", rig_samples(330)),
                                           reference("330pF", "c22.bin", rig_samples(22)),
                                           reference("100pF", "c100.bin", rig_samples(100))};
    const ToolRun text = run(args({"--calibrate", "3", "--name", "R", "--write"}, refs));
    EXPECT_EQ(text.status, 9);
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find("c330.bin (22 pF) and c22.bin (330 pF)"), std::string::npos)
        << text.err;
    EXPECT_FALSE(exists(dir.file("cap_tbl.txt")));
    const ToolRun json = run(args({"--calibrate", "3", "--name", "R", "-f", "json"}, refs));
    EXPECT_EQ(json.status, 9);
    const Json j = json_of(json);
    EXPECT_EQ(j["error"], "calibration-invalid");
    EXPECT_NE(j["message"].get<std::string>().find("c330.bin"), std::string::npos);

    // All delays equal, and references less than 1 ns of delay apart.
    const std::vector<std::string> flat = {reference("22pF", "f1.bin", 300),
                                           reference("330pF", "f2.bin", 300)};
    EXPECT_EQ(run(args({"--calibrate", "3", "--name", "R"}, flat)).status, 9);
    const ToolRun close_run =
        run(args({"--calibrate", "3", "--name", "R", "-c", "1"},
                 {reference("10pF", "n1.bin", 300), reference("30pF", "n2.bin", 301),
                  reference("20pF", "n3.bin", 300), reference("40pF", "n4.bin", 300)}));
    EXPECT_EQ(close_run.status, 9) << close_run.out;
    EXPECT_NE(close_run.err.find("less than 1 ns"), std::string::npos) << close_run.err;
}

TEST_F(Calibrate, UsageErrors) {
    const std::vector<std::string> refs = two_references();
    const std::string long_name(104, 'n');
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--calibrate", "3", refs[0], refs[1]}, "--name"},
        {{"--calibrate", "3", "--name", "", refs[0], refs[1]}, "is empty"},
        {{"--calibrate", "3", "--name", "a,b", refs[0], refs[1]}, "comma"},
        {{"--calibrate", "3", "--name", "\xE2\x82\xAC", refs[0], refs[1]}, "Shift-JIS"},
        {{"--calibrate", "3", "--name", long_name, refs[0], refs[1]}, "103 bytes"},
        {{"--calibrate", "3", "--name", "R", refs[0]}, "two different capacitances"},
        {{"--calibrate", "3", "--name", "R", refs[0], refs[0]}, "two different capacitances"},
        {{"--calibrate", "3", "--name", "R"}, "two different capacitances"},
        {{"--calibrate", "3", "--name", "R", "c22.bin", refs[1]}, "CAPACITANCE=CAPTURE"},
        {{"--calibrate", "3", "--name", "R", "22pf=c22.bin", refs[1]}, "not a capacitance"},
        {{"--calibrate", "3", "--name", "R", "1e2=c22.bin", refs[1]}, "not a capacitance"},
        {{"--calibrate", "3", "--name", "R", "0pF=c22.bin", refs[1]}, "not above 0"},
        {{"--calibrate", "3", "--name", "R", "-5pF=c22.bin", refs[1]}, "not above 0"},
        {{"--calibrate", "3", "--name", "R", std::string(400, '9') + "pF=c22.bin", refs[1]},
         "beyond any capacitance"},
        {{"--calibrate", "3", "--name", "R", "22pF=", refs[1]}, "no capture"},
        {{"--calibrate", "3", "--name", "R", "22pF=-", "330pF=-"}, "standard input"},
        {{"--calibrate", "3", "--name", "R", "-f", "csv", refs[0], refs[1]}, "csv"},
        {{"--calibrate", "10", "--name", "R", refs[0], refs[1]}, "--calibrate"},
        {{"--calibrate", "3", "-r", "0", "--name", "R", refs[0], refs[1]}, "-r"},
        {{"--calibrate", "3", "--list-ranges", "--name", "R"}, "--list-ranges"},
        {{"--calibrate", "3", "--plot", "p.svg", "--name", "R", refs[0], refs[1]}, "--plot"},
        {{"--calibrate", "3", "--name", "R", "--limits", "1:2", refs[0], refs[1]}, "--limits"},
        {{"--calibrate", "3", "--name", "R", "--watch", refs[0], refs[1]}, "--watch"},
        {{"-r", "0", "--write"}, "--write"},
        {{"-r", "0", "--name", "R"}, "--name"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.says;
    }
    EXPECT_FALSE(exists(dir.file("cap_tbl.txt")));
}

TEST_F(Calibrate, FailingReferencesKeepTheirStatus) {
    const std::vector<std::string> refs = two_references();
    write_file(dir.file("blank.bin"), make_capture(100, {}));
    struct Case {
        const char* what;
        std::vector<std::string> refs;
        bool without_clock;
        int status;
        const char* error;
    } cases[] = {
        {"missing capture", {refs[0], "330pF=none.bin"}, false, 4, "capture-unreadable"},
        {"no markers", {"47pF=blank.bin", refs[1]}, false, 5, "markers-missing"},
        {"the first failure's status",
         {"1pF=blank.bin", "2pF=none.bin", refs[1]},
         false,
         5,
         "markers-missing"},
        {"no clock period", refs, true, 6, "no-clock-period"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.without_clock) unlink(dir.file("LOGCH").c_str());
        const ToolRun r =
            run(args({"--calibrate", "3", "--name", "R", "-f", "json", "--write"}, c.refs));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(json_of(r)["error"], c.error);
        EXPECT_FALSE(exists(dir.file("cap_tbl.txt")));
    }
}

// A sample clock that is no whole number of ns: delays and the resolution
// follow it, the block's delays stay whole ns.
TEST_F(Calibrate, FractionalClock) {
    const ToolRun r =
        run(args({"--calibrate", "3", "--name", "R", "--samplerate", "24MHz", "-f", "json"},
                 {reference("22pF", "a.bin", 213), reference("330pF", "b.bin", 1840)}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = json_of(r);
    const double period = 1000.0 / 24.0;
    EXPECT_DOUBLE_EQ(j["clock_period_ns"].get<double>(), period);
    EXPECT_NEAR(j["references"][0]["delay_ns"].get<double>(), 213 * period, 1e-9);
    const double slope = (1840 - 213) * period / 308.0;
    EXPECT_NEAR(j["slope_ns_per_pf"].get<double>(), slope, 1e-9 * slope);
    EXPECT_NEAR(j["resolution_pf"].get<double>(), period / slope, 1e-12);
    EXPECT_EQ(j["block"]["delay1_ns"], std::lround(213 * period));
}

// Slot 5 is calibrated like any other, with a note that the menu cannot
// choose it.
TEST_F(Calibrate, SlotFiveWithANote) {
    const ToolRun r = run(args({"--calibrate", "5", "--name", "R", "--write"}, two_references()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("note: the menu cannot choose slot 5"), std::string::npos) << r.err;
    EXPECT_NE(whole_file(dir.file("cap_tbl.txt")).find("$5\r\nR\r\n"), std::string::npos);
}

// Standard input is one reference's capture, read once.
TEST_F(Calibrate, StandardInputOnce) {
    write_file(dir.file("c330.bin"), delay_capture(rig_samples(330)));
    ToolRunOptions options;
    options.input = delay_capture(rig_samples(22));
    const ToolRun r =
        run({"--calibrate", "3", "--name", "R", "-f", "json", "22pF=-", "330pF=c330.bin"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["references"][0]["capture"], "-");
    EXPECT_EQ(json_of(r)["references"][0]["delay_ns"], rig_samples(22) * kClockNs);
}

namespace {

// The lines of text that end in eol; the last one may lack it.
std::vector<std::string> split_lines(const std::string& text, const std::string& eol) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(eol, at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + eol.size();
    }
    return lines;
}

// Checks that written is head + a block of slot + its statement line +
// tail, the block's name the given bytes and its points and statement
// those the report gave.
void expect_block_between(const std::string& written, const std::string& head,
                          const std::string& tail, int slot, const std::string& name,
                          const std::string& eol, const Json& report) {
    const Json& block = report["block"];
    ASSERT_GE(written.size(), head.size() + tail.size());
    EXPECT_EQ(written.substr(0, head.size()), head);
    EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
    const std::string middle =
        written.substr(head.size(), written.size() - head.size() - tail.size());
    ASSERT_EQ(middle.size() >= eol.size() ? middle.substr(middle.size() - eol.size()) : "", eol);
    const std::vector<std::string> lines = split_lines(middle, eol);
    ASSERT_EQ(lines.size(), 7u) << middle;
    EXPECT_EQ(lines[6], report["statement_line"]);
    EXPECT_EQ(lines[0], "$" + std::to_string(slot));
    EXPECT_EQ(lines[1], name);
    EXPECT_EQ(strtod(lines[2].c_str(), nullptr), block["cap1_pf"].get<double>());
    EXPECT_EQ(lines[3], std::to_string(block["delay1_ns"].get<int>()) + " ns");
    EXPECT_EQ(strtod(lines[4].c_str(), nullptr), block["cap2_pf"].get<double>());
    EXPECT_EQ(lines[5], std::to_string(block["delay2_ns"].get<int>()) + " ns");
    for (const std::string& line : lines) EXPECT_EQ(line.find('\r'), std::string::npos);
}

std::string six_lines(const std::string& head, const std::string& name, const std::string& eol) {
    return head + eol + name + eol + "10.0 pF" + eol + "1035 ns" + eol + "100.0 pF" + eol +
           "4590 ns" + eol;
}

}  // namespace

// --write keeps every byte outside the slot's blocks, the file's encoding
// and its line ends; the old file stays as cap_tbl.txt.bak, and the new one
// has the old one's permission bits.
TEST_F(Calibrate, WriteKeepsTheRestOfTheFile) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string name = "100KΩ /1pF-500pF 新";
    struct Case {
        const char* what;
        std::string head, old_block, tail;
        std::string written_name;
        std::string eol;
    } cases[] = {
        {"Shift-JIS", sjis("; 予備\n") + six_lines("$1", sjis("一"), "\n"),
         six_lines("$3", sjis("古い"), "\n"), six_lines("$4", sjis("四"), "\n") + "; end\n",
         sjis(name), "\n"},
        {"UTF-8", "; 予備\n" + six_lines("$0", "零", "\n"), six_lines("$3", "古い", "\n"),
         "; 後\n" + six_lines("$6", "六", "\n"), name, "\n"},
        {"UTF-8 with a byte-order mark", mark + "; 予備\n", six_lines("$3", "古", "\n"),
         six_lines("$9", "x", "\n") + "; no line end", name, "\n"},
        {"CR LF", sjis("; 予備\r\n") + six_lines("$0", "zero", "\r\n"),
         six_lines("$3", "old", "\r\n"), six_lines("$7", sjis("七"), "\r\n"), sjis(name), "\r\n"},
        {"no block of the slot yet", sjis("; 予備\n") + six_lines("$4", "four", "\n"), "", "",
         sjis(name), "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string table = dir.file("cap_tbl.txt");
        const std::string old = c.head + c.old_block + c.tail;
        write_file(table, old);
        chmod(table.c_str(), 0640);
        const ToolRun r = run(
            args({"--calibrate", "3", "--name", name, "--write", "-f", "json"}, two_references()));
        ASSERT_EQ(r.status, 0) << r.err;
        const Json j = json_of(r);
        EXPECT_EQ(j["written"], "cap_tbl.txt");
        expect_block_between(whole_file(table), c.head, c.tail, 3, c.written_name, c.eol, j);
        EXPECT_EQ(whole_file(table + ".bak"), old);
        struct stat info;
        ASSERT_EQ(stat(table.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
}

TEST_F(Calibrate, WriteCreatesAMissingFile) {
    const ToolRun r =
        run(args({"--calibrate", "7", "--name", "新しい", "--write", "-d", "."}, two_references()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("written to ./cap_tbl.txt"), std::string::npos) << r.out;
    const ToolRun j =
        run(args({"--calibrate", "7", "--name", "新しい", "-f", "json"}, two_references()));
    expect_block_between(whole_file(dir.file("cap_tbl.txt")), "", "", 7, sjis("新しい"), "\r\n",
                         json_of(j));
    EXPECT_FALSE(exists(dir.file("cap_tbl.txt.bak")));
}

// A cap_tbl.txt that is a symlink stays one: the file it names is replaced,
// the backup lies beside that file, and the report names the backup where
// it is.
TEST_F(Calibrate, WriteThroughASymlinkNamesItsBackup) {
    ASSERT_EQ(mkdir(dir.file("settings").c_str(), 0755), 0);
    const std::string old = sjis("; 予備\n") + six_lines("$3", "old", "\n");
    write_file(dir.file("settings/tbl.txt"), old);
    ASSERT_EQ(symlink("settings/tbl.txt", dir.file("cap_tbl.txt").c_str()), 0);
    const ToolRun r = run(args({"--calibrate", "4", "--name", "R", "--write"}, two_references()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("written to cap_tbl.txt (the old one kept as settings/tbl.txt.bak)\n"),
              std::string::npos)
        << r.out;
    struct stat info;
    ASSERT_EQ(lstat(dir.file("cap_tbl.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(whole_file(dir.file("settings/tbl.txt.bak")), old);
    EXPECT_FALSE(exists(dir.file("cap_tbl.txt.bak")));
    EXPECT_NE(whole_file(dir.file("settings/tbl.txt")).find("$4\nR\n"), std::string::npos);
}

// Every failure to write leaves cap_tbl.txt as it was, with status 7 and
// the reason.
TEST_F(Calibrate, WriteFailuresLeaveTheFile) {
    const std::string table = dir.file("cap_tbl.txt");
    const std::string old = sjis("; 予備\n") + six_lines("$3", "old", "\n");
    const std::vector<std::string> refs = two_references();
    struct Case {
        const char* what;
        mode_t mode;
        uint64_t file_size_limit;
        const char* says;
    } cases[] = {
        // Refused by its permission bits, also for root.
        {"a read-only file", 0444, 0, "read-only"},
        {"a full disk", 0644, 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left it read-only, which an ordinary
        // user could not write again.
        chmod(table.c_str(), 0644);
        write_file(table, old);
        chmod(table.c_str(), c.mode);
        ToolRunOptions options;
        options.file_size_limit = c.file_size_limit;
        const ToolRun r =
            run(args({"--calibrate", "3", "--name", "R", "--write", "-f", "json"}, refs), options);
        EXPECT_EQ(r.status, 7) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        const Json j = json_of(r);
        EXPECT_EQ(j["error"], "write-failed");
        EXPECT_NE(j["message"].get<std::string>(), "");
        EXPECT_TRUE(j["written"].is_null());
        EXPECT_FALSE(j["block"].is_null());
        EXPECT_EQ(whole_file(table), old);
        struct stat info;
        ASSERT_EQ(stat(table.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
    // A folder where the file should be: a settings file that cannot be
    // read, so nothing is measured or written.
    unlink(table.c_str());
    mkdir(table.c_str(), 0755);
    EXPECT_EQ(run(args({"--calibrate", "3", "--name", "R", "--write"}, refs)).status, 10);
}

// A folder this user cannot write: the tool runs unprivileged there.
TEST(CalibrateUnprivileged, UnwritableFolderLeavesTheFile) {
    UnprivilegedRun place;
    if (!place.unavailable().empty()) GTEST_SKIP() << place.unavailable();
    write_worked_example(place.folder());
    for (const auto& [name, samples] :
         {std::pair{"a.bin", rig_samples(22)}, std::pair{"b.bin", rig_samples(330)}}) {
        write_file(place.file(name), delay_capture(samples));
        chmod(place.file(name).c_str(), 0644);
    }
    const std::string old = "; keep\n";
    write_file(place.file("cap_tbl.txt"), old);
    chmod(place.file("cap_tbl.txt").c_str(), 0666);
    chmod(place.folder().c_str(), 0555);
    const SessionOptions staged = place.session_options();
    ToolRunOptions options;
    options.executable = staged.executable;
    options.unprivileged = staged.unprivileged;
    const ToolRun r =
        run_tool(place.folder(),
                 {"--calibrate", "3", "--name", "R", "--write", "22=a.bin", "330=b.bin"}, options);
    chmod(place.folder().c_str(), 0755);
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(whole_file(place.file("cap_tbl.txt")), old);
    EXPECT_FALSE(exists(place.file("cap_tbl.txt.bak")));
}

namespace {

// A small file system of its own (tmpfs), where the test may mount one:
// as root with the right to mount; elsewhere the test skips.
class ScratchFileSystem {
   public:
    ScratchFileSystem() {
        mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    ~ScratchFileSystem() {
        if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& path() const { return dir_.path(); }
    bool make_read_only() {
        return mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Fills the rest of the space with a file of its own.
    void fill() {
        FILE* file = fopen((dir_.path() + "/filler").c_str(), "wb");
        const std::string block(512, 'x');
        while (file != nullptr && fwrite(block.data(), 1, block.size(), file) == block.size() &&
               fflush(file) == 0) {
        }
        if (file != nullptr) fclose(file);
    }

   private:
    ScopedTempDir dir_{false};
    bool mounted_ = false;
};

}  // namespace

// A read-only file system and a full one: the file stays as it was.
TEST(CalibrateFileSystem, ReadOnlyAndFullLeaveTheFile) {
    for (const bool read_only : {true, false}) {
        SCOPED_TRACE(read_only ? "read-only" : "full");
        ScratchFileSystem fs;
        if (!fs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        write_worked_example(fs.path());
        write_file(fs.path() + "/a.bin", delay_capture(rig_samples(22)));
        write_file(fs.path() + "/b.bin", delay_capture(rig_samples(330)));
        const std::string old = "; keep\n" + std::string(40, ';') + "\n";
        write_file(fs.path() + "/cap_tbl.txt", old);
        if (read_only) {
            ASSERT_TRUE(fs.make_read_only());
        } else {
            fs.fill();
        }
        const ToolRun r = run_tool(fs.path(), {"--calibrate", "3", "--name", "R", "--write", "-f",
                                               "json", "22=a.bin", "330=b.bin"});
        EXPECT_EQ(r.status, 7) << r.err;
        EXPECT_EQ(json_of(r)["error"], "write-failed");
        EXPECT_EQ(whole_file(fs.path() + "/cap_tbl.txt"), old);
        EXPECT_FALSE(exists(fs.path() + "/cap_tbl.txt.bak"));
    }
}

// After --write the menu lists the slot and measures a third reference
// within one resolution step; --list-ranges shows the same slot.
TEST_F(Calibrate, RoundTripThroughTheMenu) {
    const ToolRun r =
        run(args({"--calibrate", "3", "--name", "100KΩ 校正", "--write", "-f", "json"},
                 {reference("10pF", "c10.bin", rig_samples(10, 3)),
                  reference("47pF", "c47.bin", rig_samples(47, -2)),
                  reference("330pF", "c330.bin", rig_samples(330, 1))}));
    ASSERT_EQ(r.status, 0) << r.err;
    const double resolution = json_of(r)["resolution_pf"];
    write_file(dir.file("tmp_vexo.bin"), delay_capture(rig_samples(150)));

    PtySession session(dir.path());
    session.type_line("3");
    session.type_line("5");
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string& out = session.output();
    EXPECT_NE(out.find(sjis("3. 100KΩ 校正")), std::string::npos) << out;
    const size_t at = out.find("Capacitance= ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NEAR(strtod(out.c_str() + at + 13, nullptr), 150.0, resolution);

    const ToolRun list = run({"--list-ranges"});
    EXPECT_NE(list.out.find(sjis("3. 100KΩ 校正: ")), std::string::npos) << list.out;
}
