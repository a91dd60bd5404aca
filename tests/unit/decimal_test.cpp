// The integer and real conversions behave as atoi and atof, and stay defined
// for numbers beyond 32 bits.
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <climits>

// One row's text goes through both parse_int and parse_int_saturates, so the clamped value and the
// flag that reports clamping are checked together; the reals are compared apart from them, to
// within 4 units in the last place.
TEST(ParseInt, BehavesAsAtoiAndSaturates) {
    struct Case {
        const char* text;
        int32_t expected;
        // Rows without a third entry expect no clamping: 2147483647 is INT32_MAX itself, while
        // 2147483648 yields the same number and true.
        bool saturates = false;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"  42", 42},
        {"\t\v\f\r\n 7", 7},
        {"3abc", 3},
        {"05", 5},
        {"+5", 5},
        {"-0", 0},
        {"- 3", 0},
        {"-12x", -12},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX, true},
        {"-2147483648", INT32_MIN},
        {"0002147483648x", INT32_MAX, true},
        {"  4294967296", INT32_MAX, true},
        {"-2147483649", INT32_MIN, true},
        {"99999999999999999999999999999999999999", INT32_MAX, true},
        {"-99999999999999999999999999999999999999", INT32_MIN, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_int(c.text), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(parse_int_saturates(c.text), c.saturates) << '"' << c.text << '"';
    }
}

TEST(ParseReal, BehavesAsAtof) {
    EXPECT_DOUBLE_EQ(parse_real("10.0"), 10.0);
    // The scan stops at the p, leaving -2.5e3.
    EXPECT_DOUBLE_EQ(parse_real("  -2.5e3pF"), -2500.0);
    EXPECT_DOUBLE_EQ(parse_real("pF"), 0.0);
    EXPECT_DOUBLE_EQ(parse_real(""), 0.0);
}
