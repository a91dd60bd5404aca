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

TEST(RangeTableFile, NamesInShiftJisAndUtf8) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string table = "; 予備の抵抗\n" + block("$3", "56KΩ 予備 表") + block("$4", "ﾃｽﾄ①");
    struct Case {
        const char* what;
        std::string content;
        std::string name3;  // Shift-JIS; empty: slot 3 not registered
        std::string name4;
    } cases[] = {
        {"Shift-JIS", sjis(table), sjis("56KΩ 予備 表"), sjis("ﾃｽﾄ①")},
        {"UTF-8", table, sjis("56KΩ 予備 表"), sjis("ﾃｽﾄ①")},
        {"UTF-8 with a byte-order mark", mark + table, sjis("56KΩ 予備 表"), sjis("ﾃｽﾄ①")},
        // The mark is skipped whatever follows; the rest is Shift-JIS as
        // it is not UTF-8.
        {"Shift-JIS after a byte-order mark", mark + sjis(table), sjis("56KΩ 予備 表"),
         sjis("ﾃｽﾄ①")},
        {"byte-order mark and ASCII", mark + block("$3", "plain") + block("$4", "R"), "plain", "R"},
        // One byte that is not UTF-8 anywhere, even in a remark: the file
        // is Shift-JIS, and the UTF-8 names stay the bytes they are.
        {"UTF-8 with a stray byte", table + "; \xFF\n", "56KΩ 予備 表", "ﾃｽﾄ①"},
        // Only the very first bytes can be a mark: later, a line starting
        // with one is a remark, not a block.
        {"byte-order mark before a later block", block("$3", "三番") + mark + block("$4", "四番"),
         sjis("三番"), ""},
        // Shift-JIS whose bytes spell a mark inside a name (0x88EF, then the
        // half-width ｻｿ) and at the start of a later line: read as ever.
        {"Shift-JIS with the bytes of a mark",
         block("$3", "\x88\xEF\xBB\xBF") + "\xEF\xBB\xBF" + block("$4", "x"), "\x88\xEF\xBB\xBF",
         ""},
        // The rare Shift-JIS text that is UTF-8 as well: half-width
        // katakana pairing up as UTF-8 characters without a Shift-JIS form.
        {"half-width katakana taken for UTF-8", block("$3", sjis("ﾃｽﾄｰ")) + block("$4", "R"), "??",
         "R"},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        load(c.content);
        for (int slot : {3, 4}) {
            const std::string& name = slot == 3 ? c.name3 : c.name4;
            EXPECT_EQ(is_registered(slot), !name.empty()) << c.what << ", slot " << slot;
            if (!name.empty()) {
                EXPECT_EQ(std::string(g_range_table[slot].name), name) << c.what;
            }
        }
        EXPECT_EQ(g_range_table[3].delay2_ns, 4590) << c.what;
    }
}

TEST(RangeTableFile, Utf8NamesAtTheBounds) {
    ScopedTempDir dir;
    auto repeat = [](const std::string& text, int count) {
        std::string result;
        for (int i = 0; i < count; ++i) result += text;
        return result;
    };
    // 84 kanji and the line feed fit the 255 bytes of a line; converted,
    // the name is cut to 103 bytes at a character: 51 kanji.
    load(block("$3", repeat("抵", 84)));
    EXPECT_EQ(std::string(g_range_table[3].name), sjis(repeat("抵", 51)));
    EXPECT_EQ(g_range_table[3].cap1_pf, 10.0);
    // The bound counts the file's bytes: 85 kanji fill a line, so its line
    // feed is the next line, the first capacitance, and removes the slot.
    load(block("$3", repeat("抵", 85)));
    EXPECT_EQ(std::string(g_range_table[3].name), sjis(repeat("抵", 51)));
    EXPECT_FALSE(is_registered(3));
    // Half-width katakana are three bytes in UTF-8 and one in Shift-JIS: a
    // line cut inside its 85th keeps 84 of them.
    load(block("$3", "ab" + repeat("ｱ", 90)));
    EXPECT_EQ(std::string(g_range_table[3].name), "ab" + sjis(repeat("ｱ", 84)));
    // A "$" line cut inside a character: the next piece, the name, starts
    // with the rest of it, which is dropped.
    load("$3 x" + repeat("あ", 84) + "名前\n10.0\n1035\n100.0\n4590\n");
    EXPECT_EQ(std::string(g_range_table[3].name), sjis("名前"));
    EXPECT_EQ(g_range_table[3].delay2_ns, 4590);
}
