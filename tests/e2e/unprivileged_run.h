// A place to run the tool where file permissions mean what they say.
//
// A test that runs as root sees through every permission, so the tool is
// started as an unprivileged user instead (uid and gid 65534, no
// supplementary groups). That user can seldom reach what root can: a
// checkout in a home folder of mode 0700 hides the build's executable, and
// TMPDIR may be private or mounted noexec. So before the drop the tool is
// staged: a copy of the executable and an empty folder for its files go
// into a folder the user is shown to enter and run the copy from (the copy
// is started there once as that user), and all of it is removed when the
// object goes.
//
// Not as root, the tool runs as the test's own user, whose permissions on
// the files it makes already apply: the folder is a fresh temporary one and
// the executable the build's.
#pragma once

#include <memory>
#include <string>

#include "e2e/pty_session.h"
#include "e2e/tool_run.h"
#include "support/test_support.h"

class UnprivilegedRun {
   public:
    UnprivilegedRun();
    ~UnprivilegedRun();
    UnprivilegedRun(const UnprivilegedRun&) = delete;
    UnprivilegedRun& operator=(const UnprivilegedRun&) = delete;

    // Empty when the run is arranged; otherwise why it cannot be, for the
    // test to skip with.
    const std::string& unavailable() const { return unavailable_; }

    // The folder for the tool's files, where it runs.
    const std::string& folder() const { return folder_; }
    std::string file(const std::string& name) const { return folder_ + "/" + name; }

    // Session options that run the staged tool as the unprivileged user.
    SessionOptions session_options() const;
    // The same for a run without a terminal.
    ToolRunOptions tool_options() const;

   private:
    bool try_stage(const std::string& parent, std::string* why);

    std::unique_ptr<ScopedTempDir> own_folder_;  // not as root
    std::string stage_;                          // as root: removed at the end
    std::string executable_;
    std::string folder_;
    std::string unavailable_;
};

// In a child process that is about to start the tool: gives up root for the
// unprivileged user, supplementary groups first (they would keep root's
// group rights). Does nothing when not root. Returns 0, or the errno of the
// step that failed.
int drop_to_unprivileged_user();
