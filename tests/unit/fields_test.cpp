// Field extraction: which bytes end a field, which blanks are removed, and
// that nothing is read or written out of bounds whatever the line holds.
#include "settings/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/console.h"
#include "support/test_support.h"

namespace {

enum Op { kField, kToken, kSepSemicolon };

struct Case {
    Op op;
    std::string src;
    int index;
    std::string expected;
    int result;  // only checked for extract_token
};

std::string run(const Case& c, int* result) {
    char dst[kLineBufferSize];
    memset(dst, 'Z', sizeof dst);
    *result = 0;
    switch (c.op) {
        case kField:
            extract_field(dst, c.src.c_str(), c.index);
            break;
        case kToken:
            *result = extract_token(dst, c.src.c_str(), c.index);
            break;
        case kSepSemicolon:
            extract_field_sep(dst, c.src.c_str(), c.index, ';');
            break;
    }
    return dst;
}

}  // namespace

TEST(Fields, ExtractionTable) {
    const std::string omega = sjis("Ω");
    const Case cases[] = {
        {kToken, "  12.5 pF", 0, "12.5", 1},
        {kToken, "100/ns", 0, "100", 1},
        {kToken, "7,8", 0, "7", 1},
        {kToken, "7,8", 1, "8", 1},
        {kToken, "\t1035", 0, "", 1},
        {kToken, "", 0, "", 1},
        {kToken, "\n", 0, "", 1},
        {kToken, "7\r\n", 0, "7", 1},
        {kToken, "7\n,8", 1, "", -1},  // the line ends before the comma
        {kToken, "7", 1, "", -1},
        {kField, "  56K" + omega + " /0.5pF-1000pF\r\n", 0, "56K" + omega + " /0.5pF-1000pF", 0},
        {kField, "a,b", 0, "a", 0},
        {kField, "a,b", 1, "b", 0},
        {kField, "a, b", 1, "b", 0},
        {kField, "a", 1, "", 0},
        {kField, "name  \n", 0, "name  ", 0},
        {kField, "56K" + omega + ", special", 0, "56K" + omega, 0},
        // 能 ends in 0x5C and ソ in 0x5C: a trail byte never stops the scan.
        {kField, sjis("分解能ソ,x"), 0, sjis("分解能ソ"), 0},
        {kSepSemicolon, "a b;c d", 0, "a b", 0},
        {kSepSemicolon, "a b;  c d\tx", 1, "c d", 0},
        {kSepSemicolon, "a b,c\n;d", 1, "", 0},
    };
    for (const Case& c : cases) {
        int result;
        EXPECT_EQ(run(c, &result), c.expected) << "op " << c.op << " on \"" << c.src << '"';
        if (c.op == kToken) {
            EXPECT_EQ(result, c.result) << '"' << c.src << '"';
        }
    }
}

TEST(Fields, DestinationBoundedForOverlongSource) {
    // Longer than any line the readers hand over: the copy still stops at
    // 255 bytes and terminates.
    const std::string blanks_then_text = std::string(300, ' ') + std::string(1000, 'x');
    const std::string long_text(5000, 'y');
    const std::string no_comma(5000, 'a');
    for (const std::string& src : {blanks_then_text, long_text, no_comma}) {
        char dst[kLineBufferSize + 16];
        memset(dst, 'Z', sizeof dst);
        extract_field(dst, src.c_str(), 0);
        EXPECT_LE(strlen(dst), kLineBufferSize - 1);
        EXPECT_EQ(dst[kLineBufferSize], 'Z');
        EXPECT_EQ(extract_token(dst, src.c_str(), 0), 1);
        EXPECT_LE(strlen(dst), kLineBufferSize - 1);
        // Skipping a field never looks past position 255 for its comma.
        EXPECT_EQ(extract_token(dst, (no_comma + ",1").c_str(), 1), -1);
        EXPECT_EQ(dst[0], '\0');
    }
}
