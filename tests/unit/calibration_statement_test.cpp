// The calibration's statement line: written short and read back exactly,
// refused where malformed, matched with the blocks of a range table file
// as the command line takes them, a remark for the menu's reader, and
// carried along by the writer with its block.
#include "settings/calibration_statement.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "measure/range_table.h"
#include "settings/range_table_file.h"
#include "settings/range_table_writer.h"

namespace {

const CalibrationBlock kBlock{BlockProblem::kNone, 10.006762036914017, 1504, 329.99680162514693,
                              18399};
const CalibrationStatement kStatement{3, 129, 61286, 9.631829492283655, 0.5};

std::string line_of(int slot, const CalibrationBlock& block = kBlock,
                    const CalibrationStatement& statement = kStatement) {
    return format_statement_line(slot, block, statement);
}

TEST(CalibrationStatement, LineReadsBackExactly) {
    EXPECT_EQ(line_of(4),
              "# calibration statement: slot=4 C1=10.006762036914017 D1=1504 "
              "C2=329.99680162514693 D2=18399 n=3 mean=129 Sxx=61286 sigma=9.631829492283655 "
              "P=0.5");
    const double tiny = -std::numeric_limits<double>::denorm_min();
    const CalibrationBlock odd{BlockProblem::kNone, 1.2345678901234567e-300, -2147483647 - 1,
                               -1.2345678901234567e+300, 2147483647};
    const CalibrationStatement wide{kMostReferences, tiny, 1.7976931348623157e308, 0.1 + 0.2, 100};
    for (const auto& [block, statement] : {std::pair{kBlock, kStatement}, std::pair{odd, wide}}) {
        const std::string line = line_of(9, block, statement);
        // One line of the reader whatever the numbers, its line end included.
        EXPECT_LE(line.size(), 247u) << line;
        EXPECT_EQ(parse_statement_line(line).problem, "");
        EXPECT_TRUE(is_statement_line(line));
        const ParsedStatement back = parse_statement_line(line + "\r\n");
        EXPECT_EQ(back.slot, 9);
        EXPECT_EQ(back.block.cap1_pf, block.cap1_pf);
        EXPECT_EQ(back.block.delay1_ns, block.delay1_ns);
        EXPECT_EQ(back.block.cap2_pf, block.cap2_pf);
        EXPECT_EQ(back.block.delay2_ns, block.delay2_ns);
        EXPECT_EQ(back.statement.references, statement.references);
        EXPECT_EQ(back.statement.mean_pf, statement.mean_pf);
        EXPECT_EQ(back.statement.sxx_pf2, statement.sxx_pf2);
        EXPECT_EQ(back.statement.sigma_ns, statement.sigma_ns);
        EXPECT_EQ(back.statement.tolerance_percent, statement.tolerance_percent);
    }
    EXPECT_EQ(parse_statement_line(line_of(4)).problem, "");
}

TEST(CalibrationStatement, MalformedOrOutOfRangeLines) {
    const std::string good = line_of(4);
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string line = good;
        line.replace(line.find(from), from.size(), to);
        return line;
    };
    const std::string bad[] = {
        "# calibration statement:",
        "# calibration statement:slot=4",
        good + " extra=1",
        with(" P=0.5", ""),
        with("slot=4", "slot=x"),
        with("slot=4", "slot=10"),
        with("slot=4", "slot=-1"),
        with("n=3", "N=3"),
        with("n=3", "n=3.5"),
        with("n=3", "n=1"),
        with("D1=1504", "D1=1504.5"),
        with("D1=1504", "D1=99999999999"),
        with("mean=129", "mean=inf"),
        with("mean=129", "mean=1e"),
        with("Sxx=61286", "Sxx=0"),
        with("sigma=9.631829492283655", "sigma=-1"),
        with("sigma=9.631829492283655", "sigma=nan"),
        with("P=0.5", "P=101"),
        with("P=0.5", "P=0.5%"),
        with(" n=3", "  n=3"),
    };
    for (const std::string& line : bad) {
        EXPECT_NE(parse_statement_line(line).problem, "") << line;
    }
    EXPECT_FALSE(is_statement_line("; calibration statement: slot=4"));
    EXPECT_FALSE(is_statement_line("$4"));
}

std::string six(int slot, const std::string& name, const CalibrationBlock& b = kBlock) {
    char text[256];
    snprintf(text, sizeof text, "$%d\n%s\n%.17g\n%d\n%.17g\n%d\n", slot, name.c_str(), b.cap1_pf,
             b.delay1_ns, b.cap2_pf, b.delay2_ns);
    return text;
}

// The statements of a file for the ten slots, read as the command line
// reads them, after the menu's reader has loaded the same file.
void read_file_statements(const std::string& bytes, SlotStatement* statements) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    init_builtin_ranges();
    load_range_table_from(file);
    rewind(file);
    read_slot_statements(file, g_range_table, statements);
    fclose(file);
}

