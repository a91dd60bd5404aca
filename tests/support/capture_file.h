// A capture's bytes in a temporary file, handed to the measurement as a
// source from its start as often as a test asks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "measure/capture.h"

class CaptureFile {
   public:
    explicit CaptureFile(const std::string& bytes) : file_(tmpfile()) {
        EXPECT_NE(file_, nullptr);
        if (file_ == nullptr) return;
        EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file_), bytes.size());
        rewind(file_);
    }
    ~CaptureFile() {
        if (file_ != nullptr) fclose(file_);
    }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    CaptureSource source() {
        rewind(file_);
        return CaptureSource{file_, false};
    }

   private:
    FILE* file_;
};
