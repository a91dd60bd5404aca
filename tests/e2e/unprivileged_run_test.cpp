// The tool staged for an unprivileged run where the tests run as root: it
// is reached wherever the checkout and the temporary folder are, and the
// stage goes when the run does.
#include "e2e/unprivileged_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "e2e/expected_texts.h"
#include "e2e/pty_session.h"
#include "support/test_support.h"

namespace {

class StagedTool : public ToolFolderTest {};

// Sets an environment variable for as long as the object lives.
class ScopedVariable {
   public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        const char* previous = getenv(name);
        had_ = previous != nullptr;
        if (had_) previous_ = previous;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (had_) {
            setenv(name_, previous_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

   private:
    const char* name_;
    bool had_ = false;
    std::string previous_;
};

}  // namespace

TEST_F(StagedTool, PrivateTemporaryFolderIsPassedOverAndTheStageRemoved) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: the tool runs as this user, nothing is staged";
    // A TMPDIR that only root may enter, as in a home folder of mode 0700.
    ScopedTempDir private_temporary(false);
    ASSERT_EQ(chmod(private_temporary.path().c_str(), 0700), 0);
    std::string folder;
    {
        std::unique_ptr<UnprivilegedRun> run;
        {
            ScopedVariable tmpdir("TMPDIR", private_temporary.path());
            run = std::make_unique<UnprivilegedRun>();
        }
        if (!run->unavailable().empty()) GTEST_SKIP() << run->unavailable();
        folder = run->folder();
        EXPECT_NE(folder.rfind(private_temporary.path() + "/", 0), 0u)
            << "staged inside the private folder: " << folder;
        write_worked_example(folder);
        PtySession session(folder, run->session_options());
        session.type_line("0");
        session.type_line("5");
        expect_clean_exit(session, menu(false) + kSlot0Head + kWorkedResult + menu(false));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder).parent_path()))
        << "the stage stays behind: " << folder;
}
