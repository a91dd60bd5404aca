// Staging the tool for a run as an unprivileged user.
#include "e2e/unprivileged_run.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// nobody and nogroup on most systems.
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

std::string error_text(int error) {
    return strerror(error);
}

// The step at which a start of the staged copy failed.
enum FailedStep { kNoStep = 0, kDrop, kEnter, kExec };

// Tells the parent which step failed and why; a child that cannot ends with
// status 125, so that the lost report still counts as a failure.
void report(int fd, FailedStep step, int error) {
    const int message[2] = {step, error};
    if (write(fd, message, sizeof message) != sizeof message) _exit(125);
}

// Starts executable once as the unprivileged user in folder, with no
// terminal and nothing on standard input: the tool shows its menu and ends
// at the end of input, with status 0. Returns an empty text when it did,
// otherwise what kept it from it.
std::string start_once(const std::string& executable, const std::string& folder) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) return "pipe: " + error_text(errno);
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        close(channel[0]);
        close(channel[1]);
        return "fork: " + error_text(error);
    }
    if (pid == 0) {
        close(channel[0]);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        setsid();  // no controlling terminal: no key wait
        if (const int error = drop_to_unprivileged_user(); error != 0) {
            report(channel[1], kDrop, error);
        } else if (chdir(folder.c_str()) != 0) {
            report(channel[1], kEnter, errno);
        } else {
            execl(executable.c_str(), "capmeter", static_cast<char*>(nullptr));
            report(channel[1], kExec, errno);
        }
        _exit(127);
    }
    close(channel[1]);
    // The channel closes on its own at a successful exec; a report comes
    // only from a step that failed.
    int message[2] = {kNoStep, 0};
    ssize_t got;
    while ((got = read(channel[0], message, sizeof message)) < 0 && errno == EINTR) {
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == sizeof message) {
        switch (message[0]) {
            case kDrop:
                return "cannot drop to uid 65534 (" + error_text(message[1]) + ")";
            case kEnter:
                return "uid 65534 cannot enter " + folder + " (" + error_text(message[1]) + ")";
            case kExec:
                return "uid 65534 cannot run " + executable + " (" + error_text(message[1]) +
                       "; a folder mounted noexec?)";
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the tool started as uid 65534 from " + executable + " ended with wait status " +
               std::to_string(status);
    }
    return {};
}

// Whether this process can drop to the unprivileged user at all (it cannot
// in a user namespace that lacks uid 65534, say): 0, or the errno of the
// step that failed, which the child returns as its status.
int drop_error() {
    const pid_t pid = fork();
    if (pid < 0) return errno;
    if (pid == 0) _exit(drop_to_unprivileged_user() & 0xFF);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return EINVAL;
    return WEXITSTATUS(status);
}

// Where a stage may go: the temporary folder of the tests first, then the
// usual shared ones, each once.
std::vector<std::string> stage_parents() {
    std::vector<std::string> parents;
    std::error_code ignored;
    const fs::path temporary = fs::temp_directory_path(ignored);
    for (const fs::path& candidate :
         {temporary, fs::path("/tmp"), fs::path("/var/tmp"), fs::path("/dev/shm")}) {
        if (candidate.empty()) continue;
        std::string parent = candidate.lexically_normal().string();
        while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        bool seen = false;
        for (const std::string& other : parents) seen = seen || other == parent;
        if (!seen) parents.push_back(parent);
    }
    return parents;
}

}  // namespace

int drop_to_unprivileged_user() {
    if (geteuid() != 0) return 0;
    if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedGroup) != 0 ||
        setuid(kUnprivilegedUser) != 0)
        return errno;
    return 0;
}

UnprivilegedRun::UnprivilegedRun() {
    if (geteuid() != 0) {
        own_folder_ = std::make_unique<ScopedTempDir>(false);
        folder_ = own_folder_->path();
        executable_ = CAPMETER_EXE;
        return;
    }
    if (const int error = drop_error(); error != 0) {
        unavailable_ = "the test runs as root and cannot drop to uid 65534 to start the tool (" +
                       error_text(error) + ")";
        return;
    }
    std::string reasons;
    for (const std::string& parent : stage_parents()) {
        std::string why;
        if (try_stage(parent, &why)) return;
        reasons += "\n  " + why;
    }
    unavailable_ =
        "the test runs as root, and there is no folder from which uid 65534 can run a copy of "
        "the tool:" +
        reasons;
}

UnprivilegedRun::~UnprivilegedRun() {
    if (stage_.empty()) return;
    std::error_code ignored;
    fs::remove_all(stage_, ignored);
}

bool UnprivilegedRun::try_stage(const std::string& parent, std::string* why) {
    std::string stage = parent + "/capmeter-stage-XXXXXX";
    if (mkdtemp(&stage[0]) == nullptr) {
        *why = parent + ": cannot make a folder there (" + error_text(errno) + ")";
        return false;
    }
    const std::string executable = stage + "/capmeter";
    const std::string folder = stage + "/files";
    // Modes set outright: the umask may be 077.
    std::error_code error;
    fs::copy_file(CAPMETER_EXE, executable, error);
    if (!error) fs::create_directory(folder, error);
    const fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
    for (const std::string& path : {stage, executable, folder}) {
        if (!error) fs::permissions(path, open_to_all, error);
    }
    std::string failure;
    if (error) {
        failure = "cannot copy the tool into " + stage + " (" + error.message() + ")";
    } else {
        failure = start_once(executable, folder);
    }
    if (!failure.empty()) {
        *why = parent + ": " + failure;
        std::error_code ignored;
        fs::remove_all(stage, ignored);
        return false;
    }
    stage_ = stage;
    executable_ = executable;
    folder_ = folder;
    return true;
}

ToolRunOptions UnprivilegedRun::tool_options() const {
    ToolRunOptions options;
    options.unprivileged = true;
    options.executable = executable_;
    return options;
}

SessionOptions UnprivilegedRun::session_options() const {
    SessionOptions options;
    options.unprivileged = true;
    options.executable = executable_;
    return options;
}
