// The range table file's new bytes, made so that the reader sees exactly
// the old file with the one slot changed.
#include "settings/range_table_writer.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "common/console.h"
#include "common/platform.h"
#include "common/utf8.h"
#include "measure/range_table.h"
#include "settings/calibration_statement.h"
#include "settings/range_table_file.h"
#include "settings/text_encoding.h"

namespace {

// Lines of a block: the "$" line and the five after it.
constexpr size_t kBlockLines = 6;

// The longest line the reader takes whole, its line end included.
constexpr size_t kLongestLine = kLineBufferSize - 1;

// The file as the reader sees it: pieces of at most kLongestLine bytes,
// each ending after a line feed or where the bound cuts a longer line.
std::vector<std::string> split_as_read(const std::string& text) {
    std::vector<std::string> pieces;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = begin;
        while (end < text.size() && end - begin < kLongestLine) {
            if (text[end++] == '\n') break;
        }
        pieces.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return pieces;
}

bool starts_block(const std::string& piece) {
    return !piece.empty() && piece[0] == '$';
}

int slot_of(const std::string& piece) {
    char line[kLineBufferSize];
    memcpy(line, piece.data(), piece.size());
    line[piece.size()] = '\0';
    return range_block_slot(line);
}

std::string line_end_of(const std::string& text) {
    const size_t feed = text.find('\n');
    if (feed == std::string::npos) return "\r\n";
    return feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

RangeNameProblem check_range_name(const std::string& name, std::string* sjis) {
    if (name.empty()) return RangeNameProblem::kEmpty;
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return RangeNameProblem::kControlCharacter;
    }
    if (name[0] == ' ') return RangeNameProblem::kLeadingBlank;
    if (name.find(',') != std::string::npos) return RangeNameProblem::kComma;
    // Character by character: the conversion writes "?" for what has no
    // form, which must not pass for a "?" of the name.
    size_t at = 0;
    while (at < name.size()) {
        const Utf8Step step = utf8_step(name.data() + at, name.size() - at);
        if (!step.valid) return RangeNameProblem::kNoShiftJisForm;
        const std::string character = name.substr(at, static_cast<size_t>(step.length));
        if (character != "?" && platform_utf8_to_sjis(character) == "?") {
            return RangeNameProblem::kNoShiftJisForm;
        }
        at += static_cast<size_t>(step.length);
    }
    const std::string converted = platform_utf8_to_sjis(name);
    if (converted.size() > kRangeNameSize - 1) return RangeNameProblem::kTooLong;
    if (sjis != nullptr) *sjis = converted;
    return RangeNameProblem::kNone;
}

const char* range_name_problem_text(RangeNameProblem problem) {
    switch (problem) {
        case RangeNameProblem::kNone:
            break;
        case RangeNameProblem::kEmpty:
            return "is empty";
        case RangeNameProblem::kControlCharacter:
            return "holds a control character";
        case RangeNameProblem::kLeadingBlank:
            return "begins with a blank";
        case RangeNameProblem::kComma:
            return "holds a comma";
        case RangeNameProblem::kNoShiftJisForm:
            return "has a character without a Shift-JIS form";
        case RangeNameProblem::kTooLong:
            return "is longer than 103 bytes in Shift-JIS";
    }
    return "is fine";
}

std::string format_block_capacitance(double pf) {
    char text[400];
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, pf, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

std::string format_range_block(int slot, const std::string& name_bytes,
                               const CalibrationBlock& block, const std::string& line_end) {
    return "$" + std::to_string(slot) + line_end + name_bytes + line_end +
           format_block_capacitance(block.cap1_pf) + " pF" + line_end +
           std::to_string(block.delay1_ns) + " ns" + line_end +
           format_block_capacitance(block.cap2_pf) + " pF" + line_end +
           std::to_string(block.delay2_ns) + " ns" + line_end;
}

RangeTableEdit edit_range_table(const std::string* old, int slot, const std::string& name,
                                const CalibrationBlock& block, std::string* bytes,
                                const std::string& statement) {
    const std::string whole = old != nullptr ? *old : std::string();
    const size_t mark_length = strlen(kUtf8ByteOrderMark);
    const bool marked = whole.compare(0, mark_length, kUtf8ByteOrderMark) == 0;
    const std::string mark = marked ? whole.substr(0, mark_length) : std::string();
    const std::string text = whole.substr(mark.size());

    // An all-ASCII text is UTF-8 only by its mark: the reader takes it as
    // Shift-JIS, and so does this.
    const bool utf8_names = is_utf8_text(text) || (marked && is_valid_utf8(text));
    const std::string line_end = line_end_of(text);
    const std::string name_bytes = utf8_names ? name : platform_utf8_to_sjis(name);
    if (name_bytes.size() + line_end.size() > kLongestLine) {
        return RangeTableEdit::kNameLineTooLong;
    }
    std::string new_block = format_range_block(slot, name_bytes, block, line_end);
    if (!statement.empty()) new_block += statement + line_end;

    const std::vector<std::string> pieces = split_as_read(text);
    std::string result = mark;
    bool placed = false;
    // Where a block that the file's end cuts short begins in result: such
    // a block would take the lines of one after it as its own.
    size_t cut_block_at = std::string::npos;
    size_t i = 0;
    while (i < pieces.size()) {
        if (!starts_block(pieces[i])) {
            result += pieces[i++];
            continue;
        }
        // Whatever their first byte, the next five pieces are the block's.
        const size_t end = i + kBlockLines < pieces.size() ? i + kBlockLines : pieces.size();
        size_t next = end;
        if (slot_of(pieces[i]) == slot) {
            if (!placed) result += new_block;
            placed = true;
            // The old block's statement is stale with it.
            if (end - i == kBlockLines && end < pieces.size() && is_statement_line(pieces[end])) {
                next = end + 1;
            }
        } else {
            if (end - i < kBlockLines) cut_block_at = result.size();
            for (size_t k = i; k < end; ++k) result += pieces[k];
        }
        i = next;
    }
    if (!placed && cut_block_at != std::string::npos) {
        result.insert(cut_block_at, new_block);
    } else if (!placed) {
        if (result.size() > mark.size() && result.back() != '\n') result += line_end;
        result += new_block;
    }
    if (!utf8_names && is_utf8_text(result.substr(mark.size()))) {
        return RangeTableEdit::kReadsAsUtf8;
    }
    *bytes = result;
    return RangeTableEdit::kMade;
}
