// --calibrate --write through the real tool: a fit that misses a reference
// by more than one resolution step is not written without --force, the
// report says what the slot held, and a failure names the file that failed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"
#include "support/test_support.h"

namespace {

using Json = nlohmann::json;

// Three references at a 10 ns clock, the middle one labelled 470 pF where
// the capacitor is 47 pF (its capture's delay is 47 pF's), or right.
class CalibrateGate : public ToolFolderTest {
   protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        write_file(dir.file("LOGCH"), clock_file(10));
        for (const auto& [name, samples] : std::vector<std::pair<std::string, int>>{
                 {"c10.bin", 151}, {"c47.bin", 345}, {"c330.bin", 1840}}) {
            write_file(dir.file(name),
                       make_capture(samples + 200, {{100, 0x0100}, {100 + samples, 0x1000}}));
        }
    }
    ToolRun calibrate(const std::string& middle, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--calibrate", "3", "--name", "new"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"10pF=c10.bin", middle + "=c47.bin", "330pF=c330.bin"});
        return run_tool(dir.path(), args);
    }
};

bool file_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

const char kGate[] =
    "capmeter: cap_tbl.txt: not written: the worst residual, +782.1597 pF (c330.bin), is beyond "
    "one resolution step (0.7935 pF); check the references, or give --force to write it all the "
    "same\n";

}  // namespace

TEST_F(CalibrateGate, BadFitIsNotWrittenWithoutForce) {
    const std::string table = dir.file("cap_tbl.txt");
    const std::string old =
        sjis("; 予備\r\n$3\r\n56KΩ spare\r\n10.0 pF\r\n1035 ns\r\n100.0 pF\r\n4590 ns\r\n");
    write_file(table, old);
    const std::string held = sjis("slot 3 held: 56KΩ spare: 10 pF at 1035 ns, 100 pF at 4590 ns\n");

    // Without --write the report is all there is, with its warning.
    const ToolRun report = calibrate("470pF", {});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("warning: the worst residual exceeds one resolution step"),
              std::string::npos);
    EXPECT_EQ(report.out.find("held"), std::string::npos);

    // With --write: the same report, what the slot holds, status 9, and
    // the file as it was.
    const ToolRun gated = calibrate("470pF", {"--write"});
    EXPECT_EQ(gated.status, 9);
    EXPECT_EQ(gated.out, report.out + held);
    EXPECT_EQ(gated.err, kGate);
    EXPECT_EQ(whole_file(table), old);
    EXPECT_FALSE(file_exists(table + ".bak"));

    const ToolRun json = calibrate("470pF", {"--write", "-f", "json"});
    EXPECT_EQ(json.status, 9);
    const Json record = Json::parse(json.out);
    EXPECT_EQ(record["error"], "calibration-invalid");
    EXPECT_EQ("capmeter: cap_tbl.txt: not written: " + record["message"].get<std::string>() + "\n",
              kGate);
    EXPECT_TRUE(record["written"].is_null());
    EXPECT_EQ(record["old_block"], (Json{{"name", "56KΩ spare"},
                                         {"cap1_pf", 10.0},
                                         {"delay1_ns", 1035},
                                         {"cap2_pf", 100.0},
                                         {"delay2_ns", 4590}}));
    EXPECT_EQ(whole_file(table), old);

    // --force writes it all the same, and says what it replaced.
    const ToolRun forced = calibrate("470pF", {"--write", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out,
              report.out + held + "written to cap_tbl.txt (the old one kept as cap_tbl.txt.bak)\n");
    EXPECT_EQ(whole_file(table + ".bak"), old);
    EXPECT_NE(whole_file(table), old);

    // A good fit needs no --force; the slot now holds the forced block.
    const ToolRun good = calibrate("47pF", {"--write", "-f", "json"});
    EXPECT_EQ(good.status, 0) << good.err;
    const Json written = Json::parse(good.out);
    EXPECT_EQ(written["written"], "cap_tbl.txt");
    EXPECT_EQ(written["old_block"]["name"], "new");
    EXPECT_EQ(written["old_block"]["delay2_ns"], 10307);
    EXPECT_FALSE(written.contains("error"));
}

TEST_F(CalibrateGate, FreeSlotAndUsage) {
    const ToolRun free_slot = calibrate("47pF", {"--write"});
    EXPECT_EQ(free_slot.status, 0) << free_slot.err;
    EXPECT_NE(free_slot.out.find("\nslot 3 was free\nwritten to cap_tbl.txt (a new file)\n"),
              std::string::npos)
        << free_slot.out;
    const ToolRun json = calibrate("47pF", {"--write", "-f", "json"});
    EXPECT_TRUE(Json::parse(json.out)["old_block"]["name"] == "new");
    // Without --write there is no old block at all.
    EXPECT_FALSE(Json::parse(calibrate("47pF", {"-f", "json"}).out).contains("old_block"));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--force"}, std::vector<std::string>{"--force", "-f", "json"}}) {
        const ToolRun usage = calibrate("47pF", args);
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.err.rfind("capmeter: --force goes with --write\n", 0), 0u) << usage.err;
    }
    const ToolRun measuring = run_tool(dir.path(), {"-r", "0", "--force", "c10.bin"});
    EXPECT_EQ(measuring.status, 2);
    EXPECT_EQ(measuring.err.rfind("capmeter: --force goes with --calibrate --write\n", 0), 0u);
}

// The backup's place taken by a folder: the message names the backup, the
// file that failed, and cap_tbl.txt stays as it was.
TEST_F(CalibrateGate, FailureNamesTheBackup) {
    const std::string table = dir.file("cap_tbl.txt");
    const std::string old = sjis("$3\nold\n10.0 pF\n1035 ns\n100.0 pF\n4590 ns\n");
    write_file(table, old);
    ASSERT_EQ(mkdir((table + ".bak").c_str(), 0755), 0);
    const ToolRun r = calibrate("47pF", {"--write"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.err,
              "capmeter: cap_tbl.txt.bak: is a folder: the old file cannot be kept there, so "
              "cap_tbl.txt is not written\n");
    EXPECT_EQ(whole_file(table), old);
}
