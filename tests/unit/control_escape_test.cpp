// Names shown escaped in text and messages: only C0 controls and DEL change.
#include "common/control_escape.h"

#include <gtest/gtest.h>

#include <string>

TEST(ControlEscape, ShowsControlsAndDelEscapedAndLeavesEveryOtherByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.bin", "plain.bin"},
        {"two\nlines", "two\\nlines"},
        {"tab\tand\rreturn", "tab\\tand\\rreturn"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        // A backslash stays, as in a Windows path or after a Shift-JIS lead
        // byte (0x95 0x5C), and so do bytes from 0x80 up.
        {"C:\\caps\\a.bin", "C:\\caps\\a.bin"},
        {"\x95\x5C\x80\xff", "\x95\x5C\x80\xff"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_control_bytes(c.first), c.second) << c.second;
}