TEST(CalibrationStatement, UsedOnlyDirectlyAfterTheSlotsLastBlock) {
    const std::string s4 = line_of(4) + "\n";
    const CalibrationBlock other{BlockProblem::kNone, 22, 2130, 330, 18400};
    const struct {
        const char* what;
        std::string file;
        bool stated;
        const char* problem;  // a part of the reason; "" for none at all
    } cases[] = {
        {"after the block", "; remark\n" + six(4, "x") + s4 + "; more\n", true, ""},
        {"after the block, CR LF", six(4, "x") + line_of(4) + "\r\n", true, ""},
        {"with a byte-order mark", "\xEF\xBB\xBF" + six(4, "x") + s4, true, ""},
        {"no statement", six(4, "x"), false, ""},
        {"a blank line between", six(4, "x") + "\n" + s4, false, "does not stand directly"},
        {"before the block", s4 + six(4, "x"), false, "does not stand directly"},
        {"after an earlier block", six(4, "x") + s4 + six(4, "y"), false,
         "does not stand directly"},
        {"the block changed by hand", six(4, "x", other) + s4, false, "changed after it"},
        {"after another slot's block", six(3, "x") + s4 + six(4, "x"), false,
         "does not stand directly"},
        {"malformed", six(4, "x") + "# calibration statement: slot=4\n", false, "fields"},
        {"out of range", six(4, "x") + line_of(4, kBlock, {3, 1, -5, 1, 0}) + "\n", false,
         "sum of squares"},
        {"a later block of another slot", six(4, "x") + s4 + six(5, "y"), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SlotStatement statements[kMaxRangeSlots];
        read_file_statements(c.file, statements);
        EXPECT_EQ(statements[4].stated, c.stated) << statements[4].problem;
        if (c.stated) {
            EXPECT_EQ(statements[4].statement.sigma_ns, kStatement.sigma_ns);
            EXPECT_EQ(statements[4].statement.tolerance_percent, 0.5);
        }
        if (c.problem[0] == '\0') {
            EXPECT_EQ(statements[4].problem, "");
        } else {
            EXPECT_NE(statements[4].problem.find(c.problem), std::string::npos)
                << statements[4].problem;
        }
        for (int slot : {0, 1, 2, 5, 9}) EXPECT_FALSE(statements[slot].stated);
    }
    // The slot that a statement of the wrong slot stands after is told too.
    SlotStatement statements[kMaxRangeSlots];
    read_file_statements(six(3, "x") + s4, statements);
    EXPECT_NE(statements[3].problem.find("names slot 4"), std::string::npos);
}

// For the menu's reader the line is a remark: the table is the same with it
// and without it.
TEST(CalibrationStatement, TheMenuReadsARemark) {
    const std::string bare = six(4, "x") + six(6, "y");
    const std::string stated = six(4, "x") + line_of(4) + "\n" + six(6, "y") + line_of(6) + "\n";
    init_builtin_ranges();
    FILE* file = tmpfile();
    fwrite(bare.data(), 1, bare.size(), file);
    rewind(file);
    load_range_table_from(file);
    fclose(file);
    RangeSlot before[kMaxRangeSlots];
    for (int i = 0; i < kMaxRangeSlots; ++i) before[i] = g_range_table[i];
    init_builtin_ranges();
    file = tmpfile();
    fwrite(stated.data(), 1, stated.size(), file);
    rewind(file);
    load_range_table_from(file);
    fclose(file);
    for (int i = 0; i < kMaxRangeSlots; ++i) {
        const RangeSlot& now = g_range_table[i];
        EXPECT_STREQ(now.name, before[i].name) << i;
        EXPECT_EQ(now.cap1_pf, before[i].cap1_pf) << i;
        EXPECT_EQ(now.delay1_ns, before[i].delay1_ns) << i;
        EXPECT_EQ(now.cap2_pf, before[i].cap2_pf) << i;
        EXPECT_EQ(now.delay2_ns, before[i].delay2_ns) << i;
    }
}

// The writer puts the statement after the new block and drops the one that
// stood after the slot's old block, keeping every other line.
TEST(CalibrationStatement, WriterCarriesItWithTheBlock) {
    const std::string stale = "# calibration statement: slot=4 stale\n";
    const std::string old = "; head\n" + six(4, "old") + stale + "; tail\n" + six(4, "older") +
                            stale + six(5, "five") + line_of(5) + "\n";
    std::string bytes;
    ASSERT_EQ(edit_range_table(&old, 4, "new", kBlock, &bytes, line_of(4)), RangeTableEdit::kMade);
    EXPECT_EQ(bytes, "; head\n" + format_range_block(4, "new", kBlock, "\n") + line_of(4) + "\n" +
                         "; tail\n" + six(5, "five") + line_of(5) + "\n");
    SlotStatement statements[kMaxRangeSlots];
    read_file_statements(bytes, statements);
    EXPECT_TRUE(statements[4].stated) << statements[4].problem;
    // A statement line that is not directly after the slot's block is
    // the user's remark, kept as it is.
    const std::string apart = six(4, "old") + "\n" + stale;
    ASSERT_EQ(edit_range_table(&apart, 4, "new", kBlock, &bytes), RangeTableEdit::kMade);
    EXPECT_EQ(bytes, format_range_block(4, "new", kBlock, "\n") + "\n" + stale);
    // A new file: block and statement with CR LF.
    ASSERT_EQ(edit_range_table(nullptr, 4, "new", kBlock, &bytes, line_of(4)),
              RangeTableEdit::kMade);
    EXPECT_EQ(bytes, format_range_block(4, "new", kBlock, "\r\n") + line_of(4) + "\r\n");
}

}  // namespace
