// Captures far larger than the memory the tool may have: a sparse file of
// 1 GiB measured under an address-space limit of 256 MiB, by the menu and
// by the command line, so a capture is never held whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e/expected_texts.h"
#include "e2e/tool_run.h"

namespace {

constexpr int64_t kCaptureBytes = int64_t{1} << 30;
constexpr uint64_t kLimit = uint64_t{256} << 20;

// A sparse capture of kCaptureBytes: start bit in sample 1, end bit in the
// last sample. false where the file system cannot hold it.
bool make_sparse_capture(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const unsigned char start = 0x01, end = 0x10;
    const bool ok = ftruncate(fd, kCaptureBytes) == 0 && pwrite(fd, &start, 1, 3) == 1 &&
                    pwrite(fd, &end, 1, kCaptureBytes - 1) == 1;
    close(fd);
    return ok;
}

class LargeCapture : public ToolFolderTest {
   protected:
    void SetUp() override {
#ifdef CAPMETER_SANITIZED
        GTEST_SKIP() << "the sanitizers need a large address space; no limit can be set";
#endif
        ToolFolderTest::SetUp();
        if (!make_sparse_capture(dir.file("tmp_vexo.bin"))) {
            GTEST_SKIP() << "no room for a 1 GiB sparse file in " << dir.path();
        }
    }
};

const std::string kLastSampleDelay = std::to_string(kCaptureBytes / 2 - 2);

}  // namespace

TEST_F(LargeCapture, MenuMeasuresUnderAnAddressSpaceLimit) {
    ToolRunOptions options;
    options.input = "0\n5\n";
    options.address_space_limit = kLimit;
    const ToolRun run = run_tool(dir.path(), {}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("delay= " + kLastSampleDelay + ", "), std::string::npos) << run.out;
}

TEST_F(LargeCapture, CommandLineMeasuresFileAndStandardInput) {
    ToolRunOptions options;
    options.address_space_limit = kLimit;
    const ToolRun file = run_tool(dir.path(), {"-r", "0", "-f", "json"}, options);
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_NE(file.out.find("\"delay_samples\":" + kLastSampleDelay), std::string::npos);
    options.input_file = dir.file("tmp_vexo.bin");
    const ToolRun piped = run_tool(dir.path(), {"-r", "0", "-f", "json", "-"}, options);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("\"delay_samples\":" + kLastSampleDelay), std::string::npos);
}
