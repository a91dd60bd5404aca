// The environment file reader through real files: which lines are section
// and value lines, how long and odd lines count, and a missing file.
#include "settings/environment_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

TEST(EnvironmentFile, ClockPeriodFromContent) {
    const std::string long_piece(251, 'x');  // "$CLK" + 251 bytes fill one line piece
    struct Case {
        const char* what;
        std::string content;
        int64_t expected;  // the clock starts at 777 in each case
    } cases[] = {
        {"plain", "$CLK\n10\n", 10},
        {"comma and unit", "$CLK\n  25,ns\n", 25},
        {"unit after blank", "$CLK\n25 ns\n", 25},
        {"negative", "$CLK\n-5\n", -5},
        {"last section wins", "$CLK\n8\n$CLK\n20\n", 20},
        {"value line is not a section", "$CLK\n$CLK\n30\n", 0},
        {"anything may follow $CLK", "remark\n$CLKRATE x\n40\n", 40},
        {"case and position matter", "$clk\n10\n $CLK\n11\nCLK\n12\n", 777},
        {"section on the last line", "$CLK\n8\n$CLK", 8},
        {"no section", "10\n20\n", 777},
        {"empty file", "", 777},
        {"no number", "$CLK\nfast\n", 0},
        {"CR LF", "$CLK\r\n25\r\n", 25},
        {"CR only: one line", "$CLK\r25\r", 777},
        {"NUL ends the text", std::string("$CLK\n1\0002\n", 8), 1},
        {"beyond 32 bits", "$CLK\n99999999999\n", INT32_MAX},
        // A 256-byte line is two lines; its rest (the line feed) is the value.
        {"long section line", "$CLK" + long_piece + "\n10\n", 0},
        {"long line before", std::string(300, 'a') + "\n$CLK\n9\n", 9},
        // A UTF-8 byte-order mark at the very start is no part of the first
        // line, also for the line bound; anywhere else it is a byte like any.
        {"byte-order mark", "\xEF\xBB\xBF$CLK\r\n10\r\n", 10},
        {"byte-order mark, long section line", "\xEF\xBB\xBF$CLK" + long_piece + "\n10\n", 0},
        {"byte-order mark on a later line", "x\n\xEF\xBB\xBF$CLK\n10\n", 777},
        {"byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF$CLK\n10\n", 777},
        {"half a byte-order mark", "\xEF\xBB$CLK\n10\n", 777},
        {"byte-order mark alone", "\xEF\xBB\xBF", 777},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        write_file("LOGCH", c.content);
        g_clock_period_ns = 777;
        EXPECT_EQ(read_clock_period(), 1) << c.what;
        EXPECT_EQ(g_clock_period_ns, c.expected) << c.what;
    }
}

TEST(EnvironmentFile, MissingFileKeepsClockAndSaysSo) {
    ScopedTempDir dir;
    g_clock_period_ns = 10;
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_clock_period(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), sjis("環境ファイルがありません"));
    EXPECT_EQ(g_clock_period_ns, 10);
}
