// The range table file reader through real files: slot selectors, tokens,
// block boundaries, slots outside the table and long names.
#include "settings/range_table_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "measure/range_table.h"
#include "support/test_support.h"

namespace {

int load(const std::string& content) {
    write_file("cap_tbl.txt", content);
    init_builtin_ranges();
    return load_range_table_file();
}

std::string block(const std::string& head, const std::string& name = "R", const char* cap1 = "10.0",
                  const char* delay1 = "1035", const char* cap2 = "100.0",
                  const char* delay2 = "4590") {
    return head + "\n" + name + "\n" + cap1 + "\n" + delay1 + "\n" + cap2 + "\n" + delay2 + "\n";
}

}  // namespace

TEST(RangeTableFile, MissingAndEmptyFiles) {
    ScopedTempDir dir;
    init_builtin_ranges();
    EXPECT_EQ(load_range_table_file(), -1);
    EXPECT_EQ(load(""), 1);
    for (int i = 0; i < kMaxRangeSlots; ++i) EXPECT_EQ(is_registered(i), i < 3);
}

TEST(RangeTableFile, SlotSelectors) {
    struct Case {
        const char* head;
        int slot;
    } cases[] = {{"$", 0},        {"$ 4", 4},  {"$4,x", 4}, {"$4 remark", 4},
                 {"$7/slash", 7}, {"$\t6", 0}, {"$3abc", 3}};
    ScopedTempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(load(block(c.head, "named")), 1);
        EXPECT_STREQ(g_range_table[c.slot].name, "named") << c.head;
        EXPECT_TRUE(is_registered(c.slot)) << c.head;
    }
}

TEST(RangeTableFile, BlockFieldsWithUnitsAndRemarks) {
    ScopedTempDir dir;
    const std::string omega = sjis("Ω");
    load("remark before\n" +
         block("$3", "  56K" + omega + " /x  ", "10.0 / pF", "1035ns", "1e2,pF", "\t4590") +
         "remark after\n$5\n56K" + omega + ", special\r\n-1\r\n7\r\n8\r\n9\r\n");
    const RangeSlot& s3 = g_range_table[3];
    EXPECT_EQ(std::string(s3.name), "56K" + omega + " /x  ");
    EXPECT_EQ(s3.cap1_pf, 10.0);
    EXPECT_EQ(s3.delay1_ns, 1035);
    EXPECT_EQ(s3.cap2_pf, 100.0);
    EXPECT_EQ(s3.delay2_ns, 0);  // the tab ends the token before the number
    const RangeSlot& s5 = g_range_table[5];
    EXPECT_EQ(std::string(s5.name), "56K" + omega);
    EXPECT_EQ(s5.cap1_pf, -1.0);
    EXPECT_TRUE(is_registered(5));
    EXPECT_EQ(s5.delay2_ns, 9);
}

TEST(RangeTableFile, BlockBoundaries) {
    ScopedTempDir dir;
    // A name line that starts with "$" is the name; the block still takes
    // five lines, so "$6" below is the next block.
    load(block("$3", "$9 odd") + block("$6"));
    EXPECT_STREQ(g_range_table[3].name, "$9 odd");
    EXPECT_TRUE(is_registered(6));
    EXPECT_FALSE(is_registered(9));

    // Cut short by the end of the file: the missing fields keep their values.
    load("$1\nshort\n2000.0\n");
    EXPECT_STREQ(g_range_table[1].name, "short");
    EXPECT_EQ(g_range_table[1].cap1_pf, 2000.0);
    EXPECT_EQ(g_range_table[1].delay1_ns, 917);
    EXPECT_EQ(g_range_table[1].delay2_ns, 792000);

    // A block whose first line is the last line changes nothing.
    load("$2");
    EXPECT_STREQ(g_range_table[2].name, sjis("75KΩ /0.5pF-100pF 特別用途").c_str());

    // The last block for a slot wins field by field; a zero cap1 removes it.
    load(block("$4", "first", "1", "2", "3", "4") + "$4\nsecond\n5\n");
    EXPECT_STREQ(g_range_table[4].name, "second");
    EXPECT_EQ(g_range_table[4].cap1_pf, 5.0);
    EXPECT_EQ(g_range_table[4].delay2_ns, 4);
    load(block("$0", "gone", "0"));
    EXPECT_FALSE(is_registered(0));
}

TEST(RangeTableFile, SlotsOutsideTheTableStoreNothing) {
    ScopedTempDir dir;
    init_builtin_ranges();
    RangeSlot before[kMaxRangeSlots];
    for (const char* head : {"$10", "$-1", "$99999999999", "$-2147483648"}) {
        load("");
        memcpy(before, g_range_table, sizeof before);
        // The five lines of the skipped block are not read as a block either.
        load(block(head, "$3", "1", "2", "3", "4"));
        EXPECT_EQ(memcmp(before, g_range_table, sizeof before), 0) << head;
    }
}

TEST(RangeTableFile, LongNamesStayInTheirSlot) {
    ScopedTempDir dir;
    std::string wide;
    for (int i = 0; i < 120; ++i) wide += sjis("抵");
    load(block("$3", std::string(250, 'n')) + block("$4", wide));
    EXPECT_EQ(strlen(g_range_table[3].name), 103u);
    EXPECT_EQ(g_range_table[3].cap1_pf, 10.0);
    EXPECT_EQ(std::string(g_range_table[4].name), wide.substr(0, 102));
}
