// Shell-style name patterns of --pattern.
#include "common/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

TEST(NamePattern, MatchesAsAShellDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool ignore_case;
        bool matches;
    };
    const Case cases[] = {
        {"*.bin", "tmp_vexo.bin", false, true},
        {"*.bin", "tmp_vexo.bin.new", false, false},
        // A leading dot is matched only by a leading dot, as in a shell.
        {"*.bin", ".bin", false, false},
        {"*.bin", ".hidden.bin", false, false},
        {"?hidden.bin", ".hidden.bin", false, false},
        {"[.]hidden.bin", ".hidden.bin", false, false},
        {".*.bin", ".hidden.bin", false, true},
        {"*.bin", "a.hidden.bin", false, true},
        {"*.bin", "a.vcd", false, false},
        {"*", "", false, true},
        {"", "", false, true},
        {"", "a", false, false},
        {"part-??.vcd", "part-07.vcd", false, true},
        {"part-??.vcd", "part-7.vcd", false, false},
        {"*a*b*c", "xxaxxbxxbxc", false, true},
        {"*a*b*c", "xxaxxbxxbxcx", false, false},
        {"[ab]*.bin", "b1.bin", false, true},
        {"[ab]*.bin", "c1.bin", false, false},
        {"[!ab]*.bin", "c1.bin", false, true},
        {"[^ab]*.bin", "a1.bin", false, false},
        {"cap[0-9].bin", "cap5.bin", false, true},
        {"cap[0-9].bin", "capx.bin", false, false},
        {"[]x]", "]", false, true},
        {"a[", "a[", false, true},  // a set without its end is plain
        {"[*].bin", "*.bin", false, true},
        {"[*].bin", "x.bin", false, false},
        {"dir\\*.bin", "dir\\a.bin", false, true},  // a backslash is plain
        {"*.BIN", "a.bin", false, false},
        {"*.BIN", "a.bin", true, true},
        {"[A-C].bin", "b.bin", true, true},
        {"[!a].bin", "A.bin", true, false},  // ignoring case, a set leaves out both
        // Shift-JIS bytes (テスト; 表示, whose first trail byte is 0x5C) compare
        // as bytes.
        {"\x83\x65*.bin", "\x83\x65\x83X\x83g.bin", false, true},
        {"\x95\x5C*", "\x95\x5C\x8E\xA6.bin", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(name_matches(c.pattern, c.name, c.ignore_case), c.matches)
            << c.pattern << " against " << c.name;
    }
}

TEST(NamePattern, ManyStarsStayFast) {
    // Backtracking into every star would take ages here.
    const std::string pattern = std::string(30, '*') + "b";
    EXPECT_FALSE(
        name_matches(pattern + std::string(30, '*') + "c", std::string(5000, 'a') + "b", false));
}
