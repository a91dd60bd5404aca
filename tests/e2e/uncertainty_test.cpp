// Every reading's uncertainty through the real tool, against the model
// worked out here: one pair, a slot calibrated from two and from five
// references (with --cycles, a reference tolerance and other coverage
// factors), the statement that --write puts into cap_tbl.txt and the
// reading through that slot, a block edited by hand after its statement,
// the usage errors, and the menu, which stays as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"
#include "support/test_support.h"

namespace {

using Json = nlohmann::json;

class Uncertainty : public ToolFolderTest {
   protected:
    ToolRun run(const std::vector<std::string>& args, const ToolRunOptions& options = {}) {
        return run_tool(dir.path(), args, options);
    }
    Json json_of(const std::vector<std::string>& args) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return Json::parse(r.out);
    }
};

double mean_of(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return sum / values.size();
}

// The sample standard deviation over the root of the count: a mean's u_A.
double sem_of(const std::vector<double>& values) {
    if (values.size() < 2) return 0;
    const double m = mean_of(values);
    double squares = 0;
    for (double v : values) squares += (v - m) * (v - m);
    return std::sqrt(squares / (values.size() - 1) / values.size());
}

TEST_F(Uncertainty, OnePairInEveryFormat) {
    // Slot 0 at 10 ns: 39.5 ns per pF; the calibration not stated.
    const double u = 10 / std::sqrt(6.0) / 39.5;
    for (const auto& [k, shown] : {std::pair<const char*, const char*>{"1", "0.10"},
                                   {"2", "0.21"},
                                   {"2.5", "0.26"},
                                   {"3", "0.31"}}) {
        SCOPED_TRACE(k);
        const Json record = json_of({"-r", "0", "--coverage", k, "-f", "json"});
        const Json& budget = record["uncertainty"];
        const double factor = std::stod(k);
        EXPECT_NEAR(budget["expanded_pf"].get<double>(), factor * u, 1e-15);
        EXPECT_NEAR(budget["delay_pf"].get<double>(), u, 1e-15);
        EXPECT_EQ(budget["k"], std::string(k) == "2.5" ? Json(2.5) : Json(std::stoi(k)));
        EXPECT_TRUE(budget["calibration_pf"].is_null());
        EXPECT_EQ(budget["calibration_stated"], false);
        EXPECT_EQ(run({"-r", "0", "--coverage", k}).out,
                  kSlot0Head + "delay= 100, 1000ns\n\nCapacitance= 9.11 pF\nuncertainty U= " +
                      shown + " pF (k=" + k + "): delay u= 0.10 pF, calibration not stated\n\n");
        const auto rows = run({"-r", "0", "--coverage", k, "-f", "csv"}).out;
        EXPECT_NE(rows.find(",9.113924050632912," + budget["expanded_pf"].dump() + ",\n"),
                  std::string::npos)
            << rows;
    }
    // A sample clock of no whole ns: T is the exact period.
    const Json fraction = json_of({"-r", "0", "--samplerate", "24M", "-f", "json"});
    EXPECT_NEAR(fraction["uncertainty"]["expanded_pf"].get<double>(),
                2 * (1000.0 / 24) / std::sqrt(6.0) / 39.5, 1e-14);
}

// A rig of 52.8 ns a pF from 970 ns at 10 ns a sample: each reference's
// delay its exact one moved by an offset, so that the fit has residuals.
struct RigReference {
    double pf;
    std::vector<int64_t> cycles;  // the delays in samples
};

struct CalibrationCase {
    const char* what;
    std::vector<RigReference> references;
    std::vector<std::string> options;  // --cycles, --ref-tolerance, --coverage
    double tolerance;
    double coverage;
};

