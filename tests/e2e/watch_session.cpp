#include "e2e/watch_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "e2e/unprivileged_run.h"

namespace {

// Generous: every step normally takes a few tens of milliseconds.
constexpr int kStepTimeoutMs = 20000;

ToolRunOptions with_environment(const ToolEnvironment& environment, bool piped_input) {
    ToolRunOptions options;
    options.environment = environment;
    options.input_pipe = piped_input;
    return options;
}

}  // namespace

WatchSession::WatchSession(const std::string& directory, const std::vector<std::string>& args,
                           const ToolEnvironment& environment, bool piped_input)
    : WatchSession(with_environment(environment, piped_input), directory, args) {}

WatchSession::WatchSession(const ToolRunOptions& options, const std::string& directory,
                           const std::vector<std::string>& args) {
    int out[2], err[2], in[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        setsid();  // no controlling terminal
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(options.input_pipe ? in[0] : null_fd, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {null_fd, out[0], out[1], err[0], err[1], in[0], in[1]}) close(fd);
        if (chdir(directory.c_str()) != 0) _exit(127);
        if (!options.output_file.empty()) {
            const int file = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file < 0 || dup2(file, STDOUT_FILENO) < 0) _exit(127);
            close(file);
        }
        if (options.file_size_limit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                         static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        set_tool_environment(options.environment);
        if (options.unprivileged && drop_to_unprivileged_user() != 0) _exit(126);
        std::vector<char*> argv = {const_cast<char*>("capmeter")};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const std::string executable =
            options.executable.empty() ? std::string(CAPMETER_EXE) : options.executable;
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    close(in[0]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (options.input_pipe) {
        in_fd_ = in[1];
    } else {
        close(in[1]);
    }
}

WatchSession::~WatchSession() {
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
    close_input();
}

bool WatchSession::read_some(int timeout_ms) {
    struct pollfd fds[2] = {{stalled_ ? -1 : out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if ((stalled_ || out_fd_ < 0) && err_fd_ < 0) return false;
    if (poll(fds, 2, timeout_ms) <= 0) return true;
    for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char bytes[65536];
        const ssize_t got = read(fds[i].fd, bytes, sizeof bytes);
        int& fd = i == 0 ? out_fd_ : err_fd_;
        if (got <= 0) {
            close(fd);
            fd = -1;
        } else {
            (i == 0 ? out_ : err_).append(bytes, static_cast<size_t>(got));
        }
    }
    return true;
}

bool WatchSession::wait_for_error(const std::string& text) {
    for (int waited = 0; err_.find(text) == std::string::npos; waited += 50) {
        if (waited > kStepTimeoutMs || !read_some(50)) return err_.find(text) != std::string::npos;
    }
    return true;
}

bool WatchSession::wait_for_lines(size_t count, int timeout_ms) {
    const auto lines = [this] {
        return static_cast<size_t>(std::count(out_.begin(), out_.end(), '\n'));
    };
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(timeout_ms < 0 ? kStepTimeoutMs : timeout_ms);
    while (lines() < count) {
        if (std::chrono::steady_clock::now() > limit || !read_some(10)) return lines() >= count;
    }
    return true;
}

bool WatchSession::write_input(const std::string& bytes) {
    // A closed pipe is an answer here, not the end of the test.
    signal(SIGPIPE, SIG_IGN);
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t wrote = write(in_fd_, bytes.data() + at, bytes.size() - at);
        if (wrote <= 0) return false;
        at += static_cast<size_t>(wrote);
    }
    return true;
}

void WatchSession::close_input() {
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
}

void WatchSession::send_signal(int signal_number) {
    if (pid_ > 0) kill(pid_, signal_number);
}

int WatchSession::wait_exit() {
    for (int waited = 0; read_some(50); waited += 50) {
        if (waited > kStepTimeoutMs) {
            ADD_FAILURE() << "the tool did not end";
            kill(pid_, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

void WatchSession::read_to_end() {
    stalled_ = false;
    for (int waited = 0; waited < kStepTimeoutMs && read_some(50); waited += 50) {
    }
}

void write_in_place(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
}

void write_and_rename(const std::string& path, const std::string& bytes) {
    const std::string fresh = path + ".new";
    write_in_place(fresh, bytes);
    ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0) << path;
}
