// The written form of a moment in records: ISO 8601 local time with its
// milliseconds and offset.
#include "common/local_time.h"

#include <gtest/gtest.h>

TEST(LocalTime, WrittenForm) {
    struct Case {
        LocalTime time;
        const char* text;
    };
    const Case cases[] = {
        {{2026, 12, 24, 19, 45, 3, 123, 540}, "2026-12-24T19:45:03.123+09:00"},
        {{2026, 1, 2, 3, 4, 5, 6, 0}, "2026-01-02T03:04:05.006+00:00"},
        {{1999, 7, 1, 0, 0, 0, 999, -300}, "1999-07-01T00:00:00.999-05:00"},
        {{2026, 3, 9, 23, 59, 60, 0, 330}, "2026-03-09T23:59:60.000+05:30"},
        {{2026, 6, 30, 12, 0, 0, 0, -570}, "2026-06-30T12:00:00.000-09:30"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_local_time(c.time), c.text);
}
