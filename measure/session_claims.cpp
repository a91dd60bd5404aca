// How a sigrok session is known, in every build (one without analyzer
// support still tells a session, to refuse it with a reason): by a name
// ending in .sr, or by first bytes that begin a zip archive holding a
// member called metadata.
#include <cstdint>
#include <cstring>
#include <string>

#include "measure/capture_source.h"

namespace {

uint32_t le(const unsigned char* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

}  // namespace

bool has_session_name(const std::string& name) {
    const size_t n = name.size();
    return n >= 3 && name[n - 3] == '.' && (name[n - 2] | 0x20) == 's' &&
           (name[n - 1] | 0x20) == 'r';
}

// The members whose local headers lie within the bytes, in order; the
// walk goes past a member only where its header gives its size.
bool looks_like_session(const unsigned char* bytes, size_t size) {
    static const char kMetadata[] = "metadata";
    const size_t name_length = sizeof kMetadata - 1;
    size_t at = 0;
    while (at + 30 <= size && le(bytes + at, 4) == 0x04034b50u) {
        const unsigned char* header = bytes + at;
        const size_t length = le(header + 26, 2);
        if (at + 30 + length > size) return false;
        if (length == name_length && memcmp(header + 30, kMetadata, length) == 0) return true;
        if ((le(header + 6, 2) & 0x8) != 0) return false;
        at += 30 + length + le(header + 28, 2) + le(header + 18, 4);
    }
    return false;
}
