// The statement line: written with every number in its shortest exact
// form, read back strictly (every key in its place), and matched with the
// blocks of the file as the reader sees them.
#include "settings/calibration_statement.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "common/console.h"
#include "settings/line_reader.h"
#include "settings/range_table_file.h"
#include "settings/text_encoding.h"

const char kStatementPrefix[] = "# calibration statement:";

namespace {

// The keys of a statement line, in their order.
const char* const kKeys[] = {"slot", "C1", "D1", "C2", "D2", "n", "mean", "Sxx", "sigma", "P"};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

template <typename T>
std::string shortest(T value) {
    char text[64];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

template <typename T>
bool read_whole(const std::string& text, T* value) {
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, *value);
    return read.ec == std::errc() && read.ptr == end && !text.empty();
}

std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t blank = text.find(' ', at);
        const size_t end = blank == std::string::npos ? text.size() : blank;
        words.push_back(text.substr(at, end - at));
        if (blank == std::string::npos) break;
        at = blank + 1;
    }
    return words;
}

std::string without_line_end(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// The values of a statement line by key, or the problem.
std::string read_values(const std::string& line, std::string* values) {
    const std::string body = without_line_end(line).substr(strlen(kStatementPrefix));
    if (body.empty() || body[0] != ' ') return "the statement line is malformed";
    const std::vector<std::string> words = split_blanks(body.substr(1));
    if (words.size() != kKeyCount) {
        return "the statement line has " + std::to_string(words.size()) + " fields, not " +
               std::to_string(kKeyCount);
    }
    for (size_t i = 0; i < kKeyCount; ++i) {
        const std::string key = std::string(kKeys[i]) + "=";
        if (words[i].compare(0, key.size(), key) != 0) {
            return "the statement line's field " + std::to_string(i + 1) + " is not " + key;
        }
        values[i] = words[i].substr(key.size());
    }
    return "";
}

}  // namespace

std::string format_statement_line(int slot, const CalibrationBlock& block,
                                  const CalibrationStatement& statement) {
    const std::string values[kKeyCount] = {
        shortest(slot),
        shortest(block.cap1_pf),
        shortest(block.delay1_ns),
        shortest(block.cap2_pf),
        shortest(block.delay2_ns),
        shortest(statement.references),
        shortest(statement.mean_pf),
        shortest(statement.sxx_pf2),
        shortest(statement.sigma_ns),
        shortest(statement.tolerance_percent),
    };
    std::string line = kStatementPrefix;
    for (size_t i = 0; i < kKeyCount; ++i) line += std::string(" ") + kKeys[i] + "=" + values[i];
    return line;
}

bool is_statement_line(const std::string& line) {
    return line.compare(0, strlen(kStatementPrefix), kStatementPrefix) == 0;
}

ParsedStatement parse_statement_line(const std::string& line) {
    ParsedStatement parsed = {};
    parsed.slot = -1;
    std::string values[kKeyCount];
    parsed.problem = read_values(line, values);
    if (!parsed.problem.empty()) return parsed;
    CalibrationBlock& block = parsed.block;
    CalibrationStatement& statement = parsed.statement;
    const bool read =
        read_whole(values[0], &parsed.slot) && read_whole(values[1], &block.cap1_pf) &&
        read_whole(values[2], &block.delay1_ns) && read_whole(values[3], &block.cap2_pf) &&
        read_whole(values[4], &block.delay2_ns) && read_whole(values[5], &statement.references) &&
        read_whole(values[6], &statement.mean_pf) && read_whole(values[7], &statement.sxx_pf2) &&
        read_whole(values[8], &statement.sigma_ns) &&
        read_whole(values[9], &statement.tolerance_percent);
    if (!read) {
        parsed.problem = "the statement line holds a value that is not a number of its kind";
        return parsed;
    }
    if (parsed.slot < 0 || parsed.slot >= kMaxRangeSlots) {
        parsed.problem = "the statement names no slot from 0 to 9";
        return parsed;
    }
    const char* figures = statement_figures_problem(statement);
    if (figures != nullptr) parsed.problem = std::string("the statement's figures: ") + figures;
    return parsed;
}

namespace {

// What the scan knows of one slot: the statement after its last block so
// far (if any), and whether a statement of it stood anywhere else.
struct SlotScan {
    bool after_last = false;
    ParsedStatement parsed = {};
    bool elsewhere = false;
};

void note_elsewhere(const ParsedStatement& parsed, SlotScan* scans) {
    if (parsed.slot >= 0 && parsed.slot < kMaxRangeSlots) scans[parsed.slot].elsewhere = true;
}

bool same_numbers(const CalibrationBlock& block, const RangeSlot& slot) {
    return block.cap1_pf == slot.cap1_pf && block.delay1_ns == slot.delay1_ns &&
           block.cap2_pf == slot.cap2_pf && block.delay2_ns == slot.delay2_ns;
}

SlotStatement settle(int index, const SlotScan& scan, const RangeSlot& slot) {
    SlotStatement result;
    if (!scan.after_last) {
        if (scan.elsewhere) {
            result.problem = "its statement does not stand directly after the slot's last block";
        }
        return result;
    }
    const ParsedStatement& parsed = scan.parsed;
    if (!parsed.problem.empty()) {
        result.problem = parsed.problem;
    } else if (parsed.slot != index) {
        result.problem = "the statement after its block names slot " + std::to_string(parsed.slot);
    } else if (!same_numbers(parsed.block, slot)) {
        result.problem =
            "the block's numbers are not the statement's: the block was changed after it";
    } else {
        result.stated = true;
        result.statement = parsed.statement;
    }
    return result;
}

}  // namespace

void read_slot_statements(FILE* file, const RangeSlot* table, SlotStatement* statements) {
    SlotScan scans[kMaxRangeSlots];
    skip_byte_order_mark(file);
    char line[kLineBufferSize];
    bool have = read_text_line(file, line);
    while (have) {
        if (line[0] != '$') {
            if (is_statement_line(line)) note_elsewhere(parse_statement_line(line), scans);
            have = read_text_line(file, line);
            continue;
        }
        const int index = range_block_slot(line);
        const bool in_table = index >= 0 && index < kMaxRangeSlots;
        if (in_table) {
            // A statement after an earlier block of the slot no longer
            // follows its last one.
            if (scans[index].after_last) scans[index].elsewhere = true;
            scans[index].after_last = false;
        }
        // As the reader does: the next five lines are the block's,
        // whatever their first byte.
        int lines = 0;
        while (lines < 5 && read_text_line(file, line)) ++lines;
        have = lines == 5 && read_text_line(file, line);
        if (!have || line[0] == '$' || !is_statement_line(line)) continue;
        const ParsedStatement parsed = parse_statement_line(line);
        if (in_table) {
            scans[index].after_last = true;
            scans[index].parsed = parsed;
        }
        if (parsed.slot != index) note_elsewhere(parsed, scans);
        have = read_text_line(file, line);
    }
    for (int index = 0; index < kMaxRangeSlots; ++index) {
        statements[index] = settle(index, scans[index], table[index]);
    }
}