TEST_F(Uncertainty, SlotsCalibratedFromReferences) {
    const auto samples = [](double pf, double offset_ns) {
        return std::llround((970 + 52.8 * pf + offset_ns) / 10);
    };
    const CalibrationCase cases[] = {
        {"two references", {{22, {samples(22, 0)}}, {330, {samples(330, 0)}}}, {}, 0, 2},
        {"two references with cycles of scatter",
         {{22, {samples(22, -20), samples(22, 0), samples(22, 30)}},
          {330, {samples(330, 0), samples(330, 10)}}},
         {"--cycles"},
         0,
         2},
        {"five references",
         {{10, {samples(10, 14)}},
          {47, {samples(47, -22)}},
          {100, {samples(100, 31)}},
          {220, {samples(220, -9)}},
          {330, {samples(330, 4)}}},
         {},
         0,
         2},
        {"five references, 0.5 % each, k = 3",
         {{10, {samples(10, 14)}},
          {47, {samples(47, -22)}},
          {100, {samples(100, 31)}},
          {220, {samples(220, -9)}},
          {330, {samples(330, 4)}}},
         {"--ref-tolerance", "0.5%", "--coverage", "3"},
         0.5,
         3},
    };
    for (const CalibrationCase& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(dir.file("cap_tbl.txt").c_str());
        std::vector<std::string> args = {"--calibrate", "4",       "--name", "R4",
                                         "--write",     "--force", "-f",     "json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<double> caps, delays, own;
        for (size_t i = 0; i < c.references.size(); ++i) {
            const RigReference& r = c.references[i];
            const std::string name = "ref" + std::to_string(i) + ".bin";
            write_file(dir.file(name), cycles_capture(r.cycles));
            args.push_back(std::to_string(r.pf) + "pF=" + name);
            std::vector<double> ns;
            for (int64_t d : r.cycles) ns.push_back(10.0 * d);
            caps.push_back(r.pf);
            delays.push_back(mean_of(ns));
            // A reference's own delay uncertainty: quantization, and with
            // --cycles the repeatability of its mean.
            const double u_a = c.options.empty() || c.options[0] != "--cycles" ? 0 : sem_of(ns);
            own.push_back(std::sqrt(100.0 / 6 + u_a * u_a));
        }
        const Json report = json_of(args);

        // The statement against a fit of the test's own.
        const size_t n = caps.size();
        const double mean = mean_of(caps), mean_delay = mean_of(delays);
        double sxx = 0, sxy = 0;
        for (size_t i = 0; i < n; ++i) {
            sxx += (caps[i] - mean) * (caps[i] - mean);
            sxy += (caps[i] - mean) * (delays[i] - mean_delay);
        }
        const double slope = sxy / sxx, intercept = mean_delay - slope * mean;
        double sigma = 0;
        for (size_t i = 0; i < n; ++i) {
            const double e = n > 2 ? delays[i] - (intercept + slope * caps[i]) : own[i];
            sigma += e * e;
        }
        sigma = std::sqrt(sigma / (n > 2 ? n - 2 : n));
        const Json& s = report["statement"];
        EXPECT_EQ(s["references"], n);
        EXPECT_NEAR(s["mean_pf"].get<double>(), mean, 1e-12 * mean);
        EXPECT_NEAR(s["sxx_pf2"].get<double>(), sxx, 1e-9 * sxx);
        EXPECT_NEAR(s["sigma_ns"].get<double>(), sigma, 1e-9 * sigma);
        EXPECT_EQ(s["degrees_of_freedom"], n > 2 ? Json(n - 2) : Json(nullptr));
        EXPECT_EQ(s["ref_tolerance_percent"].get<double>(), c.tolerance);

        // The budget of a reading at c pF through the block's line.
        const Json& b = report["block"];
        const double s_block = (b["delay2_ns"].get<double>() - b["delay1_ns"].get<double>()) /
                               (b["cap2_pf"].get<double>() - b["cap1_pf"].get<double>());
        const auto expected = [&](double pf, double u_a) {
            const double d = pf - mean;
            const double u_fit = sigma * std::sqrt(1.0 / n + d * d / sxx);
            const double u_ref = pf * c.tolerance / 100 / std::sqrt(3.0);
            const double u_delay = std::sqrt(100.0 / 6 + u_a * u_a);
            return c.coverage *
                   std::sqrt((u_delay * u_delay + u_fit * u_fit) / (s_block * s_block) +
                             u_ref * u_ref);
        };
        const Json& at = report["uncertainty"];
        EXPECT_NEAR(at["expanded_at_smallest_pf"].get<double>(), expected(caps.front(), 0), 1e-9);
        EXPECT_NEAR(at["expanded_at_largest_pf"].get<double>(), expected(caps.back(), 0), 1e-9);

        // --write stated the slot: a reading through it, one pair and the
        // mean of cycles with scatter, counts the calibration.
        write_file(dir.file("part.bin"), cycles_capture({1300, 1310, 1290, 1330}));
        std::vector<std::string> reading = {"-r", "4", "--cycles", "-f", "json", "part.bin"};
        if (c.coverage != 2) reading.insert(reading.end(), {"--coverage", "3"});
        const Json record = json_of(reading);
        const Json& u = record["uncertainty"];
        EXPECT_EQ(u["calibration_stated"], true);
        const double pf = record["capacitance_pf"].get<double>();
        EXPECT_NEAR(u["expanded_pf"].get<double>(), expected(pf, 0), 1e-9);
        EXPECT_NEAR(u["delay_pf"].get<double>(), 10 / std::sqrt(6.0) / s_block, 1e-12);
        const double mean_pf = record["cycles"]["capacitance_pf"]["mean"].get<double>();
        const double u_a = sem_of({13000, 13100, 12900, 13300});
        EXPECT_NEAR(record["cycles"]["capacitance_pf"]["expanded_uncertainty"].get<double>(),
                    expected(mean_pf, u_a), 1e-9);
        const ToolRun listed = run({"--list-ranges", "-f", "json"});
        EXPECT_NE(listed.out.find("\"range\":4,\"name\":\"R4\""), std::string::npos);
        EXPECT_NE(listed.out.find("\"calibration_stated\":true"), std::string::npos) << listed.out;
    }
}

// A block edited by hand after its statement: not stated, and
// --list-ranges says why; --write again states it anew.
TEST_F(Uncertainty, BlockEditedByHandAfterItsStatement) {
    write_file(dir.file("a.bin"), cycles_capture({215}));
    write_file(dir.file("b.bin"), cycles_capture({1839}));
    const std::vector<std::string> calibrate = {"--calibrate", "3",          "--name",     "R3",
                                                "--write",     "22pF=a.bin", "330pF=b.bin"};
    ASSERT_EQ(run(calibrate).status, 0);
    const std::string table = whole_file(dir.file("cap_tbl.txt"));
    EXPECT_EQ(json_of({"-r", "3", "-f", "json"})["uncertainty"]["calibration_stated"], true);

    std::string edited = table;
    const size_t at = edited.find("18390 ns");
    ASSERT_NE(at, std::string::npos) << table;
    edited.replace(at, 8, "18400 ns");
    write_file(dir.file("cap_tbl.txt"), edited);
    const Json record = json_of({"-r", "3", "-f", "json"});
    EXPECT_EQ(record["uncertainty"]["calibration_stated"], false);
    EXPECT_TRUE(record["uncertainty"]["calibration_pf"].is_null());
    EXPECT_NEAR(record["uncertainty"]["expanded_pf"].get<double>(),
                2 * 10 / std::sqrt(6.0) / record["slope_ns_per_pf"].get<double>(), 1e-12);
    const ToolRun text = run({"-r", "3"});
    EXPECT_NE(text.out.find(", calibration not stated\n"), std::string::npos) << text.out;
    const ToolRun listed = run({"--list-ranges"});
    EXPECT_NE(
        listed.out.find("3. R3: 22.00 pF at 2150 ns, 330.0 pF at 18400 ns\n   calibration not "
                        "stated: the block's numbers are not the statement's"),
        std::string::npos)
        << listed.out;
    const Json slot =
        Json::parse(run({"--list-ranges", "-f", "json"})
                        .out.substr(run({"--list-ranges", "-f", "json"}).out.find("{\"range\":3")));
    EXPECT_EQ(slot["calibration_stated"], false);
    EXPECT_NE(slot["statement_problem"].get<std::string>().find("changed after it"),
              std::string::npos);

    ASSERT_EQ(run(calibrate).status, 0);
    EXPECT_EQ(whole_file(dir.file("cap_tbl.txt")), table) << "the stale statement goes";
    EXPECT_EQ(json_of({"-r", "3", "-f", "json"})["uncertainty"]["calibration_stated"], true);
}

// The menu reads the statement as a remark: its transcript through a stated
// slot is the one without the line, byte for byte, and shows no uncertainty.
TEST_F(Uncertainty, MenuStaysAsItWas) {
    write_file(dir.file("a.bin"), cycles_capture({215}));
    write_file(dir.file("b.bin"), cycles_capture({1839}));
    ASSERT_EQ(
        run({"--calibrate", "3", "--name", "R3", "--write", "22pF=a.bin", "330pF=b.bin"}).status,
        0);
    const std::string stated = whole_file(dir.file("cap_tbl.txt"));
    ToolRunOptions keys;
    keys.input = "3\n0\n5\n";
    const ToolRun with_line = run({}, keys);
    const size_t remark = stated.find("# calibration statement:");
    ASSERT_NE(remark, std::string::npos);
    write_file(dir.file("cap_tbl.txt"),
               stated.substr(0, remark) + stated.substr(stated.find('\n', remark) + 1));
    const ToolRun without_line = run({}, keys);
    EXPECT_EQ(with_line.status, 0);
    EXPECT_EQ(with_line.out, without_line.out);
    EXPECT_EQ(with_line.out.find("uncertainty"), std::string::npos);
    EXPECT_NE(with_line.out.find(kSlot0Head + kWorkedResult), std::string::npos);
}

TEST_F(Uncertainty, UsageErrorsNameTheOption) {
    write_file(dir.file("a.bin"), cycles_capture({215}));
    const struct {
        std::vector<std::string> args;
        const char* option;
    } cases[] = {
        {{"-r", "0", "--coverage", "0.5"}, "--coverage"},
        {{"-r", "0", "--coverage", "3.01"}, "--coverage"},
        {{"-r", "0", "--coverage", "two"}, "--coverage"},
        {{"-r", "0", "--coverage", "1e0"}, "--coverage"},
        {{"-r", "0", "--coverage", ""}, "--coverage"},
        {{"-r", "0", "--ref-tolerance", "1%"}, "--ref-tolerance"},
        {{"--calibrate", "4", "--name", "x", "--ref-tolerance", "-1%", "1=a.bin", "2=a.bin"},
         "--ref-tolerance"},
        {{"--calibrate", "4", "--name", "x", "--ref-tolerance", "1pF", "1=a.bin", "2=a.bin"},
         "--ref-tolerance"},
        {{"--calibrate", "4", "--name", "x", "--ref-tolerance", "%", "1=a.bin", "2=a.bin"},
         "--ref-tolerance"},
        {{"--calibrate", "4", "--name", "x", "--ref-tolerance", "120", "1=a.bin", "2=a.bin"},
         "--ref-tolerance"},
        {{"-r", "0", "--decision", "strict", "--limits", "9:11"}, "--decision"},
        {{"-r", "0", "--decision", "guarded"}, "--decision"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[2] << " " << c.args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(std::string("capmeter: ") + c.option, 0), 0u) << r.err;
    }
    // Simple without bins is the default, and accepted.
    EXPECT_EQ(run({"-r", "0", "--decision", "simple"}).status, 0);
    EXPECT_EQ(
        run({"--calibrate", "4", "--name", "x", "--ref-tolerance", "0", "22=a.bin", "330=a.bin"})
            .status,
        9);
}

}  // namespace
