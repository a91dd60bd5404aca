// Fuzz target: the environment file reader over any file content.

#include "fuzz/fuzz_support.h"
#include "settings/environment_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_clock_period_ns = 0;
    const int result = read_input_as_file(data, size, read_clock_period_from);
    if (result != 1 && result != -1) fuzz_fail("read_clock_period_from: result not 1");
    // The value is a 32-bit conversion, sign-extended.
    if (g_clock_period_ns < INT32_MIN || g_clock_period_ns > INT32_MAX)
        fuzz_fail("clock period beyond 32 bits");
    return 0;
}
