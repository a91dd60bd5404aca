// The range table file's new bytes: every byte outside the slot's blocks
// kept, the file's encoding and line ends kept, and the menu's own reader
// giving the new slot from what is written.
#include "settings/range_table_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "measure/range_table.h"
#include "settings/range_table_file.h"
#include "support/test_support.h"

namespace {

const CalibrationBlock kBlock{BlockProblem::kNone, 21.9934, 2129, 330.0112, 18400};

// The block as the writer should put it, with the name's bytes given.
std::string expected_block(int slot, const std::string& name, const std::string& eol) {
    return "$" + std::to_string(slot) + eol + name + eol + "21.9934 pF" + eol + "2129 ns" + eol +
           "330.0112 pF" + eol + "18400 ns" + eol;
}

std::string six(const std::string& head, const std::string& name, const std::string& eol) {
    return head + eol + name + eol + "10.0" + eol + "1035" + eol + "100.0" + eol + "4590" + eol;
}

// The file read back by the menu's reader, into g_range_table.
void read_back(const std::string& bytes) {
    write_file("cap_tbl.txt", bytes);
    init_builtin_ranges();
    ASSERT_EQ(load_range_table_file(), 1);
}

std::string edited(const std::string* old, int slot, const std::string& name) {
    std::string bytes;
    EXPECT_EQ(edit_range_table(old, slot, name, kBlock, &bytes), RangeTableEdit::kMade);
    return bytes;
}

}  // namespace

TEST(RangeTableWriter, NameChecks) {
    struct Case {
        std::string name;
        RangeNameProblem problem;
    } cases[] = {
        {"100KΩ /1pF-500pF 予備", RangeNameProblem::kNone},
        {"what? ～〜", RangeNameProblem::kNone},
        {std::string(103, 'n'), RangeNameProblem::kNone},
        {std::string(104, 'n'), RangeNameProblem::kTooLong},
        {"x" +
             [] {
                 std::string s;
                 for (int i = 0; i < 51; ++i) s += "抵";
                 return s;
             }(),
         RangeNameProblem::kNone},
        {"xy" +
             [] {
                 std::string s;
                 for (int i = 0; i < 51; ++i) s += "抵";
                 return s;
             }(),
         RangeNameProblem::kTooLong},
        {"", RangeNameProblem::kEmpty},
        {"a,b", RangeNameProblem::kComma},
        {" lead", RangeNameProblem::kLeadingBlank},
        {"two\nlines", RangeNameProblem::kControlCharacter},
        {"tab\there", RangeNameProblem::kControlCharacter},
        {"euro €", RangeNameProblem::kNoShiftJisForm},
        {"emoji \xF0\x9F\x98\x80", RangeNameProblem::kNoShiftJisForm},
        {"broken \xFF", RangeNameProblem::kNoShiftJisForm},
    };
    for (const Case& c : cases) {
        std::string converted;
        EXPECT_EQ(check_range_name(c.name, &converted), c.problem) << c.name;
        if (c.problem == RangeNameProblem::kNone) {
            EXPECT_EQ(converted, sjis(c.name)) << c.name;
        }
    }
}

TEST(RangeTableWriter, KeepsEveryOtherByteEncodingAndLineEnds) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string name = "100KΩ 新";
    struct Case {
        const char* what;
        std::string head;      // bytes before the slot's block
        std::string old_slot;  // the slot's block as it stands
        std::string tail;      // bytes after it
        std::string name;      // the name as written
        std::string eol;
    } cases[] = {
        {"Shift-JIS", sjis("; 予備\n") + six("$1", sjis("一"), "\n"), six("$3", "old", "\n"),
         six("$4", sjis("四"), "\n") + "; end\n", sjis(name), "\n"},
        {"UTF-8", "; 予備\n" + six("$1", "一", "\n"), six("$3", "古い", "\n"),
         six("$4", "四", "\n") + "; end\n", name, "\n"},
        {"UTF-8 with a mark", mark + "; r\n" + six("$1", "x", "\n"), six("$3", "古", "\n"), "; end",
         name, "\n"},
        {"a mark and ASCII", mark + "; r\n", six("$3", "old", "\n"), "", name, "\n"},
        {"Shift-JIS after a mark", mark + sjis("; 予備\n"), six("$3", "old", "\n"), "", sjis(name),
         "\n"},
        {"CR LF", sjis("; 予備\r\n") + six("$0", "zero", "\r\n"), six("$3", "old", "\r\n"),
         six("$9", "nine", "\r\n"), sjis(name), "\r\n"},
        {"UTF-8 with CR LF", "; 予備\r\n", six("$3", "old", "\r\n"), "x\r\n", name, "\r\n"},
        {"ASCII is Shift-JIS", "; r\n", six("$3", "old", "\n"), "", sjis(name), "\n"},
        {"slot written otherwise", "", six("$ 3 remark", "old", "\n"), "", sjis(name), "\n"},
        {"a block cut short", "; r\n", "$3\nold\n1.0\n", "", sjis(name), "\n"},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old = c.head + c.old_slot + c.tail;
        const std::string bytes = edited(&old, 3, name);
        const std::string block = expected_block(3, c.name, c.eol);
        // A tail without its last line end is kept as it is.
        EXPECT_EQ(bytes, c.head + block + c.tail);
        read_back(bytes);
        EXPECT_EQ(std::string(g_range_table[3].name), sjis(name));
        EXPECT_EQ(g_range_table[3].cap1_pf, kBlock.cap1_pf);
        EXPECT_EQ(g_range_table[3].delay1_ns, kBlock.delay1_ns);
        EXPECT_EQ(g_range_table[3].cap2_pf, kBlock.cap2_pf);
        EXPECT_EQ(g_range_table[3].delay2_ns, kBlock.delay2_ns);
    }
}

