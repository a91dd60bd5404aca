// Reader of the range table file. Every menu cycle applies it over the
// freshly written built-in ranges, so an edit shows at the next menu.
#include "settings/range_table_file.h"

#include "common/console.h"
#include "common/decimal.h"
#include "common/platform.h"
#include "measure/range_table.h"
#include "settings/fields.h"
#include "settings/line_reader.h"

const char kRangeTableFileName[] = "cap_tbl.txt";

namespace {

// The five lines after a block's "$" line, in file order.
enum BlockLine { kNameLine, kCap1Line, kDelay1Line, kCap2Line, kDelay2Line, kBlockLines };

// Stores one block line into slot index; a slot outside the table takes
// nothing.
void store_block_line(int index, int which, const char* line) {
    if (index < 0 || index >= kMaxRangeSlots) return;
    RangeSlot& slot = g_range_table[index];
    char text[kLineBufferSize];
    if (which == kNameLine) {
        extract_field(text, line, 0);
        set_range_name(index, text);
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

}  // namespace

int load_range_table_from(FILE* file) {
    char line[kLineBufferSize];
    char token[kLineBufferSize];
    while (read_text_line(file, line)) {
        if (line[0] != '$') continue;
        extract_token(token, line + 1, 0);
        const int index = parse_int(token);
        // Whatever its first byte, each of the next five lines belongs to
        // the block; a file that ends early leaves the rest as it was.
        for (int which = 0; which < kBlockLines && read_text_line(file, line); ++which) {
            store_block_line(index, which, line);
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
