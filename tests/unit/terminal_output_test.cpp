// Output on a POSIX terminal: the CP932 to UTF-8 conversion with characters
// split between writes and bytes that are not CP932, the check of the
// locale's character set name, and numbers under a locale with a decimal
// comma. Expected texts are UTF-8 as written here.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "common/decimal.h"
#include "common/platform.h"
#include "common/platform_posix.h"
#include "measure/measurement.h"
#include "measure/range_table.h"
#include "settings/range_table_file.h"
#include "support/test_support.h"

namespace {

const std::string kFffd = "\uFFFD";

// Runs the writes through the converter, then finishes it.
std::string convert(const std::vector<std::string>& writes) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return {};
    EXPECT_TRUE(start_utf8_conversion());
    for (const std::string& bytes : writes) write_as_utf8(out, bytes.data(), bytes.size());
    finish_utf8_conversion(out);
    fclose(out);
    std::string result(buffer, size);
    free(buffer);
    return result;
}

std::string repeated(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

}  // namespace

TEST(Utf8Output, ConvertsAcrossWritesAndReplacesBadBytes) {
    const std::string bun = sjis("分");  // a lead byte and a trail byte
    const std::string lead = bun.substr(0, 1);
    const std::string trail = bun.substr(1);
    struct Case {
        const char* what;
        std::vector<std::string> writes;
        std::string expected;
    } cases[] = {
        {"ASCII, a trail byte 0x5C, half-width kana",
         {"R=" + sjis("分解能") + "\\~" + sjis("ｱ･")},
         "R=分解能\\~ｱ･"},
        {"character split between two writes", {"x" + lead, trail + "y"}, "x分y"},
        {"an empty write between the halves", {lead, "", trail}, "分"},
        {"lead byte, then a line feed in the next write", {"a" + lead, "\n"}, "a" + kFffd + "\n"},
        {"lead byte at the very end", {"ab" + lead}, "ab" + kFffd},
        {"bytes that start no character",
         {"\x80"
          "a\xA0"
          "b\xFD\xFE\xFF"},
         kFffd + "a" + kFffd + "b" + kFffd + kFffd + kFffd},
        {"unassigned pair with a high trail byte is one character", {"\x85\x9Fz"}, kFffd + "z"},
        {"unassigned pair split between writes", {"\x85", "\x9Fz"}, kFffd + "z"},
        {"unassigned pair with an ASCII trail keeps the ASCII",
         {"\x85\x40\xEB\x40"},
         kFffd + "@" + kFffd + "@"},
        {"lead byte before a byte that is no trail", {lead + "\xFD" + bun}, kFffd + kFffd + "分"},
        {"characters across the converter's pieces",
         {std::string(511, 'a') + repeated(bun, 600) + lead, trail},
         std::string(511, 'a') + repeated("分", 601)},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(c.writes), c.expected) << c.what;
}

TEST(Utf8Output, RecognisesUtf8CodesetNames) {
    for (const char* name : {"UTF-8", "utf-8", "utf8", "UTF8"}) EXPECT_TRUE(is_utf8_codeset(name));
    for (const char* name : {"ANSI_X3.4-1968", "ISO-8859-1", "EUC-JP", "UTF-16", "UTF-88", ""})
        EXPECT_FALSE(is_utf8_codeset(name)) << name;
    EXPECT_FALSE(is_utf8_codeset(nullptr));
}

// The environment asks for German everywhere, numbers included. The console
// set-up looks at the character set only: numbers print and parse with a
// full stop.
TEST(Utf8Output, NumbersKeepTheFullStopUnderADecimalCommaLocale) {
    const char* const kLocale = "de_DE.UTF-8";
    locale_t german = newlocale(LC_NUMERIC_MASK, kLocale, static_cast<locale_t>(0));
    if (german == static_cast<locale_t>(0)) {
        GTEST_SKIP() << "locale " << kLocale
                     << " is not installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    }
    {
        // The locale really writes a comma, so the checks below can fail.
        locale_t previous = uselocale(german);
        char text[16];
        snprintf(text, sizeof text, "%.2f", 9.11);
        uselocale(previous);
        freelocale(german);
        ASSERT_STREQ(text, "9,11");
    }
    setenv("LC_ALL", kLocale, 1);
    setenv("LC_NUMERIC", kLocale, 1);
    setenv("LANG", kLocale, 1);
    platform_console_open();
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_DOUBLE_EQ(parse_real("39.5"), 39.5);
    EXPECT_DOUBLE_EQ(parse_real("2,5"), 2.0);

    ScopedTempDir dir;
    write_file(dir.file("LOGCH"), clock_file(10));
    write_file(dir.file("tmp_vexo.bin"), make_capture(200, {{10, kStartBit}, {110, kEndBit}}));
    write_file(dir.file("cap_tbl.txt"), "$3\nfrac\n12.5\n1035\n100.25\n4590\n");
    init_builtin_ranges();
    EXPECT_EQ(load_range_table_file(), 1);
    EXPECT_DOUBLE_EQ(g_range_table[3].cap1_pf, 12.5);
    EXPECT_DOUBLE_EQ(g_range_table[3].cap2_pf, 100.25);
    testing::internal::CaptureStdout();
    measure_capacitance(0);
    const std::string report = testing::internal::GetCapturedStdout();
    platform_console_close();
    setlocale(LC_ALL, "C");
    unsetenv("LC_ALL");
    unsetenv("LC_NUMERIC");
    unsetenv("LANG");

    // Only the numbers: run from a terminal, the Japanese may be UTF-8 here.
    EXPECT_NE(report.find("1pF=39.500ns, "), std::string::npos) << report;
    EXPECT_NE(report.find("0.25pF (CLK 10ns)\ndelay= 100, 1000ns\n\nCapacitance= 9.11 pF\n\n"),
              std::string::npos)
        << report;
}
