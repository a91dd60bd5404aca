// The pseudo-terminal driver of the end-to-end tests.
#include "e2e/pty_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/unprivileged_run.h"

// In the child just before the tool starts: the environment that
// ToolEnvironment describes.
void set_tool_environment(const ToolEnvironment& environment) {
    // The names are collected first and removed afterwards, because unsetenv shifts the entries of
    // environ and a loop that removed them on the way would skip some.
    std::vector<std::string> locale_names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name(*entry, strcspn(*entry, "="));
        if (name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0)
            locale_names.push_back(name);
    }
    for (const std::string& name : locale_names) unsetenv(name.c_str());
    // Set before the caller's entries are applied, so an entry for LC_ALL still wins over it.
    setenv("LC_ALL", "C", 1);
    for (const auto& [name, value] : environment) {
        // An empty value removes the variable, so a variable cannot be set to the empty string
        // this way.
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
}

namespace {

constexpr int kStepTimeoutMs = 10000;

// Runs in a forked child and never comes back: a folder that cannot be entered or a failed execv
// ends the child with 127, as a shell reports it.
[[noreturn]] void exec_tool(const std::string& directory, const SessionOptions& options) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    set_tool_environment(options.environment);
    std::vector<char*> argv = {const_cast<char*>("capmeter")};
    for (const std::string& argument : options.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(options.executable.empty() ? CAPMETER_EXE : options.executable.c_str(), argv.data());
    _exit(127);
}

// In the child on the terminal: forks the tool's process into a process
// group of its own, hands it the terminal and tells the test its pid, then
// waits for it as a shell would and ends with its status. Returns in the
// tool's process.
void run_as_job(int report_fd) {
    const pid_t job = fork();
    if (job == 0) {
        // Both sides of the fork call setpgid, so the group exists whichever of them runs first;
        // tcsetpgrp below needs it.
        setpgid(0, 0);
        close(report_fd);
        return;
    }
    setpgid(job, job);
    // Standard error is used because it is still the terminal here, while standard input and
    // output may already be pipes.
    tcsetpgrp(STDERR_FILENO, job);
    // Reported only once the job has the terminal: the constructor waits for this pid, so a test
    // cannot type an interrupt before the job is in the foreground.
    if (write(report_fd, &job, sizeof job) != sizeof job) _exit(125);
    close(report_fd);
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    int status = 0;
    // Without WUNTRACED a stopped job does not end the wait, so it can be stopped and continued.
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    // Ends by the same signal as the tool, so that the status wait_exit collects looks as if the
    // tool were the direct child.
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

}  // namespace

PtySession::PtySession(const std::string& directory, const SessionOptions& options) {
    struct termios settings;
    memset(&settings, 0, sizeof settings);
    settings.c_iflag = ICRNL;
    settings.c_oflag = 0;  // no CR before LF: read back the bytes as written
    settings.c_cflag = CS8 | CREAD;
    settings.c_lflag = ICANON | ISIG;  // lines, signals, no echo
    // With ISIG these bytes typed at the terminal act as keys: 3 (Ctrl-C) raises SIGINT, 28
    // (Ctrl-\) raises SIGQUIT, and 4 (Ctrl-D) ends the input.
    settings.c_cc[VINTR] = 3;
    settings.c_cc[VQUIT] = 28;
    settings.c_cc[VERASE] = 127;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VMIN] = 1;
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);

    int input_pipe[2] = {-1, -1};
    if (options.piped_input && pipe(input_pipe) != 0) ADD_FAILURE() << "pipe";
    int output_pipe[2] = {-1, -1};
    if (options.piped_output && pipe(output_pipe) != 0) ADD_FAILURE() << "pipe";

    int job_pipe[2] = {-1, -1};
    if (options.job_control && pipe(job_pipe) != 0) ADD_FAILURE() << "pipe";

    // The pipes are made before this fork so that both processes hold them, and the settings are
    // in force before the tool starts.
    pid_ = forkpty(&master_, nullptr, &settings, nullptr);
    if (pid_ < 0) {
        ADD_FAILURE() << "forkpty: " << strerror(errno);
        return;
    }
    if (pid_ == 0) {
        if (options.piped_input) {
            dup2(input_pipe[0], STDIN_FILENO);
            close(input_pipe[0]);
            close(input_pipe[1]);
        }
        if (options.piped_output) {
            dup2(output_pipe[1], STDOUT_FILENO);
            close(output_pipe[0]);
            close(output_pipe[1]);
        }
        if (options.closed_input) close(STDIN_FILENO);
        // From here on only the tool's process continues, so the ignored signal and the change of
        // user do not touch the process that waits for it. An ignored signal stays ignored across
        // execv.
        if (options.job_control) run_as_job(job_pipe[1]);
        if (options.ignored_signal != 0) signal(options.ignored_signal, SIG_IGN);
        if (options.unprivileged && drop_to_unprivileged_user() != 0) _exit(126);
        exec_tool(directory, options);
    }
    tool_pid_ = pid_;
    if (options.job_control) {
        // The write end is closed before the read; otherwise a child that died without reporting
        // would leave the read waiting forever.
        close(job_pipe[1]);
        if (read(job_pipe[0], &tool_pid_, sizeof tool_pid_) != sizeof tool_pid_) {
            ADD_FAILURE() << "the job did not start";
        }
        close(job_pipe[0]);
    }
    output_fd_ = master_;
    if (options.piped_output) {
        // While this copy of the write end is open, drain would never see the end of the output.
        close(output_pipe[1]);
        output_fd_ = output_pipe[0];
    }
    if (options.piped_input) {
        close(input_pipe[0]);
        const std::string& text = options.piped_text;
        if (write(input_pipe[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "short write to the input pipe";
        close(input_pipe[1]);
    }
}

// A status of -1 means wait_exit has not collected the child yet. Under job control the tool is
// killed separately, since killing the process that waits for it would leave it running.
PtySession::~PtySession() {
    if (pid_ > 0 && status_ == -1) {
        if (tool_pid_ > 0 && tool_pid_ != pid_) kill(tool_pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0 && output_fd_ != master_) close(output_fd_);
    if (master_ >= 0) close(master_);
}

// Reads at most one piece of output and returns false once the output has closed. A timeout is no
// end and returns true.
bool PtySession::drain(int timeout_ms) {
    struct pollfd ready = {output_fd_, POLLIN, 0};
    if (closed_ || poll(&ready, 1, timeout_ms) <= 0) return !closed_;
    char bytes[4096];
    ssize_t got = read(output_fd_, bytes, sizeof bytes);
    if (got > 0) {
        output_.append(bytes, static_cast<size_t>(got));
    } else {
        closed_ = true;  // every copy of the output is closed: the tool has ended
    }
    return !closed_;
}

// Waits in slices of 5 ms, because a change of terminal mode brings no output to wake the poll.
// The condition is tested once more after the deadline or the close, as the last drain may have
// met it.
template <typename Predicate>
bool PtySession::wait_until(Predicate done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline || !drain(5)) return done();
    }
    return true;
}

// The master side reports the settings the tool made on its own side of the terminal.
bool PtySession::in_key_mode() const {
    struct termios now;
    return tcgetattr(master_, &now) == 0 && (now.c_lflag & ICANON) == 0;
}

unsigned long PtySession::local_flags() const {
    struct termios now;
    if (tcgetattr(master_, &now) != 0) return 0;
    return now.c_lflag;
}

void PtySession::type_raw(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        ADD_FAILURE() << "short write to the terminal";
}

void PtySession::type_line(const std::string& text) {
    EXPECT_TRUE(wait_until([&] { return !in_key_mode(); })) << "the tool stays in its key wait";
    type_raw(text + "\n");
}

bool PtySession::wait_for_key_mode() {
    return wait_until([&] { return in_key_mode(); });
}

// Waits for the key wait to end as well, so that the next key or line typed is not taken by the
// same wait.
void PtySession::press_key(const std::string& bytes) {
    ASSERT_TRUE(wait_for_key_mode()) << "no key wait; output so far:\n" << output_;
    type_raw(bytes);
    EXPECT_TRUE(wait_until([&] { return !in_key_mode(); })) << "the key was not taken";
}

bool PtySession::wait_for_output_ending(const std::string& text) {
    return wait_until([&] {
        return output_.size() >= text.size() &&
               output_.compare(output_.size() - text.size(), text.size(), text) == 0;
    });
}

void PtySession::send_signal(int signal_number) {
    kill(tool_pid_, signal_number);
}

bool PtySession::wait_until_stopped() {
    const std::string stat_path = "/proc/" + std::to_string(tool_pid_) + "/stat";
    return wait_until([&] {
        std::ifstream stat(stat_path);
        std::string pid, name, state;
        stat >> pid >> name >> state;  // the tool's name holds no blank
        return state == "T";
    });
}

// Reads until the output closes before it waits for the process, since a tool blocked on a full
// pipe or terminal could not end. Returns the raw wait status, to be taken apart with WIFEXITED
// and the like.
int PtySession::wait_exit() {
    if (!wait_until([&] { return closed_; })) {
        ADD_FAILURE() << "the tool did not end; output so far:\n" << output_;
        kill(pid_, SIGKILL);
    }
    waitpid(pid_, &status_, 0);
    return status_;
}

std::string run_without_terminal(const std::string& directory, const std::string& input,
                                 int* status, const ToolEnvironment& environment) {
    int to_tool[2];
    int from_tool[2];
    if (pipe(to_tool) != 0 || pipe(from_tool) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: /dev/tty cannot be opened
        dup2(to_tool[0], STDIN_FILENO);
        dup2(from_tool[1], STDOUT_FILENO);
        close(to_tool[0]);
        close(to_tool[1]);
        close(from_tool[0]);
        close(from_tool[1]);
        SessionOptions options;
        options.environment = environment;
        exec_tool(directory, options);
    }
    close(to_tool[0]);
    close(from_tool[1]);
    if (write(to_tool[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "short write";
    close(to_tool[1]);
    std::string output;
    char bytes[4096];
    struct pollfd ready = {from_tool[0], POLLIN, 0};
    // The time limit starts anew with each piece of output, so it bounds silence and not the whole
    // run.
    while (poll(&ready, 1, kStepTimeoutMs) > 0) {
        ssize_t got = read(from_tool[0], bytes, sizeof bytes);
        if (got <= 0) break;
        output.append(bytes, static_cast<size_t>(got));
    }
    // Tells the two ways out of the loop apart: at end of file the pipe stays readable and read
    // gives 0 again, while after a timeout poll finds nothing.
    bool ended = poll(&ready, 1, 0) > 0 && read(from_tool[0], bytes, sizeof bytes) == 0;
    close(from_tool[0]);
    if (!ended) {
        ADD_FAILURE() << "the tool did not end without a terminal";
        kill(pid, SIGKILL);
    }
    waitpid(pid, status, 0);
    return output;
}
