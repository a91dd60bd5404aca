// Reader of the range table file. Every menu cycle applies it over the
// freshly written built-in ranges, so an edit shows at the next menu.
#include "settings/range_table_file.h"

#include "common/console.h"
#include "common/decimal.h"
#include "common/platform.h"
#include "measure/range_table.h"
#include "settings/fields.h"
#include "settings/line_reader.h"
#include "settings/text_encoding.h"

const char kRangeTableFileName[] = "cap_tbl.txt";

namespace {

// How the names of a file are written; everything else in it is ASCII
// either way.
enum class NameEncoding { kShiftJis, kUtf8 };

// The five lines after a block's "$" line, in file order.
enum BlockLine { kNameLine, kCap1Line, kDelay1Line, kCap2Line, kDelay2Line, kBlockLines };

// Stores one block line into slot index; a slot outside the table takes
// nothing. A name goes in as Shift-JIS, converted first when the file is
// UTF-8, and is then cut to the slot's size.
void store_block_line(int index, int which, const char* line, NameEncoding encoding) {
    if (index < 0 || index >= kMaxRangeSlots) return;
    RangeSlot& slot = g_range_table[index];
    char text[kLineBufferSize];
    if (which == kNameLine) {
        extract_field(text, line, 0);
        if (encoding == NameEncoding::kUtf8) {
            char converted[kLineBufferSize];
            utf8_name_to_sjis(converted, text);
            set_range_name(index, converted);
        } else {
            set_range_name(index, text);
        }
        return;
    }
    extract_token(text, line, 0);
    switch (which) {
        case kCap1Line:
            slot.cap1_pf = parse_real(text);
            break;
        case kDelay1Line:
            slot.delay1_ns = parse_int(text);
            break;
        case kCap2Line:
            slot.cap2_pf = parse_real(text);
            break;
        case kDelay2Line:
            slot.delay2_ns = parse_int(text);
            break;
        default:
            break;
    }
}

// Steps over a byte-order mark and tells how the names are written, leaving
// the file at its first line. That needs the whole file before the first
// name is stored, so the file is read through once here, then again from
// its start; neither pass holds more than a small buffer, so a huge file
// costs time, not memory.
NameEncoding start_reading(FILE* file) {
    skip_byte_order_mark(file);
    const bool utf8 = rest_is_utf8_text(file);
    // Also clears the end-of-file and error marks of the first pass.
    rewind(file);
    skip_byte_order_mark(file);
    return utf8 ? NameEncoding::kUtf8 : NameEncoding::kShiftJis;
}

}  // namespace

int range_block_slot(const char* line) {
    char token[kLineBufferSize];
    extract_token(token, line + 1, 0);
    return parse_int(token);
}

int load_range_table_from(FILE* file) {
    const NameEncoding encoding = start_reading(file);
    char line[kLineBufferSize];
    while (read_text_line(file, line)) {
        if (line[0] != '$') continue;
        const int index = range_block_slot(line);
        // Whatever its first byte, each of the next five lines belongs to
        // the block; a file that ends early leaves the rest as it was.
        for (int which = 0; which < kBlockLines && read_text_line(file, line); ++which) {
            store_block_line(index, which, line, encoding);
        }
    }
    return 1;
}

int load_range_table_file() {
    // As for the environment file: only a regular file counts as found.
    FILE* file = platform_open_regular_file(kRangeTableFileName, "r");
    if (file == nullptr) return -1;
    int result = load_range_table_from(file);
    fclose(file);
    return result;
}
