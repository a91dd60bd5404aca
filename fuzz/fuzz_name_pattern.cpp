// Fuzz target: --pattern's name patterns against any name, with the rules a
// pattern must keep whatever its bytes: without sets (where [!a] ignoring
// case rightly refuses an A) a match that ignores case holds where the
// exact one does, a pattern without wildcards matches its own text only, and
// a star in front takes any extra first byte.
#include <string>

#include "common/name_pattern.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_fuzz_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input = {data, size};
    const size_t split = input.take<uint8_t>();
    const size_t pattern_size = split < input.size ? split : input.size;
    const std::string pattern(reinterpret_cast<const char*>(input.data), pattern_size);
    const std::string name(reinterpret_cast<const char*>(input.data) + pattern_size,
                           input.size - pattern_size);

    const bool exact = name_matches(pattern, name, false);
    if (exact && pattern.find('[') == std::string::npos && !name_matches(pattern, name, true)) {
        fuzz_fail("a match lost by ignoring case");
    }
    if (pattern.find_first_of("*?[") == std::string::npos && exact != (pattern == name)) {
        fuzz_fail("a plain pattern against another name");
    }
    if (exact && !name_matches("*" + pattern, "x" + name, false)) {
        fuzz_fail("a leading star that does not take one more byte");
    }
    if (names_equal(pattern, name, false) != (pattern == name)) fuzz_fail("names_equal");
    return 0;
}
