// Helpers shared by the tests.
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

std::string sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no CP932";
        return {};
    }
    // CP932 needs at most two bytes for a character and UTF-8 at least one, so twice the input
    // length is enough room.
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* dst = &out[0];
    size_t out_left = out.size();
    if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) {
        // After this failure the part converted so far is still returned.
        ADD_FAILURE() << "cannot convert to CP932: " << utf8 << " (" << strerror(errno) << ")";
    }
    iconv_close(cd);
    // iconv lowers out_left by what it writes. For one three-byte kana the buffer is 3 * 2 + 16 =
    // 22 bytes, 20 are left over, and the result keeps 2.
    out.resize(out.size() - out_left);
    return out;
}

ScopedTempDir::ScopedTempDir(bool enter) {
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    std::string pattern = (parent / "capmeter-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so pattern must be a writable string
    // and is read again afterwards.
    if (mkdtemp(&pattern[0]) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder in " << parent << ": " << strerror(errno)
                      << " (set TMPDIR to a writable folder)";
    }
    path_ = pattern;
    if (enter) {
        // previous_ is filled in only when entering; the destructor takes an empty one to mean
        // there is no directory to go back to.
        previous_ = std::filesystem::current_path().string();
        std::filesystem::current_path(path_);
    }
}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ignored;
    // The process leaves the folder before it is removed. The error_code overloads report failures
    // without throwing, which matters in a destructor.
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    // ASSERT returns from this helper alone, so the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
}

std::string whole_file(const std::string& path) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return "<missing>";
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code, a folder that cannot be opened yields an end iterator instead of an
    // exception, hence an empty list. Directory order is unspecified, so the names are sorted
    // below.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string make_capture(int64_t count, const std::vector<std::pair<int64_t, uint16_t>>& words) {
    std::string bytes(static_cast<size_t>(count) * 2, '\0');
    for (const auto& [index, word] : words) {
        // Samples are stored low byte first: word 0x8001 at index 1 puts 0x01 in byte 2 and 0x80
        // in byte 3. Each index must lie from 0 to count - 1, and a later entry for the same index
        // replaces the earlier one.
        bytes[static_cast<size_t>(index) * 2] = static_cast<char>(word & 0xFF);
        bytes[static_cast<size_t>(index) * 2 + 1] = static_cast<char>(word >> 8);
    }
    return bytes;
}

std::string clock_file(int period_ns) {
    return "$CLK\n" + std::to_string(period_ns) + "\n";
}

bool locale_installed(const char* name) {
    // Building a locale object tests for the name without changing the locale the process runs
    // under.
    locale_t found = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (found == static_cast<locale_t>(0)) return false;
    freelocale(found);
    return true;
}
