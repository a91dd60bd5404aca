// Fuzz target: the calibration statements of any range table file, read
// after the file's blocks as the command line reads them; and any bytes as
// one statement line, whose sound readings must write back to the same
// line and read back to the same figures.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "measure/range_table.h"
#include "measure/uncertainty.h"
#include "settings/calibration_statement.h"
#include "settings/range_table_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

namespace {

int read_statements(FILE* file) {
    init_builtin_ranges();
    load_range_table_from(file);
    rewind(file);
    SlotStatement statements[kMaxRangeSlots];
    read_slot_statements(file, g_range_table, statements);
    for (int slot = 0; slot < kMaxRangeSlots; ++slot) {
        const SlotStatement& s = statements[slot];
        if (s.stated && statement_figures_problem(s.statement) != nullptr) {
            fuzz_fail("a stated slot with figures out of range");
        }
        if (s.stated && !s.problem.empty()) fuzz_fail("stated with a problem");
    }
    return 1;
}

bool same(const ParsedStatement& a, const ParsedStatement& b) {
    return a.slot == b.slot && a.block.cap1_pf == b.block.cap1_pf &&
           a.block.delay1_ns == b.block.delay1_ns && a.block.cap2_pf == b.block.cap2_pf &&
           a.block.delay2_ns == b.block.delay2_ns &&
           a.statement.references == b.statement.references &&
           a.statement.mean_pf == b.statement.mean_pf &&
           a.statement.sxx_pf2 == b.statement.sxx_pf2 &&
           a.statement.sigma_ns == b.statement.sigma_ns &&
           a.statement.tolerance_percent == b.statement.tolerance_percent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_input_as_file(data, size, read_statements);
    const std::string line(reinterpret_cast<const char*>(data), size);
    if (!is_statement_line(line)) return 0;
    const ParsedStatement parsed = parse_statement_line(line);
    if (!parsed.problem.empty()) return 0;
    const std::string written = format_statement_line(parsed.slot, parsed.block, parsed.statement);
    if (written.size() > 247) fuzz_fail("a statement line longer than one line of the file");
    const ParsedStatement again = parse_statement_line(written);
    if (!again.problem.empty() || !same(parsed, again))
        fuzz_fail("a statement that reads back otherwise");
    return 0;
}
