// Capacitances and decimal numbers as the command line reads them.
#include "measure/capacitance_text.h"

#include <gtest/gtest.h>

namespace {

TEST(CapacitanceText, ReadsNumbersWithUnits) {
    const struct {
        const char* text;
        double pf;
    } cases[] = {
        {"22", 22.0},
        {"22pF", 22.0},
        {"0.33nF", 330.0},
        {"4.7uF", 4.7e6},
        {"4.7\xC2\xB5"
         "F",
         4.7e6},
        {"1\xCE\xBC"
         "F",
         1e6},
        {"0", 0.0},
        {"007.50", 7.5},
    };
    for (const auto& c : cases) {
        double pf = -1.0;
        ASSERT_TRUE(parse_capacitance_pf(c.text, false, &pf)) << c.text;
        EXPECT_DOUBLE_EQ(pf, c.pf) << c.text;
    }
}

// The unit scales the decimal text itself, so the value is the double
// nearest to it (1.001 times 1000 in doubles is 1000.9999999999999), and
// the split keeps the number as written with the unit in the tool's spelling.
TEST(CapacitanceText, UnitsScaleExactlyAndSplitOff) {
    const struct {
        const char* text;
        double pf;
        const char* number;
        const char* unit;
    } cases[] = {
        {"1.001nF", 1001.0, "1.001", "nF"},
        {"0.000001uF", 1.0, "0.000001", "uF"},
        {"2.2\xC2\xB5"
         "F",
         2.2e6, "2.2", "uF"},
        {"-3.3", -3.3, "-3.3", "pF"},
    };
    for (const auto& c : cases) {
        double pf = 0.0;
        ASSERT_TRUE(parse_capacitance_pf(c.text, true, &pf)) << c.text;
        EXPECT_EQ(pf, c.pf) << c.text;
        CapacitanceText split;
        ASSERT_TRUE(split_capacitance_text(c.text, true, &split)) << c.text;
        EXPECT_EQ(split.number, c.number);
        EXPECT_STREQ(split.unit, c.unit);
    }
}

TEST(CapacitanceText, RefusesWhatIsNotPlainDecimal) {
    const char* bad[] = {"",    "pF", "1e3", "0x10", "1.",   ".5",   "1,5", " 1", "1 pF",
                         "1pf", "1F", "1mF", "-1",   "+2pF", "1pFx", "inf", "nan"};
    for (const char* text : bad) {
        double pf = 0.0;
        EXPECT_FALSE(parse_capacitance_pf(text, false, &pf)) << text;
    }
}

TEST(CapacitanceText, SignsOnlyWhereAllowed) {
    double value = 0.0;
    ASSERT_TRUE(parse_capacitance_pf("-2.5pF", true, &value));
    EXPECT_DOUBLE_EQ(value, -2.5);
    ASSERT_TRUE(parse_decimal_text("+5", true, &value));
    EXPECT_DOUBLE_EQ(value, 5.0);
    EXPECT_FALSE(parse_decimal_text("+5", false, &value));
    EXPECT_FALSE(parse_decimal_text("--5", true, &value));
}

}  // namespace
