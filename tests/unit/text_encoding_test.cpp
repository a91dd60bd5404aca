// Encodings of the settings files: UTF-8 decoding step by step, the
// byte-order mark, telling a UTF-8 file from a Shift-JIS one, and the
// platform's conversion of UTF-8 names to Shift-JIS. Expected texts are
// UTF-8 here; sjis() gives the Shift-JIS bytes.
#include "settings/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/platform.h"
#include "common/utf8.h"
#include "support/test_support.h"

namespace {

// A temporary file holding bytes, read from its start.
FILE* file_of(const std::string& bytes) {
    FILE* file = tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return nullptr;
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    return file;
}

}  // namespace

TEST(Utf8Step, WellFormedAndIllFormedSequences) {
    struct Case {
        const char* what;
        std::string bytes;
        int length;
        bool valid;
        bool cut_short;
        char32_t code_point;  // when valid
    } cases[] = {
        {"ASCII", "A", 1, true, false, U'A'},
        {"NUL", std::string(1, '\0'), 1, true, false, 0},
        {"two bytes", "\xCE\xA9", 2, true, false, U'Ω'},
        {"three bytes", "\xE6\x8A\xB5", 3, true, false, U'抵'},
        {"four bytes", "\xF0\x9F\x98\x80", 4, true, false, 0x1F600},
        {"highest", "\xF4\x8F\xBF\xBF", 4, true, false, 0x10FFFF},
        {"lone continuation byte", "\x80", 1, false, false, 0},
        {"overlong two bytes", "\xC0\x80", 1, false, false, 0},
        {"overlong three bytes", "\xE0\x9F\xBF", 1, false, false, 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 1, false, false, 0},
        {"surrogate", "\xED\xA0\x80", 1, false, false, 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 1, false, false, 0},
        {"no lead byte beyond F4", "\xF5\x80\x80\x80", 1, false, false, 0},
        // A broken character is one step as long as its correct beginning,
        // so the ASCII byte after it is seen on its own.
        {"broken by ASCII",
         "\xE6\x8A"
         "A",
         2, false, false, 0},
        {"cut short by the end", "\xE6\x8A", 2, false, true, 0},
        {"lead byte alone at the end", "\xF0", 1, false, true, 0},
    };
    for (const Case& c : cases) {
        const Utf8Step step = utf8_step(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(step.length, c.length) << c.what;
        EXPECT_EQ(step.valid, c.valid) << c.what;
        EXPECT_EQ(step.cut_short, c.cut_short) << c.what;
        if (c.valid) {
            EXPECT_EQ(step.code_point, c.code_point) << c.what;
        }
    }
}

TEST(Utf8Step, EncodesWhatItDecodes) {
    for (char32_t code_point : {U'\0', U'A', U'\x7F', U'\x80', U'Ω', U'\x7FF', U'\x800', U'抵',
                                U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
        char bytes[4];
        const int length = encode_utf8(code_point, bytes);
        const Utf8Step step = utf8_step(bytes, static_cast<size_t>(length));
        EXPECT_TRUE(step.valid) << code_point;
        EXPECT_EQ(step.length, length) << code_point;
        EXPECT_EQ(step.code_point, code_point);
    }
}

TEST(ByteOrderMark, SkippedOnlyWhenWhole) {
    struct Case {
        const char* what;
        std::string content;
        bool skipped;
        int next;  // the byte read after the call
    } cases[] = {
        {"mark", "\xEF\xBB\xBF$CLK", true, '$'},
        {"mark alone", "\xEF\xBB\xBF", true, EOF},
        {"two marks: one skipped", "\xEF\xBB\xBF\xEF\xBB\xBF", true, 0xEF},
        {"no mark", "$CLK", false, '$'},
        {"half a mark", "\xEF\xBB$", false, 0xEF},
        {"shorter than a mark", "\xEF\xBB", false, 0xEF},
        {"empty", "", false, EOF},
    };
    for (const Case& c : cases) {
        FILE* file = file_of(c.content);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(skip_byte_order_mark(file), c.skipped) << c.what;
        EXPECT_EQ(fgetc(file), c.next) << c.what;
        fclose(file);
    }
}

TEST(Utf8Detection, WholeFileDecides) {
    const std::string block_fill(4095, 'a');  // the scan reads 4096 bytes at a time
    struct Case {
        const char* what;
        std::string content;
        bool utf8;
    } cases[] = {
        {"empty", "", false},
        {"ASCII only", "$3\nR\n10\n", false},
        {"Japanese", "$3\n三番\n10\n", true},
        {"NUL bytes beside UTF-8", std::string("\0\0", 2) + "三", true},
        {"Shift-JIS", sjis("$3\n三番 予備\n10\n"), false},
        {"one bad byte far behind", "三" + std::string(100000, 'x') + "\xFF", false},
        {"character cut by the end", "三\xE4\xB8", false},
        {"surrogate", "三\xED\xA0\x80", false},
        {"character across a read boundary", block_fill + "三" + block_fill + "三", true},
        {"bad byte after a read boundary", block_fill + "三" + block_fill + "\x80", false},
        // The rare Shift-JIS that is UTF-8 too: half-width katakana whose
        // bytes pair up as UTF-8 characters (ﾃｽﾄｰ is C3 BD C4 B0).
        {"half-width katakana ﾃｽﾄｰ", sjis("ﾃｽﾄｰ"), true},
        {"half-width katakana ﾃｽﾄ", sjis("ﾃｽﾄ"), false},
    };
    for (const Case& c : cases) {
        FILE* file = file_of(c.content);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(rest_is_utf8_text(file), c.utf8) << c.what;
        fclose(file);
    }
}

TEST(Utf8ToShiftJis, CharactersAndTheirForms) {
    struct Case {
        const char* what;
        std::string utf8;
        std::string sjis;
    } cases[] = {
        {"empty", "", ""},
        {"ASCII with backslash and tilde", "R=10\\~ /x", "R=10\\~ /x"},
        {"Japanese and Greek", "56KΩ 予備 表", sjis("56KΩ 予備 表")},
        {"half-width katakana", "ﾃｽﾄｰ", sjis("ﾃｽﾄｰ")},
        {"extensions of code page 932", "①Ⅰⅰ㈱纊髙", sjis("①Ⅰⅰ㈱纊髙")},
        {"user-defined area", "\uE000\uE757", "\xF0\x40\xF9\xFC"},
        // The six look-alikes give the bytes of their full-width forms.
        {"look-alikes", "〜‖−¢£¬", "\x81\x60\x81\x61\x81\x7C\x81\x91\x81\x92\x81\xCA"},
        {"full-width forms", "～∥－￠￡￢", "\x81\x60\x81\x61\x81\x7C\x81\x91\x81\x92\x81\xCA"},
        // No form, and no look-alike either: YEN SIGN is not the backslash.
        {"no Shift-JIS form", "¥‾—€é", "?????"},
        {"HORIZONTAL BAR has one", "―", "\x81\x5C"},
        {"beyond U+FFFF", "A😀B", "A?B"},
        {"byte placeholders of Windows", "\u0080\uF8F0\uF8F3", "???"},
        {"byte-order mark inside", "A\uFEFFB", "A?B"},
        // Each ill-formed piece is one "?".
        {"ill-formed pieces",
         "A\xFF"
         "B\xE6\x8A"
         "C\x80\x80"
         "D\xE6\x8A",
         "A?B?C??D?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform_utf8_to_sjis(c.utf8), c.sjis) << c.what;
    }
}
