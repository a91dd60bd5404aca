// Fuzz target: the three field extractions over any terminated line, of any
// length, with any field index and separator.
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "fuzz/fuzz_support.h"
#include "settings/fields.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input = {data, size};
    const int field_index = input.take<uint8_t>() % 8;
    const char separator = static_cast<char>(input.take<uint8_t>());

    // Both buffers on the heap at their exact size, so that a read past the
    // line's terminator or a write past the caller's 256 bytes is caught.
    char* src = static_cast<char*>(malloc(input.size + 1));
    memcpy(src, input.data, input.size);
    src[input.size] = '\0';
    char* dst = static_cast<char*>(malloc(kLineBufferSize));

    extract_field(dst, src, field_index);
    if (memchr(dst, '\0', kLineBufferSize) == nullptr) fuzz_fail("extract_field: unterminated");
    const int found = extract_token(dst, src, field_index);
    if (memchr(dst, '\0', kLineBufferSize) == nullptr) fuzz_fail("extract_token: unterminated");
    if (found != 1 && found != -1) fuzz_fail("extract_token: result neither 1 nor -1");
    if (found == -1 && dst[0] != '\0') fuzz_fail("extract_token: text for a missing field");
    if (field_index == 0 && found != 1) fuzz_fail("extract_token: field 0 always exists");
    extract_field_sep(dst, src, field_index, separator);
    if (memchr(dst, '\0', kLineBufferSize) == nullptr) fuzz_fail("extract_field_sep: unterminated");

    free(dst);
    free(src);
    return 0;
}
