// Fuzz target: the range table writer over any old file. Whenever it makes
// a new file, the menu's reader must find in it the new slot as written and
// every other slot exactly as the old file gives it.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "measure/range_table.h"
#include "settings/range_table_file.h"
#include "settings/range_table_writer.h"

namespace {

// Names of each kind the writer meets: ASCII, kanji ("R 名前"), half-width
// katakana ("ﾃｽ", whose Shift-JIS bytes pair up as UTF-8).
const char* const kNames[] = {"R", "R \xE5\x90\x8D\xE5\x89\x8D", "\xEF\xBE\x83\xEF\xBD\xBD"};

const CalibrationBlock kBlock{BlockProblem::kNone, 21.999999999999993, 2130, 329.99999999999994,
                              18400};

void read_bytes(const std::string& bytes, RangeTable* table) {
    init_builtin_ranges();
    read_input_as_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                       load_range_table_from);
    memcpy(*table, g_range_table, sizeof(RangeTable));
}

// The same bits, so that a field the reader made not-a-number compares
// equal to itself.
bool same_number(double a, double b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

bool same_slot(const RangeSlot& a, const RangeSlot& b) {
    return strcmp(a.name, b.name) == 0 && same_number(a.cap1_pf, b.cap1_pf) &&
           a.delay1_ns == b.delay1_ns && same_number(a.cap2_pf, b.cap2_pf) &&
           a.delay2_ns == b.delay2_ns;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input{data, size};
    const uint8_t choice = input.take<uint8_t>();
    const int slot = choice % kMaxRangeSlots;
    const char* name = kNames[(choice / kMaxRangeSlots) % 3];
    const std::string old(reinterpret_cast<const char*>(input.data), input.size);
    std::string sjis;
    if (check_range_name(name, &sjis) != RangeNameProblem::kNone) fuzz_fail("name refused");
    std::string bytes;
    if (edit_range_table(&old, slot, name, kBlock, &bytes) != RangeTableEdit::kMade) return 0;

    RangeTable before;
    RangeTable after;
    read_bytes(old, &before);
    read_bytes(bytes, &after);
    RangeSlot expected = after[slot];
    strcpy(expected.name, sjis.c_str());
    expected.cap1_pf = kBlock.cap1_pf;
    expected.delay1_ns = kBlock.delay1_ns;
    expected.cap2_pf = kBlock.cap2_pf;
    expected.delay2_ns = kBlock.delay2_ns;
    if (!same_slot(after[slot], expected)) fuzz_fail("the new slot does not read back");
    for (int other = 0; other < kMaxRangeSlots; ++other) {
        if (other != slot && !same_slot(before[other], after[other])) {
            fuzz_fail("another slot changed");
        }
    }
    return 0;
}
