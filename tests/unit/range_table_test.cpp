// The built-in ranges, what "registered" means, and names cut to the slot.
#include "measure/range_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

// The second init runs over a slot filled by hand, because a later cycle must drop a range that an
// earlier file registered. Slots 0 to 2 come back registered and slot 4 does not, though its name
// is left in place.
TEST(RangeTable, BuiltinRangesAndRegistration) {
    init_builtin_ranges();
    g_range_table[4].cap1_pf = 3.0;  // as an earlier cycle's file would leave it
    set_range_name(4, "stale");
    init_builtin_ranges();

    for (int i = 0; i < kMaxRangeSlots; ++i) EXPECT_EQ(is_registered(i), i < 3) << i;
    EXPECT_STREQ(g_range_table[4].name, "stale");  // unregistered, not wiped
    EXPECT_FALSE(is_registered(-1));
    EXPECT_FALSE(is_registered(10));

    EXPECT_EQ(g_range_table[0].name, sjis("56KΩ /0.5pF-1000pF"));
    EXPECT_EQ(g_range_table[1].name, sjis("1KΩ  /1000pF-100uF"));
    EXPECT_EQ(g_range_table[2].name, sjis("75KΩ /0.5pF-100pF 特別用途"));
    const RangeSlot& s1 = g_range_table[1];
    EXPECT_EQ(s1.cap1_pf, 1000.0);
    EXPECT_EQ(s1.delay1_ns, 917);
    EXPECT_EQ(s1.cap2_pf, 1000000.0);
    EXPECT_EQ(s1.delay2_ns, 792000);
    EXPECT_EQ(s1.intercept_ns, 0.0);

    // Changing cap1_pf alone is enough: 0.0 unregisters slot 1 while its name and delays stay, and
    // -1.0 registers it again, so the test is for nonzero, not for positive.
    g_range_table[1].cap1_pf = 0.0;
    EXPECT_FALSE(is_registered(1));
    g_range_table[1].cap1_pf = -1.0;
    EXPECT_TRUE(is_registered(1));
}

TEST(RangeTable, LongNamesCutAtCharacterBoundary) {
    const std::string kanji = sjis("抵");  // two bytes
    struct Case {
        std::string name;
        size_t kept;
    } cases[] = {
        {std::string(103, 'a'), 103},
        {std::string(200, 'a'), 103},
        {std::string(102, 'a') + kanji, 102},  // 104 bytes: the pair cannot fit
        {std::string(101, 'a') + kanji + "b", 103},
        {[&] {
             // Sixty pairs are 120 bytes. 51 pairs fill 102, and the 52nd would end at byte 104,
             // past the 103 that fit, so it is dropped whole.
             std::string s;
             for (int i = 0; i < 60; ++i) s += kanji;
             return s;
         }(),
         102},
    };
    for (const Case& c : cases) {
        set_range_name(5, c.name.c_str());
        EXPECT_EQ(strlen(g_range_table[5].name), c.kept);
        EXPECT_EQ(std::string(g_range_table[5].name), c.name.substr(0, c.kept));
    }
}
