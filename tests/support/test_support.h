// Helpers shared by the tests: expected texts written in UTF-8 and turned
// into Shift-JIS by iconv (so the product's byte escapes are checked by an
// independent converter), temporary folders, and small files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// UTF-8 to CP932 with iconv; fails the test on text iconv cannot convert.
std::string sjis(const std::string& utf8);

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes. With enter, the process works inside it
// until then.
class ScopedTempDir {
   public:
    explicit ScopedTempDir(bool enter = true);
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

   private:
    std::string path_;
    std::string previous_;
};

void write_file(const std::string& path, const std::string& bytes);

// The bytes of the file at path, whole; "<missing>" when it cannot be
// opened.
std::string whole_file(const std::string& path);

// The names in a folder, sorted, without "." and ".."; none when it cannot
// be read.
std::vector<std::string> names_in(const std::string& folder);

// Whether the locale of this name is installed (tests of UTF-8 terminals
// skip without C.UTF-8).
bool locale_installed(const char* name);

// A capture of count samples, all 0 but those given as (index, word).
std::string make_capture(int64_t count, const std::vector<std::pair<int64_t, uint16_t>>& words);

// An environment file with a CLK section of the given period.
std::string clock_file(int period_ns);
