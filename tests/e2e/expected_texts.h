// What the end-to-end tests expect the tool to print, and the folder they
// run it in. Texts are written in UTF-8 and turned into the tool's
// Shift-JIS bytes by iconv (sjis()), so the product's byte escapes are
// checked by an independent converter.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "support/test_support.h"

// The constants are inline so that constants of the test files, made from
// them at start-up, always find them made already.
inline const std::string kSeparator = "================================\n";

// The menu in UTF-8 with exactly these "index. name" entries; external when
// the range table file is there.
std::string menu_utf8(const std::vector<std::string>& entries, bool external);

// The built-in ranges' entries followed by extra ones.
std::vector<std::string> builtin_entries(const std::vector<std::string>& extra = {});

// The menu as the tool writes it (Shift-JIS): the built-in ranges and extra
// entries (UTF-8, or raw bytes that iconv keeps as they are).
std::string menu(bool external, const std::vector<std::string>& extra = {});

// The slot line and the calibration line of a measurement, in Shift-JIS.
std::string measurement_head(const std::string& slot_line, const std::string& calibration);

// Shift-JIS texts of the tool.
inline const std::string kSlot0Head =  // slot 0 at a 10 ns clock
    measurement_head("0, R=56KΩ /0.5pF-1000pF", "1pF=39.500ns, 分解能0.25pF (CLK 10ns)");
inline const std::string kWorkedResult =  // kWorkedCapture on slot 0 at 10 ns
    "delay= 100, 1000ns\n\nCapacitance= 9.11 pF\n\n";
// The command line's line after the capacitance of one pair on slot 0 at a
// 10 ns clock (whose calibration is not stated), and its whole report.
inline const std::string kWorkedUncertainty =
    "uncertainty U= 0.21 pF (k=2): delay u= 0.10 pF, calibration not stated\n";
inline const std::string kWorkedCliResult =
    "delay= 100, 1000ns\n\nCapacitance= 9.11 pF\n" + kWorkedUncertainty + "\n";
inline const std::string kUnreadable = sjis("分析ファイルがRDできません");
inline const std::string kMarkersMissing = sjis("\n2カーソルが波形を囲んでいません");
inline const std::string kNotRegistered = sjis("テーブルが登録されていません\n");
inline const std::string kNoEnvironment = sjis("環境ファイルがありません");
// The command line's English messages (on standard error under LC_ALL=C,
// and always in json's message).
inline const std::string kCliUnreadable = "cannot be read";
inline const std::string kCliMarkersMissing =
    "the markers enclose no delay: no start marker after the first sample, or no end marker after "
    "it";
inline const std::string kCliNoEnvironment =
    "no clock period: LOGCH is not there (give the period with -c NS or the sample rate with "
    "--samplerate RATE)";
inline std::string cli_not_registered(int slot) {
    return "range slot " + std::to_string(slot) +
           " is not registered (capmeter --list-ranges lists the registered ones)";
}
// Slot 0 measured on kWorkedCapture while the clock period is still 0.
inline const std::string kClock0Slot0 =
    measurement_head("0, R=56KΩ /0.5pF-1000pF", "1pF=39.500ns, 分解能0.00pF (CLK 0ns)") +
    "delay= 100, 0ns\n\nCapacitance= 0.00 pF\n\n";

// The worked example's capture: start in sample 10, end in sample 110.
inline const std::string kWorkedCapture = make_capture(200, {{10, 0x0100}, {110, 0x1000}});

// A capture of charge cycles of the given delays in samples, the first
// starting at sample 10 and each next one 50 samples after the end before.
std::string cycles_capture(const std::vector<int64_t>& delays);
// The text report of a part of delay samples on a slot "bins" 1 that
// gives 10 ns per pF through 0 at a 1 ns clock, without its judgement.
std::string bins_slot_report(int delay);

// A block of the range table file; name is written as given (bytes).
std::string table_block(int slot, const std::string& name, const std::string& cap1 = "10.0",
                        const std::string& delay1 = "1035", const std::string& cap2 = "100.0",
                        const std::string& delay2 = "4590");

// Puts a 10 ns clock and the worked example's capture into folder, both
// readable to all.
void write_worked_example(const std::string& folder);

// A fresh folder with a 10 ns clock and the worked example's capture.
class ToolFolderTest : public testing::Test {
   protected:
    void SetUp() override;
    // The tool ended with status 0 after printing exactly expected.
    static void expect_clean_exit(PtySession& session, const std::string& expected);

    ScopedTempDir dir{false};
};
