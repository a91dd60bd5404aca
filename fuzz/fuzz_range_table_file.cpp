// Fuzz target: the range table file reader over any file content, then the
// menu listing of whatever it left in the table; and the conversion of UTF-8
// names over the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/range_menu.h"
#include "common/platform.h"
#include "fuzz/fuzz_support.h"
#include "measure/range_table.h"
#include "settings/range_table_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    init_builtin_ranges();
    const int result = read_input_as_file(data, size, load_range_table_from);
    if (result != 1 && result != -1) fuzz_fail("load_range_table_from: result not 1");
    // A name never spills out of its field: the sanitizer cannot see that
    // inside one struct, so the terminator is checked here.
    for (const RangeSlot& slot : g_range_table) {
        if (memchr(slot.name, '\0', kRangeNameSize) == nullptr) fuzz_fail("name not terminated");
    }
    print_range_list(result == 1);
    // A name in Shift-JIS is never longer than in UTF-8, well-formed or not:
    // the reader's buffers rely on it.
    const std::string utf8(reinterpret_cast<const char*>(data), size);
    if (platform_utf8_to_sjis(utf8).size() > size) fuzz_fail("Shift-JIS longer than its UTF-8");
    return 0;
}