TEST(RangeTableWriter, WhereTheBlockGoes) {
    const std::string b = expected_block(3, "R", "\n");
    const std::string three = six("$3", "old", "\n");
    struct Case {
        const char* what;
        std::string old;
        std::string expected;
    } cases[] = {
        {"appended", "; r\n" + six("$4", "four", "\n"), "; r\n" + six("$4", "four", "\n") + b},
        // A file without a line end has none to keep: CR LF, as a new file.
        {"after a line end added", "; a\n; r", "; a\n; r\n" + b},
        {"after a line end added, CR LF", "; r", "; r\r\n" + expected_block(3, "R", "\r\n")},
        {"into an empty file", "", expected_block(3, "R", "\r\n")},
        {"every block of the slot at the first", "; a\n" + three + "; b\n" + three + "$3x\nold\n",
         "; a\n" + b + "; b\n"},
        // The reader takes "$\t3" as slot 0, and the five lines after a "$"
        // line as its block whatever they hold.
        {"other slots' blocks kept whole", six("$\t3", "$3", "\n") + three,
         six("$\t3", "$3", "\n") + b},
        {"slots outside the table kept", six("$13", "x", "\n") + three, six("$13", "x", "\n") + b},
        {"last block without a line end", "; a\n$3\nold\n1\n2\n3\n4", "; a\n" + b},
        // Another slot's block cut short by the end would take the new
        // block's lines: the new one goes before it.
        {"before a block cut short", "; a\n$4\nfour\n1.0\n", "; a\n" + b + "$4\nfour\n1.0\n"},
        {"before a block cut short without a line end", "; a\n$4\nfour\n1.0",
         "; a\n" + b + "$4\nfour\n1.0"},
        // A line longer than the reader's bound is pieces, and a piece
        // that starts with "$" begins a block, as the reader takes it.
        {"a long line", std::string(255, 'r') + "$3 inside\n" + three,
         std::string(255, 'r') + b + "4590\n"},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(edited(&c.old, 3, "R"), c.expected);
    }
}

TEST(RangeTableWriter, NewFileAndRefusals) {
    ScopedTempDir dir;
    const std::string bytes = edited(nullptr, 7, "新しい");
    EXPECT_EQ(bytes, expected_block(7, sjis("新しい"), "\r\n"));
    read_back(bytes);
    EXPECT_EQ(std::string(g_range_table[7].name), sjis("新しい"));

    std::string katakana;
    for (int i = 0; i < 90; ++i) katakana += "ｱ";
    std::string out = "untouched";
    const std::string utf8_file = "; 予備\n";
    EXPECT_EQ(edit_range_table(&utf8_file, 3, katakana, kBlock, &out),
              RangeTableEdit::kNameLineTooLong);
    // The same name is 90 bytes in a Shift-JIS file.
    const std::string sjis_file = sjis("; 予備\n");
    EXPECT_EQ(edit_range_table(&sjis_file, 3, katakana, kBlock, &out), RangeTableEdit::kMade);
    // Half-width katakana whose Shift-JIS bytes pair up as UTF-8 in an
    // otherwise ASCII file: the reader would take the file as UTF-8.
    const std::string ascii_file = "; r\n";
    out = "untouched";
    EXPECT_EQ(edit_range_table(&ascii_file, 3, "ﾃｽﾄｰ", kBlock, &out), RangeTableEdit::kReadsAsUtf8);
    EXPECT_EQ(out, "untouched");
}
