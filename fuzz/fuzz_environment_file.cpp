// Fuzz target: the environment file reader over any file content.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "settings/environment_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // fmemopen wants a writable buffer; one byte more keeps it valid for an
    // empty input.
    char* bytes = static_cast<char*>(malloc(size + 1));
    memcpy(bytes, data, size);
    FILE* file = fmemopen(bytes, size, "r");
    if (file == nullptr) {
        free(bytes);
        return 0;
    }
    g_clock_period_ns = 0;
    if (read_clock_period_from(file) != 1) fuzz_fail("read_clock_period_from: result not 1");
    fclose(file);
    free(bytes);
    // The value is a 32-bit conversion, sign-extended.
    if (g_clock_period_ns < INT32_MIN || g_clock_period_ns > INT32_MAX)
        fuzz_fail("clock period beyond 32 bits");
    return 0;
}
