// The range table and its built-in ranges.
#include "measure/range_table.h"

#include <cstring>

#include "common/shift_jis.h"

RangeTable g_range_table;

namespace {

// Names of the built-in ranges, in Shift-JIS.
// "56KΩ /0.5pF-1000pF"
const char kName56k[] = "56K\x83\xB6 /0.5pF-1000pF";
// "1KΩ  /1000pF-100uF"
const char kName1k[] = "1K\x83\xB6  /1000pF-100uF";
// "75KΩ /0.5pF-100pF 特別用途"
const char kName75k[] = "75K\x83\xB6 /0.5pF-100pF \x93\xC1\x95\xCA\x97p\x93r";

void set_builtin(int index, const char* name, double cap1_pf, int32_t delay1_ns, double cap2_pf,
                 int32_t delay2_ns) {
    RangeSlot& slot = g_range_table[index];
    set_range_name(index, name);
    slot.intercept_ns = 0.0;
    slot.cap1_pf = cap1_pf;
    slot.delay1_ns = delay1_ns;
    slot.cap2_pf = cap2_pf;
    slot.delay2_ns = delay2_ns;
}

}  // namespace

void init_builtin_ranges() {
    for (RangeSlot& slot : g_range_table) slot.cap1_pf = 0.0;
    set_builtin(0, kName56k, 10.0, 1035, 100.0, 4590);
    set_builtin(1, kName1k, 1000.0, 917, 1000000.0, 792000);
    set_builtin(2, kName75k, 1.0, 917, 56.0, 3650);
}

bool is_registered(int index) {
    if (index < 0 || index >= kMaxRangeSlots) return false;
    return g_range_table[index].cap1_pf != 0.0;
}

void set_range_name(int index, const char* name) {
    const size_t limit = kRangeNameSize - 1;
    size_t length = 0;
    while (name[length] != '\0') {
        size_t width =
            is_sjis_lead_byte(static_cast<unsigned char>(name[length])) && name[length + 1] != '\0'
                ? 2
                : 1;
        if (length + width > limit) break;
        length += width;
    }
    char* dst = g_range_table[index].name;
    memcpy(dst, name, length);
    dst[length] = '\0';
}

// "テーブルが登録されていません"
const char kRangeNotRegisteredText[] =
    "\x83"
    "e\x81[\x83u\x83\x8B\x82\xAA\x93o\x98^\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82"
    "\xF1";
